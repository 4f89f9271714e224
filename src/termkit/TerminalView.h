#pragma once
// TerminalView: a widget that draws a TerminalEmulator's grid and turns the
// user's keys, input-method text, mouse and wheel into bytes for the child.
//
// - Appearance: QWidget::setFont (a fixed-pitch font; CJK characters fall
//   back to a CJK font), the default foreground and background, the 16-colour
//   palette, the cursor colour and style. Setting the font refits the grid to
//   the widget and clears the selection; the emulator's modes stay.
// - The grid always fills the widget: resizing the widget resizes the
//   emulator (and, in LocalProcessTerminalView, the child's pty).
// - Keys go to the emulator; Ctrl+C sends ^C. Ctrl+Shift+C copies,
//   Ctrl+Shift+V pastes, Shift+PageUp/PageDown scroll the scroll-back.
// - Selection: drag, double-click selects a word, triple-click a line;
//   Shift overrides the child's mouse reporting. Output that changes a
//   selected cell ends the selection; output that scrolls it keeps it on
//   its text. The wheel scrolls the scroll-back, or goes to the child when
//   it asked for mouse reports.
// - copyAction(), pasteAction() and selectAllAction() act on this view's own
//   selection whatever has the focus; a context menu may use them.
// - Bytes for the child go through send(), which this base class only
//   announces as sendRequested; LocalProcessTerminalView writes them to its
//   child.
// - Repaints are coalesced to the display rate under heavy output; new
//   output repaints the rows it changed and the rows next to them (and
//   the cursor), a cursor blink the cursor's cell only. A hidden view keeps no
//   frame of its own and draws one anew when shown. Blinking text (SGR 5)
//   blinks about once a second while the window is active.

#include "TerminalEmulator.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

class QAction;
class QMenu;
class QScrollBar;
namespace TermKitDetail { class TerminalRenderer; }

enum class TerminalCursorStyle { BlinkingBlock, SteadyBlock, BlinkingUnderline, SteadyUnderline, BlinkingBar, SteadyBar };

class TerminalView : public QWidget
{
    Q_OBJECT
public:
    // Blinking text is on and off once a second.
    static constexpr int TextBlinkIntervalMs = 500;

    explicit TerminalView(QWidget *parent = nullptr);
    explicit TerminalView(const QRect &frame, QWidget *parent = nullptr);
    ~TerminalView() override;

    TerminalEmulator *emulator() const { return m_emulator; }

    // Shows output of the child.
    void feed(const QByteArray &bytes);
    // Bytes for the child: keys, answers of the emulator, pastes.
    virtual void send(const QByteArray &bytes);

    void setDefaultForeground(const QColor &color);
    QColor defaultForeground() const { return m_foreground; }
    void setDefaultBackground(const QColor &color);
    QColor defaultBackground() const { return m_background; }
    void setCursorColor(const QColor &color);
    QColor cursorColor() const { return m_cursorColor; }
    // Colours 0..15 of the palette; fewer entries leave the rest unchanged.
    void setAnsiColors(const QList<QColor> &colors);
    QColor paletteColor(int index) const;
    void setCursorStyle(TerminalCursorStyle style);

    QSizeF cellSize() const { return {m_cellWidth, m_cellHeight}; }
    // Lines scrolled back from the live screen (0: following the output).
    int scrollOffset() const { return m_scrollOffset; }
    void scrollToBottom();

    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copy();
    void paste();

    QAction *copyAction() const { return m_copyAction; }
    QAction *pasteAction() const { return m_pasteAction; }
    QAction *selectAllAction() const { return m_selectAllAction; }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    void sendRequested(const QByteArray &bytes);
    void gridSizeChanged(int rows, int columns);

protected:
    // A new menu for every request, owned by the caller; none: no menu.
    virtual QMenu *createContextMenu(QContextMenuEvent *event);
    // The emulator's grid changed size (already applied to the emulator).
    virtual void gridResized(int rows, int columns);
    // Fits the grid to the widget's current size; a hidden widget gets its
    // resize event only when shown, so a start does this first.
    void fitGrid();

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Point {
        qint64 line = 0; // line number: TerminalEmulator::scrolledLineCount() + row
        int column = 0;
        friend auto operator<=>(const Point &, const Point &) = default;
    };
    enum class SelectionUnit { Character, Word, Line };

    void setUp();
    void updateColorScheme();
    void updateMetrics();
    void scheduleUpdate();
    void emulatorChanged();
    void updateContent();
    template <typename F>
    decltype(auto) withRenderInputs(F &&f);
    const QImage &renderGrid();
    QRegion rowsRegion(const std::vector<char> &rows) const;
    QColor screenColor() const;
    void updateScrollBar();
    void followOutputOnScrollBar();
    Point pointAt(const QPointF &pos) const;
    int rowAt(qreal y) const;
    int columnAt(qreal x) const;
    std::pair<Point, Point> orderedSelection() const;
    bool isSelected(qint64 line, int column) const;
    void extendSelection(const Point &to);
    void startSelection(const Point &at, SelectionUnit unit);
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    void reportMouse(QMouseEvent *event, bool pressed, bool moveOnly);
    void publishSelection();
    void noteSelectedCells();
    bool selectedCellsKept();
    void drawCursor(QPainter &painter);
    void notePaintedCursor(const QRegion &painted);
    void awaitEcho();
    void settleWindowImage();
    std::vector<char> drawnRows() const;
    QRect cursorRect() const;
    void updateTextBlink();

    TerminalEmulator *m_emulator = nullptr;
    QScrollBar *m_scrollBar = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_pasteAction = nullptr;
    QAction *m_selectAllAction = nullptr;

    QColor m_foreground{220, 220, 220};
    QColor m_background{0, 0, 0};
    QColor m_cursorColor{0, 200, 0};
    std::array<QColor, 256> m_palette;
    std::unique_ptr<TermKitDetail::TerminalRenderer> m_renderer;
    qreal m_cellWidth = 8;
    qreal m_cellHeight = 16;
    qreal m_ascent = 12;
    static constexpr int Margin = 2;

    int m_scrollOffset = 0;
    quint64 m_lastScrolled = 0;
    bool m_updatingScrollBar = false;
    bool m_scrollBarStale = false; // the emulator changed since the scroll bar was set
    bool m_scrollBarBehind = false; // its range is out of date where that does not show
    int m_barHistory = -1;          // the history and offset the bar was last
    int m_barOffset = -1;           // set for or left behind at
    QColor m_paintedScreen; // the margins' colour as last drawn
    QRect m_paintedCursor;  // where the cursor was last drawn
    bool m_echoAwaited = false; // a key was sent and its echo not yet painted
    bool m_gridCurrent = false; // the grid was drawn for the paint under way
    bool m_imageSettled = false; // nothing sent since is waited for before it is drawn over
    bool m_settling = false;     // the margin pixel's repaints are under way

    bool m_selecting = false;
    bool m_hasSelection = false;
    SelectionUnit m_unit = SelectionUnit::Character;
    Point m_anchorStart;
    Point m_anchorEnd;
    Point m_selectionStart;
    Point m_selectionEnd;
    // The selected cells on the screen as they were selected, by line.
    struct SelectedCells {
        qint64 line = 0;
        int column = 0;
        std::vector<TerminalCell> cells;
        QString text;
    };
    std::vector<SelectedCells> m_selectedCells;
    QElapsedTimer m_lastDoubleClick;
    QPointF m_lastDoubleClickPos;
    int m_mouseButtonsDown = 0;

    QString m_preedit;
    bool m_blinkOn = true;
    QTimer m_blinkTimer;
    bool m_textBlinkHidden = false;
    QTimer m_textBlinkTimer;
    bool m_contentChanged = true; // since the grid was last drawn
    QTimer m_repaintTimer;
    QTimer m_settleTimer;
    QElapsedTimer m_sinceRepaint;
    std::vector<TerminalCell> m_scratch;
};
