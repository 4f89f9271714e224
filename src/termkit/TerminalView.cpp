#include "TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int RepaintIntervalMs = 16; // about the display rate
constexpr int BlinkIntervalMs = 530;
constexpr int WheelLines = 3;

const QColor defaultAnsi[16] = {
    {0, 0, 0},       {205, 49, 49},  {13, 188, 121}, {229, 229, 16},
    {36, 114, 200},  {188, 63, 188}, {17, 168, 205}, {229, 229, 229},
    {102, 102, 102}, {241, 76, 76},  {35, 209, 139}, {245, 245, 67},
    {59, 142, 234},  {214, 112, 214}, {41, 184, 219}, {255, 255, 255},
};

bool isWordCharacter(char32_t c)
{
    if (c == 0 || c == U' ')
        return false;
    if (c >= 0x80)
        return true; // CJK and other scripts: no spaces to split on
    const QChar ch(static_cast<char16_t>(c));
    return ch.isLetterOrNumber() || QStringLiteral("_-./~@:%+#=").contains(ch);
}

} // namespace

TerminalView::TerminalView(QWidget *parent) : QWidget(parent)
{
    setUp();
}

TerminalView::TerminalView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setUp();
}

TerminalView::~TerminalView() = default;

void TerminalView::setUp()
{
    for (int i = 0; i < 16; ++i)
        m_palette[i] = defaultAnsi[i];
    static const int cube[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        m_palette[16 + i] = QColor(cube[i / 36], cube[(i / 6) % 6], cube[i % 6]);
    for (int i = 0; i < 24; ++i)
        m_palette[232 + i] = QColor(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);

    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);

    m_emulator = new TerminalEmulator(24, 80, this);
    connect(m_emulator, &TerminalEmulator::bytesToSend, this, [this](const QByteArray &b) { send(b); });
    connect(m_emulator, &TerminalEmulator::changed, this, &TerminalView::emulatorChanged);
    connect(m_emulator, &TerminalEmulator::alternateScreenChanged, this, [this] {
        clearSelection();
        scrollToBottom();
    });

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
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
        update();
    });
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] { update(); });
    m_sinceRepaint.start();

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
    update();
}

void TerminalView::setDefaultBackground(const QColor &color)
{
    m_background = color;
    update();
}

void TerminalView::setCursorColor(const QColor &color)
{
    m_cursorColor = color;
    update();
}

void TerminalView::setAnsiColors(const QList<QColor> &colors)
{
    for (int i = 0; i < 16 && i < colors.size(); ++i)
        m_palette[i] = colors[i];
    update();
}

QColor TerminalView::paletteColor(int index) const
{
    return m_palette[std::clamp(index, 0, 255)];
}

void TerminalView::setCursorStyle(TerminalCursorStyle style)
{
    using S = TerminalCursorStyle;
    const TerminalCursorShape shape = (style == S::BlinkingUnderline || style == S::SteadyUnderline)
        ? TerminalCursorShape::Underline
        : (style == S::BlinkingBar || style == S::SteadyBar) ? TerminalCursorShape::Bar
                                                             : TerminalCursorShape::Block;
    const bool blink = style == S::BlinkingBlock || style == S::BlinkingUnderline || style == S::BlinkingBar;
    m_emulator->setCursorStyle(shape, blink);
}

void TerminalView::scrollToBottom()
{
    if (m_scrollOffset == 0)
        return;
    m_scrollOffset = 0;
    updateScrollBar();
    update();
}

QSize TerminalView::sizeHint() const
{
    return QSize(int(80 * m_cellWidth) + 2 * Margin + m_scrollBar->sizeHint().width(), int(24 * m_cellHeight) + 2 * Margin);
}

// --- metrics and grid

void TerminalView::updateMetrics()
{
    QFont base = font();
    base.setKerning(false);
    base.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    const QFontMetricsF fm(base);
    m_cellWidth = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('M')));
    m_cellHeight = std::max<qreal>(1, std::ceil(fm.height()));
    m_ascent = fm.ascent();
}

void TerminalView::fitGrid()
{
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    const int columns = std::max(1, int((width() - barWidth - 2 * Margin) / m_cellWidth));
    const int rows = std::max(1, int((height() - 2 * Margin) / m_cellHeight));
    if (rows == m_emulator->rows() && columns == m_emulator->columns())
        return;
    m_emulator->resize(rows, columns);
    gridResized(rows, columns);
    Q_EMIT gridSizeChanged(rows, columns);
}

void TerminalView::gridResized(int, int) {}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitGrid();
    updateScrollBar();
}

void TerminalView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        clearSelection();
        fitGrid();
        update();
    }
    QWidget::changeEvent(event);
}

// --- repaint scheduling

void TerminalView::scheduleUpdate()
{
    if (m_repaintTimer.isActive())
        return;
    const qint64 since = m_sinceRepaint.elapsed();
    if (since >= RepaintIntervalMs)
        update();
    else
        m_repaintTimer.start(int(RepaintIntervalMs - since));
}

void TerminalView::emulatorChanged()
{
    const quint64 scrolled = m_emulator->scrolledLineCount();
    if (m_scrollOffset > 0 && scrolled != m_lastScrolled)
        m_scrollOffset = std::min<qint64>(m_scrollOffset + qint64(scrolled - m_lastScrolled), m_emulator->historySize());
    m_lastScrolled = scrolled;
    if (m_hasSelection) {
        const qint64 oldest = qint64(scrolled) - m_emulator->historySize();
        if (m_selectionEnd.line < oldest)
            m_hasSelection = false;
    }
    updateScrollBar();
    scheduleUpdate();
}

void TerminalView::updateScrollBar()
{
    const int history = m_emulator->isAlternateScreen() ? 0 : m_emulator->historySize();
    m_scrollOffset = std::min(m_scrollOffset, history);
    m_updatingScrollBar = true;
    m_scrollBar->setRange(0, history);
    m_scrollBar->setPageStep(m_emulator->rows());
    m_scrollBar->setValue(history - m_scrollOffset);
    m_updatingScrollBar = false;
}

// --- painting

QColor TerminalView::resolve(TerminalColor color, bool foreground, bool bold) const
{
    if (color.isDefault())
        return foreground ? m_foreground : m_background;
    if (color.isIndexed()) {
        int index = color.index();
        if (bold && foreground && index < 8)
            index += 8;
        return m_palette[index];
    }
    const std::uint32_t v = color.rgbValue();
    return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

void TerminalView::paintEvent(QPaintEvent *)
{
    m_sinceRepaint.restart();
    QPainter painter(this);
    const int rows = m_emulator->rows();
    const QRect area(0, 0, width() - m_scrollBar->width(), height());
    painter.fillRect(area, m_emulator->isReverseVideo() ? m_foreground : m_background);
    const qint64 topLine = qint64(m_emulator->scrolledLineCount()) - m_scrollOffset;
    for (int r = 0; r < rows; ++r) {
        const int emuRow = r - m_scrollOffset;
        drawRow(painter, r, m_emulator->line(emuRow, m_scratch), topLine + r);
    }
    drawCursor(painter);
}

void TerminalView::drawRow(QPainter &painter, int viewRow, std::span<const TerminalCell> cells, qint64 line)
{
    const qreal y = Margin + viewRow * m_cellHeight;
    const bool reverseScreen = m_emulator->isReverseVideo();
    const int columns = int(cells.size());
    const QColor selectionBg = palette().color(QPalette::Highlight);
    const QColor selectionFg = palette().color(QPalette::HighlightedText);
    const QColor screenBg = reverseScreen ? m_foreground : m_background;

    auto colours = [&](const TerminalCell &c, int col, QColor &fg, QColor &bg) {
        const bool bold = c.attributes & TerminalCell::Bold;
        fg = resolve(c.foreground, true, bold);
        bg = resolve(c.background, false, false);
        bool inverse = c.attributes & TerminalCell::Inverse;
        if (reverseScreen)
            inverse = !inverse;
        if (inverse)
            std::swap(fg, bg);
        if (m_hasSelection && isSelected(line, col)) {
            fg = selectionFg;
            bg = selectionBg;
        }
    };

    // Backgrounds first, as runs of one colour.
    int runStart = 0;
    QColor runBg;
    QColor fg, bg;
    for (int col = 0; col <= columns; ++col) {
        if (col < columns)
            colours(cells[col], col, fg, bg);
        if (col == columns || (col > runStart && bg != runBg)) {
            if (runBg != screenBg && col > runStart)
                painter.fillRect(QRectF(Margin + runStart * m_cellWidth, y, (col - runStart) * m_cellWidth, m_cellHeight), runBg);
            runStart = col;
        }
        runBg = bg;
    }

    // Text: runs of printable ASCII in one style are drawn in one call; any
    // other character is placed on its own cell, so fallback fonts with other
    // advances cannot shift the grid.
    QString run;
    int start = -1;
    QColor runFg;
    std::uint16_t runStyle = 0;
    const qreal baseline = y + m_ascent;
    constexpr std::uint16_t styleMask = TerminalCell::Bold | TerminalCell::Italic | TerminalCell::Underline
        | TerminalCell::DoubleUnderline | TerminalCell::Strike;
    auto setStyle = [&](std::uint16_t style, const QColor &color) {
        const int f = ((style & TerminalCell::Bold) ? 1 : 0) + ((style & TerminalCell::Italic) ? 2 : 0);
        QFont font = m_fonts[f];
        if (style & (TerminalCell::Underline | TerminalCell::DoubleUnderline))
            font.setUnderline(true);
        if (style & TerminalCell::Strike)
            font.setStrikeOut(true);
        painter.setFont(font);
        painter.setPen(color);
    };
    auto flush = [&] {
        if (start >= 0 && !run.isEmpty()) {
            setStyle(runStyle, runFg);
            painter.drawText(QPointF(Margin + start * m_cellWidth, baseline), run);
        }
        run.clear();
        start = -1;
    };
    for (int col = 0; col < columns; ++col) {
        const TerminalCell &c = cells[col];
        if (c.attributes & TerminalCell::WideContinuation)
            continue;
        colours(c, col, fg, bg);
        const std::uint16_t style = c.attributes & styleMask;
        const char32_t ch = c.character;
        const bool decorated = style & (TerminalCell::Underline | TerminalCell::DoubleUnderline | TerminalCell::Strike);
        if ((ch == 0 || ch == U' ') && !decorated) {
            flush();
            continue;
        }
        const bool simple = (ch == 0 || (ch >= 0x20 && ch < 0x7f)) && !(c.attributes & TerminalCell::Combining);
        if (simple) {
            if (start >= 0 && (style != runStyle || fg != runFg))
                flush();
            if (start < 0) {
                start = col;
                runStyle = style;
                runFg = fg;
            }
            run.append(QChar(ch ? char16_t(ch) : u' '));
            continue;
        }
        flush();
        setStyle(style, fg);
        const QString text = (c.attributes & TerminalCell::Combining)
            ? m_emulator->cellText(int(line - qint64(m_emulator->scrolledLineCount())), col)
            : QString::fromUcs4(&ch, 1);
        const qreal cellSpan = (c.attributes & TerminalCell::Wide) ? 2 * m_cellWidth : m_cellWidth;
        painter.drawText(QRectF(Margin + col * m_cellWidth, y, cellSpan, m_cellHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
    }
    flush();
}

void TerminalView::drawCursor(QPainter &painter)
{
    const int row = m_emulator->cursorRow() + m_scrollOffset;
    const int col = m_emulator->cursorColumn();
    if (row < 0 || row >= m_emulator->rows())
        return;
    const qreal x = Margin + col * m_cellWidth;
    const qreal y = Margin + row * m_cellHeight;
    if (!m_preedit.isEmpty()) {
        const QFontMetricsF fm(m_fonts[0]);
        const QRectF box(x, y, fm.horizontalAdvance(m_preedit), m_cellHeight);
        painter.fillRect(box, m_background);
        QFont f = m_fonts[0];
        f.setUnderline(true);
        painter.setFont(f);
        painter.setPen(m_foreground);
        painter.drawText(QPointF(x, y + m_ascent), m_preedit);
        return;
    }
    if (!m_emulator->isCursorVisible())
        return;
    const bool focused = hasFocus();
    if (focused && m_emulator->isCursorBlinking() && !m_blinkOn)
        return;
    const TerminalCell cell = m_emulator->cell(m_emulator->cursorRow(), col);
    const qreal w = (cell.attributes & TerminalCell::Wide) ? 2 * m_cellWidth : m_cellWidth;
    switch (m_emulator->cursorShape()) {
    case TerminalCursorShape::Underline:
        painter.fillRect(QRectF(x, y + m_cellHeight - 2, w, 2), m_cursorColor);
        break;
    case TerminalCursorShape::Bar:
        painter.fillRect(QRectF(x, y, 2, m_cellHeight), m_cursorColor);
        break;
    case TerminalCursorShape::Block:
        if (!focused) {
            painter.setPen(m_cursorColor);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(x + 0.5, y + 0.5, w - 1, m_cellHeight - 1));
            break;
        }
        painter.fillRect(QRectF(x, y, w, m_cellHeight), m_cursorColor);
        if (cell.character) {
            painter.setFont(m_fonts[(cell.attributes & TerminalCell::Bold) ? 1 : 0]);
            painter.setPen(m_background);
            const QString text = m_emulator->cellText(m_emulator->cursorRow(), col);
            painter.drawText(QRectF(x, y, w, m_cellHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
        }
        break;
    }
}

// --- selection

int TerminalView::rowAt(qreal y) const
{
    return std::clamp(int(std::floor((y - Margin) / m_cellHeight)), 0, m_emulator->rows() - 1);
}

int TerminalView::columnAt(qreal x) const
{
    return std::clamp(int(std::floor((x - Margin) / m_cellWidth)), 0, m_emulator->columns() - 1);
}

TerminalView::Point TerminalView::pointAt(const QPointF &pos) const
{
    const qint64 topLine = qint64(m_emulator->scrolledLineCount()) - m_scrollOffset;
    return {topLine + rowAt(pos.y()), columnAt(pos.x())};
}

std::pair<TerminalView::Point, TerminalView::Point> TerminalView::orderedSelection() const
{
    return m_selectionStart <= m_selectionEnd ? std::pair{m_selectionStart, m_selectionEnd}
                                              : std::pair{m_selectionEnd, m_selectionStart};
}

bool TerminalView::isSelected(qint64 line, int column) const
{
    const auto [from, to] = orderedSelection();
    const Point p{line, column};
    return from <= p && p <= to;
}

bool TerminalView::hasSelection() const
{
    return m_hasSelection;
}

void TerminalView::startSelection(const Point &at, SelectionUnit unit)
{
    m_unit = unit;
    m_anchorStart = at;
    m_anchorEnd = at;
    const qint64 base = qint64(m_emulator->scrolledLineCount());
    if (unit == SelectionUnit::Word) {
        std::vector<TerminalCell> scratch;
        const auto cells = m_emulator->line(int(at.line - base), scratch);
        const int n = int(cells.size());
        const bool word = isWordCharacter(cells[at.column].character);
        int from = at.column;
        int to = at.column;
        if (word) {
            while (from > 0 && (isWordCharacter(cells[from - 1].character)
                                || (cells[from].attributes & TerminalCell::WideContinuation)))
                --from;
            while (to + 1 < n && (isWordCharacter(cells[to + 1].character)
                                  || (cells[to + 1].attributes & TerminalCell::WideContinuation)))
                ++to;
        }
        m_anchorStart.column = from;
        m_anchorEnd.column = to;
    } else if (unit == SelectionUnit::Line) {
        m_anchorStart.column = 0;
        m_anchorEnd.column = m_emulator->columns() - 1;
    }
    m_selectionStart = m_anchorStart;
    m_selectionEnd = m_anchorEnd;
    m_hasSelection = unit != SelectionUnit::Character;
    update();
}

void TerminalView::extendSelection(const Point &to)
{
    Point end = to;
    if (m_unit == SelectionUnit::Line)
        end.column = to < m_anchorStart ? 0 : m_emulator->columns() - 1;
    if (to < m_anchorStart) {
        m_selectionStart = m_anchorEnd;
        m_selectionEnd = end;
    } else {
        m_selectionStart = m_anchorStart;
        m_selectionEnd = std::max(end, m_anchorEnd);
    }
    m_hasSelection = true;
    update();
}

QString TerminalView::selectedText() const
{
    if (!m_hasSelection)
        return {};
    const auto [from, to] = orderedSelection();
    const qint64 base = qint64(m_emulator->scrolledLineCount());
    const qint64 oldest = base - m_emulator->historySize();
    QStringList lines;
    for (qint64 line = std::max(from.line, oldest); line <= to.line && line < base + m_emulator->rows(); ++line) {
        const int row = int(line - base);
        const int first = line == from.line ? from.column : 0;
        const int last = line == to.line ? to.column : m_emulator->columns() - 1;
        QString text;
        for (int col = first; col <= last && col < m_emulator->columns(); ++col) {
            const TerminalCell c = m_emulator->cell(row, col);
            if (c.attributes & TerminalCell::WideContinuation)
                continue;
            const QString t = m_emulator->cellText(row, col);
            text += t.isEmpty() ? QStringLiteral(" ") : t;
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines.append(text);
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalView::selectAll()
{
    const qint64 base = qint64(m_emulator->scrolledLineCount());
    m_selectionStart = m_anchorStart = {base - m_emulator->historySize(), 0};
    m_selectionEnd = m_anchorEnd = {base + m_emulator->rows() - 1, m_emulator->columns() - 1};
    m_hasSelection = true;
    publishSelection();
    update();
}

void TerminalView::clearSelection()
{
    if (!m_hasSelection)
        return;
    m_hasSelection = false;
    update();
}

void TerminalView::copy()
{
    if (m_hasSelection)
        QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    scrollToBottom();
    m_emulator->paste(text);
}

void TerminalView::publishSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_hasSelection && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// --- input

bool TerminalView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the terminal needs win over the window's shortcuts: plain
        // keys and the Ctrl combinations a shell uses (^C, ^D, ^R, ...).
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool copyPaste = mods == (Qt::ControlModifier | Qt::ShiftModifier)
            && (key->key() == Qt::Key_C || key->key() == Qt::Key_V);
        if (copyPaste || !(mods & ~Qt::ShiftModifier) || mods == Qt::ControlModifier || mods == Qt::AltModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the shell
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::KeyboardModifiers plain = mods & ~Qt::KeypadModifier;
    if (plain == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_C) {
        copy();
        return;
    }
    if (plain == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_V) {
        paste();
        return;
    }
    if (plain == Qt::ShiftModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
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
    if (m_emulator->sendKey(event->key(), plain, event->text(), mods & Qt::KeypadModifier)) {
        scrollToBottom();
        m_blinkOn = true;
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        m_emulator->sendText(event->commitString());
    }
    m_preedit = event->preeditString();
    update();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QRect cursorRect(int(Margin + m_emulator->cursorColumn() * m_cellWidth),
                           int(Margin + (m_emulator->cursorRow() + m_scrollOffset) * m_cellHeight),
                           int(m_cellWidth), int(m_cellHeight));
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursorRect;
    case Qt::ImFont: return m_fonts[0];
    case Qt::ImCursorPosition: return int(m_preedit.size());
    case Qt::ImSurroundingText: return QString();
    case Qt::ImCurrentSelection: return QString();
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QWidget::inputMethodQuery(query);
    }
}

bool TerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    return m_emulator->mouseMode() != TerminalMouseMode::None && !(modifiers & Qt::ShiftModifier);
}

void TerminalView::reportMouse(QMouseEvent *event, bool pressed, bool moveOnly)
{
    const QPointF pos = event->position();
    m_emulator->mouseMove(rowAt(pos.y()), columnAt(pos.x()), event->modifiers());
    if (moveOnly)
        return;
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
        ++m_mouseButtonsDown;
        reportMouse(event, true, false);
        return;
    }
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
    const bool triple = m_lastDoubleClick.isValid()
        && m_lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (event->position() - m_lastDoubleClickPos).manhattanLength() < 6;
    m_lastDoubleClick.invalidate();
    const Point at = pointAt(event->position());
    if (triple) {
        startSelection(at, SelectionUnit::Line);
        publishSelection();
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_hasSelection && m_mouseButtonsDown == 0
               && !reportsMouse({})) {
        extendSelection(at);
    } else {
        clearSelection();
        startSelection(at, SelectionUnit::Character);
    }
    m_selecting = true;
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (reportsMouse(event->modifiers())) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    startSelection(pointAt(event->position()), SelectionUnit::Word);
    publishSelection();
    m_selecting = true;
    m_lastDoubleClick.start();
    m_lastDoubleClickPos = event->position();
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        extendSelection(pointAt(event->position()));
        return;
    }
    if (!reportsMouse(event->modifiers()))
        return;
    const TerminalMouseMode mode = m_emulator->mouseMode();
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
    if (m_mouseButtonsDown > 0) {
        --m_mouseButtonsDown;
        reportMouse(event, false, false);
    }
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    if (reportsMouse(event->modifiers())) {
        const QPointF pos = event->position();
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
    m_scrollOffset = std::clamp(m_scrollOffset + steps * WheelLines, 0, m_emulator->historySize());
    updateScrollBar();
    update();
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Mouse && reportsMouse(event->modifiers()))
        return;
    QMenu *menu = createContextMenu(event);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu *TerminalView::createContextMenu(QContextMenuEvent *)
{
    auto *menu = new QMenu(this);
    m_copyAction->setEnabled(m_hasSelection);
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
    m_blinkOn = true;
    m_blinkTimer.start();
    update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_emulator->focusOut();
    m_blinkTimer.stop();
    update();
}
