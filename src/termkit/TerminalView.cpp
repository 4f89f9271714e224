/*
 * Shows a terminal emulator's grid in a widget and carries input back to it. Bytes enter through
 * feed(); the emulator's change signal then adjusts the scroll offset, checks the selection and
 * notifies the frame scheduler, and paintEvent() copies the renderer's grid image and puts the
 * cursor on top. Keys, pastes and mouse events go to the emulator, whose bytes leave through
 * sendRequested, unless the view uses them itself to scroll, select or copy. m_scrollOffset, the
 * number of lines scrolled back from the bottom, is shared by painting, hit testing and the scroll
 * bar, and has to stay between 0 and the history's size.
 */
#include "TerminalView.h"

#include "TerminalFrameScheduler.h"
#include "TerminalRenderer.h"
#include "TerminalSelection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int BlinkIntervalMs = 530;
constexpr int WheelLines = 3;


} // namespace

// Calls f with the colours and the selection the grid is drawn with.
template <typename F>
decltype(auto) TerminalView::withRenderInputs(F &&f)
{
    TermKitDetail::TerminalRenderer::Colors colors;
    colors.foreground = m_foreground;
    colors.background = m_background;
    colors.selectionForeground = palette().color(QPalette::HighlightedText);
    colors.selectionBackground = palette().color(QPalette::Highlight);
    colors.palette = &m_palette;
    TermKitDetail::TerminalRenderer::Selection selection;
    if (m_selection->isActive()) {
        // range() gives the ends in order, whichever way the mouse was dragged.
        const auto [from, to] = m_selection->range();
        selection = {true, from.line, from.column, to.line, to.column};
    }
    // Set before f runs, because f may draw with it.
    m_renderer->setBlinkingTextHidden(m_textBlinkHidden);
    // The decltype(auto) return passes a reference on as a reference, so renderGrid() hands out
    // the renderer's own image and no copy.
    return f(colors, selection);
}

TerminalView::TerminalView(QWidget *parent) : QWidget(parent)
{
    setUp();
}

TerminalView::TerminalView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    // The size is set first, so that the fitGrid() at the end of setUp() already fits the grid to
    // this frame.
    setGeometry(frame);
    setUp();
}

TerminalView::~TerminalView() = default;

// Builds the parts in order of need: setFont() near the end can lead straight into changeEvent(),
// which uses the renderer, the emulator, the selection and the scroll bar, so they must exist by
// then.
void TerminalView::setUp()
{
    m_renderer = std::make_unique<TermKitDetail::TerminalRenderer>();
    const TerminalColorScheme standard = TerminalColorScheme::standard();
    for (std::size_t i = 0; i < m_palette.size(); ++i)
        m_palette[i] = QColor(standard.palette[i]);
    m_foreground = QColor(standard.foreground);
    m_background = QColor(standard.background);

    // Qt does not clear the background for an opaque widget, so paintEvent() has to fill the
    // margins and the leftover strips itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends no move events while no button is down, and the Move mouse mode
    // needs them.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);

    m_emulator = new TerminalEmulator(24, 80, this);
    m_selection = std::make_unique<TermKitDetail::TerminalSelection>(*m_emulator);
    m_emulator->setColorScheme(standard);
    connect(m_emulator, &TerminalEmulator::bytesToSend, this, [this](const QByteArray &b) { send(b); });
    connect(m_emulator, &TerminalEmulator::changed, this, &TerminalView::emulatorChanged);
    // The selection and the scroll offset refer to the screen being left, so both are reset on a
    // switch in either direction.
    connect(m_emulator, &TerminalEmulator::alternateScreenChanged, this, [this] {
        clearSelection();
        scrollToBottom();
    });

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    // Lets eventFilter() bring a range that was left behind up to date before the bar handles the
    // pointer.
    m_scrollBar->installEventFilter(this);
    // The bar counts from the top and the offset from the bottom: a maximum of 500 and a value of
    // 480 give an offset of 20. Changes made by updateScrollBar() itself are ignored, or they
    // would write back an offset from a half-updated bar.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_updatingScrollBar)
            return;
        m_scrollOffset = m_scrollBar->maximum() - value;
        update();
    });

    m_copyAction = new QAction(QStringLiteral("复制"), this);
    m_copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(m_copyAction, &QAction::triggered, this, &TerminalView::copy);
    m_pasteAction = new QAction(QStringLiteral("粘贴"), this);
    m_pasteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(m_pasteAction, &QAction::triggered, this, &TerminalView::paste);
    m_selectAllAction = new QAction(QStringLiteral("全选"), this);
    connect(m_selectAllAction, &QAction::triggered, this, &TerminalView::selectAll);

    m_blinkTimer.setInterval(BlinkIntervalMs);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        // Only the cursor's cell: a blink must not repaint the whole grid.
        if (m_emulator->isCursorVisible() && m_emulator->isCursorBlinking())
            update(cursorRect());
    });
    m_textBlinkTimer.setInterval(TextBlinkIntervalMs);
    connect(&m_textBlinkTimer, &QTimer::timeout, this, [this] {
        m_textBlinkHidden = !m_textBlinkHidden;
        update();
    });
    // The scheduler gets its view of this widget as callbacks, so it reads the current offset,
    // colours and sizes at each call rather than values stored at set-up.
    TermKitDetail::TerminalFrameScheduler::View frame;
    frame.widget = this;
    frame.renderer = m_renderer.get();
    frame.emulator = m_emulator;
    frame.margin = Margin;
    // Asks with the same colours, selection and offset as renderGrid() draws with; otherwise the
    // rows reported as changed would not match those drawn.
    frame.changedRows = [this] {
        return withRenderInputs([this](const auto &colors, const auto &selection) {
            return m_renderer->rowsToDraw(*m_emulator, m_scrollOffset, colors, selection);
        });
    };
    frame.drawGrid = [this] { renderGrid(); };
    frame.cursor = [this] { return cursorRect(); };
    frame.screenColour = [this] { return screenColor(); };
    frame.gridRight = [this] { return width() - m_scrollBar->width(); };
    m_frames = std::make_unique<TermKitDetail::TerminalFrameScheduler>(std::move(frame));

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    updateMetrics();
    fitGrid();
}

void TerminalView::feed(const QByteArray &bytes)
{
    m_emulator->feed(bytes);
}

void TerminalView::send(const QByteArray &bytes)
{
    Q_EMIT sendRequested(bytes);
}

void TerminalView::setDefaultForeground(const QColor &color)
{
    m_foreground = color;
    updateColorScheme();
}

void TerminalView::setDefaultBackground(const QColor &color)
{
    m_background = color;
    updateColorScheme();
}

void TerminalView::setCursorColor(const QColor &color)
{
    m_cursorColor = color;
    updateColorScheme();
}

void TerminalView::setAnsiColors(const QList<QColor> &colors)
{
    // Sets the first 16 palette entries at most. A shorter list leaves the rest as they were: 8
    // colours replace entries 0 to 7.
    for (int i = 0; i < 16 && i < colors.size(); ++i)
        m_palette[i] = colors[i];
    updateColorScheme();
}

// Colour queries from the child are answered with the colours as drawn.
void TerminalView::updateColorScheme()
{
    TerminalColorScheme scheme;
    scheme.foreground = m_foreground.rgb();
    scheme.background = m_background.rgb();
    scheme.cursor = m_cursorColor.rgb();
    for (std::size_t i = 0; i < m_palette.size(); ++i)
        scheme.palette[i] = m_palette[i].rgb();
    m_emulator->setColorScheme(scheme);
    update();
}

QColor TerminalView::paletteColor(int index) const
{
    // An index out of range gives the nearest end, so 300 returns entry 255.
    return m_palette[std::clamp(index, 0, 255)];
}

void TerminalView::setCursorStyle(TerminalCursorStyle style)
{
    using S = TerminalCursorStyle;
    // A style that is neither an underline nor a bar becomes a block, and one not listed as
    // blinking is steady: SteadyBar gives Bar without blinking.
    const TerminalCursorShape shape = (style == S::BlinkingUnderline || style == S::SteadyUnderline)
        ? TerminalCursorShape::Underline
        : (style == S::BlinkingBar || style == S::SteadyBar) ? TerminalCursorShape::Bar
                                                             : TerminalCursorShape::Block;
    const bool blink = style == S::BlinkingBlock || style == S::BlinkingUnderline || style == S::BlinkingBar;
    m_emulator->setCursorStyle(shape, blink);
}

void TerminalView::scrollToBottom()
{
    // Runs on each key sent, so it returns early and spares a repaint when the view is already at
    // the bottom.
    if (m_scrollOffset == 0)
        return;
    m_scrollOffset = 0;
    updateScrollBar();
    update();
}

QSize TerminalView::sizeHint() const
{
    // Room for 80 columns and 24 rows, with a margin on both sides and the scroll bar.
    return QSize(int(80 * m_cellWidth) + 2 * Margin + m_scrollBar->sizeHint().width(), int(24 * m_cellHeight) + 2 * Margin);
}

// --- metrics and grid

void TerminalView::updateMetrics()
{
    // The renderer must have the new font before its measures are read. fitGrid() divides by
    // these, so after a font change this runs first.
    m_renderer->setFont(font());
    m_cellWidth = m_renderer->cellWidth();
    m_cellHeight = m_renderer->cellHeight();
    m_ascent = m_renderer->ascent();
}

void TerminalView::fitGrid()
{
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    // Only whole cells count: with cells 8 pixels wide, 643 free pixels give 80 columns, and
    // paintEvent() fills the 3 left over. A widget too small for one cell still gets a 1 by 1
    // grid.
    const int columns = std::max(1, int((width() - barWidth - 2 * Margin) / m_cellWidth));
    const int rows = std::max(1, int((height() - 2 * Margin) / m_cellHeight));
    // Most pixel-sized steps of a window resize leave the grid as it is, and then neither the
    // emulator nor the signal's receivers are troubled.
    if (rows == m_emulator->rows() && columns == m_emulator->columns())
        return;
    // The emulator is resized first, so gridResized() and the receivers of the signal find it at
    // its new size.
    m_emulator->resize(rows, columns);
    gridResized(rows, columns);
    Q_EMIT gridSizeChanged(rows, columns);
}

// Does nothing here; fitGrid() calls it just before gridSizeChanged is emitted.
void TerminalView::gridResized(int, int) {}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitGrid();
    // Follows fitGrid(), because the bar's page step is the new number of rows.
    updateScrollBar();
}

// A tab in the background keeps no frame of its own: it draws one anew
// when it is shown again.
void TerminalView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_renderer->release();
    m_scratch = {};
}

void TerminalView::changeEvent(QEvent *event)
{
    // Whether blinking text blinks depends on the window being active, and the paint is where
    // updateTextBlink() looks at that.
    if (event->type() == QEvent::ActivationChange)
        update();
    if (event->type() == QEvent::FontChange) {
        // New metrics come before fitGrid(), which works out rows and columns from them.
        updateMetrics();
        clearSelection();
        fitGrid();
        update();
    }
    QWidget::changeEvent(event);
}

// --- drawing

QColor TerminalView::screenColor() const
{
    // In reverse video the two default colours change places, and the margins have to follow.
    return m_emulator->isReverseVideo() ? m_foreground : m_background;
}

void TerminalView::emulatorChanged()
{
    // Keeps a cursor-only paint from reusing a grid image older than this output.
    m_contentChanged = true;
    const quint64 scrolled = m_emulator->scrolledLineCount();
    // Holds a scrolled-back view on the same text: at offset 10, three new lines make it 13. At
    // the history's limit the offset stops growing and the text moves on. At offset 0 the view
    // simply stays at the bottom.
    if (m_scrollOffset > 0 && scrolled != m_lastScrolled)
        m_scrollOffset = std::min<qint64>(m_scrollOffset + qint64(scrolled - m_lastScrolled), m_emulator->historySize());
    m_lastScrolled = scrolled;
    // Text written over the selection is not what the user selected: a
    // copy would give another string, as a live screen redraws.
    if (m_selection->isActive() && !m_selection->followOutput()) {
        // Ends the drag as well, or the next mouse move would extend a selection that has just
        // been dropped.
        m_selecting = false;
        update();
    }
    // The scroll bar follows at the next frame, and only where it shows:
    // set on every chunk, it repainted itself (and the view below it) far
    // more often than that.
    const int history = m_emulator->isAlternateScreen() ? 0 : m_emulator->historySize();
    m_scrollOffset = std::min(m_scrollOffset, history);
    m_scrollBarStale = true;
    m_frames->outputArrived();
}

void TerminalView::updateScrollBar()
{
    // Brings the bar fully in line with the emulator and clears both marks of being late. The
    // value is counted from the top: a history of 500 and an offset of 20 give 480.
    const int history = m_emulator->isAlternateScreen() ? 0 : m_emulator->historySize();
    m_scrollOffset = std::min(m_scrollOffset, history);
    // setRange() and setValue() emit valueChanged; the flag makes the handler in setUp() ignore
    // them.
    m_updatingScrollBar = true;
    m_scrollBarStale = false;
    m_scrollBarBehind = false;
    m_scrollBar->setRange(0, history);
    m_scrollBar->setPageStep(m_emulator->rows());
    m_scrollBar->setValue(history - m_scrollOffset);
    m_updatingScrollBar = false;
    // Remembered so that followOutputOnScrollBar() can tell when nothing has moved since.
    m_barHistory = history;
    m_barOffset = m_scrollOffset;
}

// Under a flood of output the scroll bar's slider soon reaches its least
// length and stays at the bottom: a range that moves without moving it is
// left for when the pointer reaches the bar.
void TerminalView::followOutputOnScrollBar()
{
    const int history = m_emulator->isAlternateScreen() ? 0 : m_emulator->historySize();
    m_scrollOffset = std::min(m_scrollOffset, history);
    // With the pointer on the bar, its slider held or a new row count, the exact range matters at
    // once, so no shortcut is taken.
    if (m_scrollBar->underMouse() || m_scrollBar->isSliderDown() || m_scrollBar->pageStep() != m_emulator->rows()) {
        updateScrollBar();
        return;
    }
    // Output that added no line (a key's echo) leaves the bar as it is.
    if (history == m_barHistory && m_scrollOffset == m_barOffset) {
        m_scrollBarStale = false;
        return;
    }
    // Works out how the bar would look for a given range without touching it: the slider's
    // rectangle as the style places it, whether there is a range at all, and whether the value is
    // at either end.
    auto look = [&](int maximum, int value) {
        QStyleOptionSlider option;
        option.initFrom(m_scrollBar);
        option.subControls = QStyle::SC_All;
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = maximum;
        option.sliderPosition = option.sliderValue = value;
        option.singleStep = m_scrollBar->singleStep();
        option.pageStep = m_scrollBar->pageStep();
        const QRect slider = m_scrollBar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                                  QStyle::SC_ScrollBarSlider, m_scrollBar);
        return std::tuple(slider, maximum > 0, value == 0, value == maximum);
    };
    // At the bottom of a long history, going from 5000 to 5040 lines may leave the slider on the
    // same pixels; then the bar is not touched. A difference in any part of the tuple updates it.
    if (look(m_scrollBar->maximum(), m_scrollBar->value()) != look(history, history - m_scrollOffset)) {
        updateScrollBar();
        return;
    }
    m_scrollBarStale = false;
    // The bar now holds an old range, which eventFilter() mends when the pointer arrives. The new
    // figures are still noted, so the same state is not measured again at the next paint.
    m_scrollBarBehind = true;
    m_barHistory = history;
    m_barOffset = m_scrollOffset;
}

bool TerminalView::eventFilter(QObject *watched, QEvent *event)
{
    // An event filter runs before the watched object, so the press or wheel turn already acts on
    // the right range. The event itself is passed on.
    if (watched == m_scrollBar && m_scrollBarBehind
        && (event->type() == QEvent::Enter || event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::Wheel))
        updateScrollBar();
    return QWidget::eventFilter(watched, event);
}

// --- painting

void TerminalView::paintEvent(QPaintEvent *event)
{
    m_frames->paintBegins();
    // Comes before cursorRect() and the drawing, since it may lower the scroll offset they both
    // use.
    if (m_scrollBarStale)
        followOutputOnScrollBar();
    QPainter painter(this);
    // A cursor blink repaints its cell alone, from the grid as last drawn
    // unless the emulator changed since.
    const bool cursorOnly = cursorRect().contains(event->rect());
    // Without an image there is nothing to copy from, and such a paint goes on to draw the grid.
    if (cursorOnly && !m_contentChanged && !m_renderer->image().isNull()) {
        const QRect area = event->rect();
        // The image starts at the grid's corner, so widget coordinates are moved by the margin to
        // find the same pixels in it.
        painter.drawImage(area, m_renderer->image(), area.translated(-Margin, -Margin));
        drawCursor(painter);
        m_frames->cursorPainted(event->region());
        return;
    }
    const QColor screen = screenColor();
    // The scroll bar repaints on its own, and its parent below it: no need
    // to draw the grid for that, nor for the top and left margins alone.
    const QRect asked = event->rect();
    if (asked.left() >= width() - m_scrollBar->width() || asked.bottom() < Margin || asked.right() < Margin) {
        painter.fillRect(asked, screen);
        return;
    }
    // Cleared only after the early return above: a paint of the margin or the bar's area has not
    // drawn the new content, so the mark must last until one that does.
    m_contentChanged = false;
    // If gridPaintBegins() returns true the renderer's image is used as it stands; otherwise the
    // grid is rendered now.
    const QImage &grid = m_frames->gridPaintBegins() ? m_renderer->image() : renderGrid();
    // Has to follow the rendering, which is what finds out whether blinking text is on screen.
    updateTextBlink();
    m_frames->gridPainted(event->region());
    if (cursorOnly) {
        const QRect area = event->rect();
        painter.drawImage(area, grid, area.translated(-Margin, -Margin));
        drawCursor(painter);
        m_frames->cursorPainted(event->region());
        return;
    }
    // The margins and the part of the widget the grid does not fill.
    m_frames->marginsPainted(screen);
    const int right = width() - m_scrollBar->width();
    painter.fillRect(QRect(0, 0, right, Margin), screen);
    painter.fillRect(QRect(0, Margin, Margin, height()), screen);
    // Right of the last column each row's last cell goes on to the scroll
    // bar, and below the last row its own colours go on down, so that a
    // background the child painted (an erase in a colour, a reversed
    // screen) reaches the edges.
    const int stripLeft = Margin + grid.width();
    if (right > stripLeft) {
        const int cellHeight = m_renderer->cellHeight();
        for (int row = 0; row < m_emulator->rows(); ++row) {
            const QRect strip(stripLeft, Margin + row * cellHeight, right - stripLeft, cellHeight);
            if (!strip.intersects(asked))
                continue;
            // Lines are counted from the top of the live screen, so with an offset of 5 the view's
            // row 0 is line -5.
            const std::span<const TerminalCell> cells = m_emulator->line(row - m_scrollOffset, m_scratch);
            painter.fillRect(strip, QColor(m_renderer->drawnBackground(cells.back())));
        }
    }
    const int below = height() - Margin - grid.height();
    if (below > 0 && asked.bottom() >= Margin + grid.height()) {
        const std::span<const TerminalCell> last = m_emulator->line(m_emulator->rows() - 1 - m_scrollOffset, m_scratch);
        const int cellWidth = m_renderer->cellWidth();
        // Neighbouring cells of one background are filled as a single rectangle, and the last run
        // goes on to the scroll bar. In an 80-column row with columns 0 to 9 in one colour and the
        // rest in another, that makes two fills.
        for (int column = 0; column < int(last.size());) {
            const QRgb colour = m_renderer->drawnBackground(last[std::size_t(column)]);
            int run = column + 1;
            while (run < int(last.size()) && m_renderer->drawnBackground(last[std::size_t(run)]) == colour)
                ++run;
            const int left = Margin + column * cellWidth;
            const int end = run == int(last.size()) ? right : Margin + run * cellWidth;
            painter.fillRect(QRect(left, Margin + grid.height(), end - left, below), QColor(colour));
            column = run;
        }
    }
    // Only what the paint covers: a key's echo is a row, not the grid.
    const QRect gridArea = QRect(QPoint(Margin, Margin), grid.size()) & asked;
    painter.drawImage(gridArea.topLeft(), grid, gridArea.translated(-Margin, -Margin));
    // Drawn last, over the image, so the grid image itself holds no cursor and a blink can restore
    // the cell from it.
    drawCursor(painter);
    m_frames->cursorPainted(event->region());
}

const QImage &TerminalView::renderGrid()
{
    // The return type is spelled out because a lambda would otherwise deduce a plain QImage and
    // drop the reference.
    return withRenderInputs([this](const auto &colors, const auto &selection) -> const QImage & {
        return m_renderer->render(*m_emulator, m_scrollOffset, colors, selection);
    });
}

// Blinking text blinks about once a second while the window is active and
// stays shown otherwise; the timer runs only while such text is on screen.
void TerminalView::updateTextBlink()
{
    const bool wanted = m_renderer->drewBlinkingText() && isActiveWindow();
    if (wanted && !m_textBlinkTimer.isActive()) {
        m_textBlinkTimer.start();
    } else if (!wanted && m_textBlinkTimer.isActive()) {
        m_textBlinkTimer.stop();
        // If the timer stops during the hidden half, the text would stay invisible, so it is shown
        // again with one more repaint.
        if (m_textBlinkHidden) {
            m_textBlinkHidden = false;
            update();
        }
    }
}

QRect TerminalView::cursorRect() const
{
    // Scrolling back moves the cursor down in the view: cursor row 10 at an offset of 5 is drawn
    // at row 15. The result may lie below the last row, which drawCursor() checks for.
    const int row = m_emulator->cursorRow() + m_scrollOffset;
    const int col = m_emulator->cursorColumn();
    const bool wide = m_emulator->cell(m_emulator->cursorRow(), col).attributes & TerminalCell::Wide;
    // Cells of a line that is not Normal are twice as wide, in position and in size. With 8-pixel
    // cells, a narrow character at column 3 starts 48 pixels after the margin and is 16 wide.
    const int scale = m_emulator->lineAttribute(m_emulator->cursorRow()) == TerminalLineAttribute::Normal ? 1 : 2;
    return QRect(int(Margin + scale * col * m_cellWidth), int(Margin + row * m_cellHeight),
                 int(scale * (wide ? 2 : 1) * m_cellWidth), int(m_cellHeight));
}

void TerminalView::drawCursor(QPainter &painter)
{
    const int row = m_emulator->cursorRow() + m_scrollOffset;
    const int col = m_emulator->cursorColumn();
    // The view is scrolled back so far that the cursor's row is out of sight.
    if (row < 0 || row >= m_emulator->rows())
        return;
    const QRect area = cursorRect();
    const qreal x = area.x();
    const qreal y = Margin + row * m_cellHeight;
    // Text still being composed takes the cursor's place, and is shown even while the program
    // hides its cursor. It is not in the grid until the input method commits it.
    if (!m_preedit.isEmpty()) {
        const QFontMetricsF fm(m_renderer->font(0));
        const QRectF box(x, y, fm.horizontalAdvance(m_preedit), m_cellHeight);
        painter.fillRect(box, m_background);
        QFont f = m_renderer->font(0);
        f.setUnderline(true);
        painter.setFont(f);
        painter.setPen(m_foreground);
        painter.drawText(QPointF(x, y + m_ascent), m_preedit);
        return;
    }
    if (!m_emulator->isCursorVisible())
        return;
    const bool focused = hasFocus();
    // Blinking is for the focused widget alone; without focus the cursor stays drawn, whichever
    // half of the blink the timer stopped in.
    if (focused && m_emulator->isCursorBlinking() && !m_blinkOn)
        return;
    const TerminalCell cell = m_emulator->cell(m_emulator->cursorRow(), col);
    const qreal w = area.width();
    switch (m_emulator->cursorShape()) {
    case TerminalCursorShape::Underline:
        painter.fillRect(QRectF(x, y + m_cellHeight - 2, w, 2), m_cursorColor);
        break;
    case TerminalCursorShape::Bar:
        painter.fillRect(QRectF(x, y, 2, m_cellHeight), m_cursorColor);
        break;
    case TerminalCursorShape::Block:
        // An outline marks a terminal without the keyboard. The half-pixel shift centres the
        // one-pixel pen on the pixels, which keeps the frame inside the cell.
        if (!focused) {
            painter.setPen(m_cursorColor);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(x + 0.5, y + 0.5, w - 1, m_cellHeight - 1));
            break;
        }
        // The glyph is drawn in the background colour on the cursor's colour, so that it stays
        // readable under the block.
        if (cell.character && !(cell.attributes & TerminalCell::Conceal)
            && m_emulator->lineAttribute(m_emulator->cursorRow()) == TerminalLineAttribute::Normal) {
            // From the grid's own glyphs: text laid out anew for the cell
            // took longer than the rest of an echo's paint.
            painter.drawImage(QPointF(x, y), m_renderer->cellImage(*m_emulator, m_emulator->cursorRow(), col,
                                                                  m_background.rgb(), m_cursorColor.rgb()));
            break;
        }
        // Reached for an empty cell, for concealed text, which must not show through the block,
        // and for lines that are not Normal.
        painter.fillRect(QRectF(x, y, w, m_cellHeight), m_cursorColor);
        if (cell.character && !(cell.attributes & TerminalCell::Conceal)) {
            painter.setFont(m_renderer->font((cell.attributes & TerminalCell::Bold) ? 1 : 0));
            painter.setPen(m_background);
            const QString text = m_emulator->cellText(m_emulator->cursorRow(), col);
            // An accent that reaches above the cell stays as the grid drew
            // it, in the text's own colour.
            painter.save();
            // Confines the text to the cursor's cell, so that no background-coloured parts spill
            // over its neighbours.
            painter.setClipRect(QRectF(x, y, w, m_cellHeight));
            painter.drawText(QPointF(x, y + m_ascent), text);
            painter.restore();
        }
        break;
    }
}

// --- selection

int TerminalView::rowAt(qreal y) const
{
    // A position in the margin or outside the widget, as in a drag past the edge, counts as the
    // nearest row.
    return std::clamp(int(std::floor((y - Margin) / m_cellHeight)), 0, m_emulator->rows() - 1);
}

int TerminalView::columnAt(qreal x) const
{
    return std::clamp(int(std::floor((x - Margin) / m_cellWidth)), 0, m_emulator->columns() - 1);
}

TerminalView::Point TerminalView::pointAt(const QPointF &pos) const
{
    const qint64 topLine = qint64(m_emulator->scrolledLineCount()) - m_scrollOffset;
    const int row = rowAt(pos.y());
    int column = columnAt(pos.x());
    // Such a line has cells of double width, so the distance from the margin is halved: 48 pixels
    // in with 8-pixel cells is column 3, not 6.
    if (m_emulator->lineAttribute(row - m_scrollOffset) != TerminalLineAttribute::Normal)
        column = columnAt(Margin + (pos.x() - Margin) / 2);
    return {topLine + row, column};
}

bool TerminalView::hasSelection() const
{
    return m_selection->isActive();
}

void TerminalView::startSelection(const Point &at, TermKitDetail::TerminalSelectionUnit unit)
{
    m_selection->start({at.line, at.column}, unit);
    update();
}

void TerminalView::extendSelection(const Point &to)
{
    m_selection->extend({to.line, to.column});
    update();
}

QString TerminalView::selectedText() const
{
    return m_selection->text();
}

void TerminalView::selectAll()
{
    m_selection->selectAll();
    publishSelection();
    update();
}

void TerminalView::clearSelection()
{
    if (!m_selection->isActive())
        return;
    m_selection->clear();
    update();
}

void TerminalView::copy()
{
    if (m_selection->isActive())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Brings the live screen back into view, so the user sees where the pasted text goes.
    scrollToBottom();
    m_emulator->paste(text);
}

// Offers the selection for middle-click pasting on platforms that have such a clipboard, as X11
// does. It is called when a selection is complete, not on each move of a drag, since
// selectedText() builds the whole string.
void TerminalView::publishSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_selection->isActive() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// --- input

bool TerminalView::event(QEvent *event)
{
    // Accepting a ShortcutOverride makes Qt deliver the key to keyPressEvent() instead of
    // triggering a shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the terminal needs win over the window's shortcuts: plain
        // keys and the Ctrl combinations a shell uses (^C, ^D, ^R, ...).
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is dropped so that a key on the keypad is judged like its twin on the
        // main keyboard.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool copyPaste = mods == (Qt::ControlModifier | Qt::ShiftModifier)
            && (key->key() == Qt::Key_C || key->key() == Qt::Key_V);
        // Checked first, because Ctrl+PgUp would also pass the test for plain Ctrl below and be
        // taken from the window.
        if (isWindowKey(key))
            return QWidget::event(event);
        // Ctrl+R is accepted for the shell, while Ctrl+Shift+T matches none of these and stays a
        // shortcut of the window.
        if (copyPaste || !(mods & ~Qt::ShiftModifier) || mods == Qt::ControlModifier || mods == Qt::AltModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Ctrl+PgUp and Ctrl+PgDn switch tabs in desktop terminals: here too they
// are the window's, and the shell never sees them.
bool TerminalView::isWindowKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::ControlModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown);
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the shell
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::KeyboardModifiers plain = mods & ~Qt::KeypadModifier;
    if (isWindowKey(event)) {
        // An ignored key event goes on to the parent widget.
        event->ignore();
        return;
    }
    // The desktop's way out of a widget that takes Tab: Ctrl+Tab and
    // Ctrl+Shift+Tab move the keyboard on, so the terminal is no trap.
    if ((plain & ~Qt::ShiftModifier) == Qt::ControlModifier
        && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !(plain & Qt::ShiftModifier));
        return;
    }
    if (plain == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_C) {
        copy();
        return;
    }
    if (plain == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_V) {
        paste();
        return;
    }
    if (plain == Qt::ShiftModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // One line less than the screen, so that a line of the old page stays in view: 24 rows
        // move by 23. A single row still moves by 1.
        const int page = std::max(1, m_emulator->rows() - 1);
        const int history = m_emulator->isAlternateScreen() ? 0 : m_emulator->historySize();
        m_scrollOffset = std::clamp(m_scrollOffset + (event->key() == Qt::Key_PageUp ? page : -page), 0, history);
        updateScrollBar();
        update();
        return;
    }
    if (plain == Qt::ShiftModifier && event->key() == Qt::Key_Insert) {
        paste();
        return;
    }
    // The keypad flag goes as an argument of its own, apart from the other modifiers. A key the
    // emulator does not take falls through to QWidget.
    if (m_emulator->sendKey(event->key(), plain, event->text(), mods & Qt::KeypadModifier)) {
        scrollToBottom();
        // Starts with the cursor shown, so that it does not vanish just as the user types.
        m_blinkOn = true;
        event->accept();
        m_frames->keySent();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    // Committed text is sent like typed keys; one event may carry both a commit and a new
    // composition, so the preedit is then replaced in either case.
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        m_emulator->sendText(event->commitString());
        m_frames->keySent();
    }
    m_preedit = event->preeditString();
    update();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Tells the input method where the cursor is, so that it can place its candidate window there;
    // the scroll offset is counted in as in cursorRect().
    const QRect cursorRect(int(Margin + m_emulator->cursorColumn() * m_cellWidth),
                           int(Margin + (m_emulator->cursorRow() + m_scrollOffset) * m_cellHeight),
                           int(m_cellWidth), int(m_cellHeight));
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursorRect;
    case Qt::ImFont: return m_renderer->font(0);
    case Qt::ImCursorPosition: return int(m_preedit.size());
    case Qt::ImSurroundingText: return QString();
    case Qt::ImCurrentSelection: return QString();
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QWidget::inputMethodQuery(query);
    }
}

bool TerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    // Holding Shift takes the mouse back from a program that asked for it, so that text can still
    // be selected.
    return m_emulator->mouseMode() != TerminalMouseMode::None && !(modifiers & Qt::ShiftModifier);
}

void TerminalView::reportMouse(QMouseEvent *event, bool pressed, bool moveOnly)
{
    const QPointF pos = event->position();
    // The position goes first, since mouseButton() is given none of its own.
    m_emulator->mouseMove(rowAt(pos.y()), columnAt(pos.x()), event->modifiers());
    if (moveOnly)
        return;
    // Buttons other than these three give 0: their position is reported but no press or release.
    const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2
        : event->button() == Qt::RightButton                                                  ? 3
                                                                                              : 0;
    if (button)
        m_emulator->mouseButton(button, pressed, event->modifiers());
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (reportsMouse(event->modifiers())) {
        // Counts the presses that were reported, so that mouseReleaseEvent() can send the matching
        // releases even if Shift went down in between.
        ++m_mouseButtonsDown;
        reportMouse(event, true, false);
        return;
    }
    // Middle click pastes the current selection, not the ordinary clipboard.
    if (event->button() == Qt::MiddleButton) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            scrollToBottom();
            m_emulator->paste(text);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Qt has no triple-click event: a press soon after a double click and less than 6 pixels from
    // it, across and down added together, is taken as one.
    const bool triple = m_lastDoubleClick.isValid()
        && m_lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (event->position() - m_lastDoubleClickPos).manhattanLength() < 6;
    // Forgotten after one press, so a fourth click is not another triple.
    m_lastDoubleClick.invalidate();
    const Point at = pointAt(event->position());
    if (triple) {
        startSelection(at, TermKitDetail::TerminalSelectionUnit::Line);
        publishSelection();
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_selection->isActive() && m_mouseButtonsDown == 0
               && !reportsMouse({})) {
        extendSelection(at);
    } else {
        // Drops the old selection at once; the new one stays inactive until the mouse moves.
        clearSelection();
        startSelection(at, TermKitDetail::TerminalSelectionUnit::Character);
    }
    m_selecting = true;
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (reportsMouse(event->modifiers())) {
        // Qt sends the second press as a double click and not as a press, so it is passed on as
        // one, or the program would miss it.
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    startSelection(pointAt(event->position()), TermKitDetail::TerminalSelectionUnit::Word);
    publishSelection();
    m_selecting = true;
    // Starts the clock that mousePressEvent() reads to recognise a third click.
    m_lastDoubleClick.start();
    m_lastDoubleClickPos = event->position();
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    // A drag that has begun goes on as a selection even if Shift is let go, and is not reported to
    // the program halfway.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        extendSelection(pointAt(event->position()));
        return;
    }
    if (!reportsMouse(event->modifiers()))
        return;
    const TerminalMouseMode mode = m_emulator->mouseMode();
    // Move reports every motion and Drag just those with a button held; in the other modes motion
    // is not sent.
    if (mode == TerminalMouseMode::Move || (mode == TerminalMouseMode::Drag && event->buttons() != Qt::NoButton))
        reportMouse(event, false, true);
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_selecting && event->button() == Qt::LeftButton) {
        m_selecting = false;
        publishSelection();
        return;
    }
    // Goes by the count and not by the present mode or modifiers, so a program that saw the press
    // also gets the release.
    if (m_mouseButtonsDown > 0) {
        --m_mouseButtonsDown;
        reportMouse(event, false, false);
    }
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    // Qt gives 120 for one notch of a usual wheel; 240 is two steps, and a turn of less than a
    // notch gives none.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    if (reportsMouse(event->modifiers())) {
        const QPointF pos = event->position();
        // The wheel is reported as buttons 4 (up) and 5 (down), one press a step with no release.
        m_emulator->mouseMove(rowAt(pos.y()), columnAt(pos.x()), event->modifiers());
        for (int i = 0; i < std::abs(steps); ++i)
            m_emulator->mouseButton(steps > 0 ? 4 : 5, true, event->modifiers());
        return;
    }
    if (m_emulator->isAlternateScreen()) {
        // Full-screen programs without mouse reports scroll by cursor keys.
        for (int i = 0; i < std::abs(steps) * WheelLines; ++i)
            m_emulator->sendKey(steps > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier, {});
        return;
    }
    // Turning up gives positive steps and goes further back: one notch adds 3 lines, until the
    // clamp stops it at the oldest line or the bottom.
    m_scrollOffset = std::clamp(m_scrollOffset + steps * WheelLines, 0, m_emulator->historySize());
    updateScrollBar();
    update();
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    // A program that takes the mouse has had the right click already. The menu asked for by
    // keyboard still opens.
    if (event->reason() == QContextMenuEvent::Mouse && reportsMouse(event->modifiers()))
        return;
    QMenu *menu = createContextMenu(event);
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu *TerminalView::createContextMenu(QContextMenuEvent *)
{
    auto *menu = new QMenu(this);
    // The actions belong to the view and outlive each menu, so their state has to be set anew
    // every time one is made.
    m_copyAction->setEnabled(m_selection->isActive());
    menu->addAction(m_copyAction);
    menu->addAction(m_pasteAction);
    menu->addSeparator();
    menu->addAction(m_selectAllAction);
    return menu;
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    m_emulator->focusIn();
    // The cursor is shown at once on gaining focus and stays for a full interval before its first
    // blink.
    m_blinkOn = true;
    m_blinkTimer.start();
    update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_emulator->focusOut();
    // Without focus the cursor does not blink, so the timer would only cause needless repaints.
    m_blinkTimer.stop();
    update();
}
