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
//   Ctrl+Tab and Ctrl+Shift+Tab move the keyboard on; Ctrl+PageUp and
//   Ctrl+PageDown are left to the window's shortcuts (isWindowKey()).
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
// - Frames go out as TerminalFrameScheduler says: under heavy output at
//   the display rate, a key's echo at once, only the rows output changed;
//   a cursor blink repaints the cursor's cell only. A hidden view keeps no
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
namespace TermKitDetail {
class TerminalFrameScheduler;
class TerminalRenderer;
class TerminalSelection;
enum class TerminalSelectionUnit;
} // namespace TermKitDetail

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

    // A key the view leaves to the window and never sends to the child.
    static bool isWindowKey(const QKeyEvent *event);

private:
    struct Point {
        qint64 line = 0; // line number: TerminalEmulator::scrolledLineCount() + row
        int column = 0;
        friend auto operator<=>(const Point &, const Point &) = default;
    };

    void setUp();
    void updateColorScheme();
    void updateMetrics();
    void emulatorChanged();
    template <typename F>
    decltype(auto) withRenderInputs(F &&f);
    const QImage &renderGrid();
    QColor screenColor() const;
    void updateScrollBar();
    void followOutputOnScrollBar();
    Point pointAt(const QPointF &pos) const;
    int rowAt(qreal y) const;
    int columnAt(qreal x) const;
    void extendSelection(const Point &to);
    void startSelection(const Point &at, TermKitDetail::TerminalSelectionUnit unit);
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    void reportMouse(QMouseEvent *event, bool pressed, bool moveOnly);
    void publishSelection();
    void drawCursor(QPainter &painter);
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

    bool m_selecting = false;
    std::unique_ptr<TermKitDetail::TerminalSelection> m_selection;
    QElapsedTimer m_lastDoubleClick;
    QPointF m_lastDoubleClickPos;
    int m_mouseButtonsDown = 0;

    QString m_preedit;
    bool m_blinkOn = true;
    QTimer m_blinkTimer;
    bool m_textBlinkHidden = false;
    QTimer m_textBlinkTimer;
    bool m_contentChanged = true; // since the grid was last drawn
    std::unique_ptr<TermKitDetail::TerminalFrameScheduler> m_frames; // after the renderer and emulator it reads
    std::vector<TerminalCell> m_scratch;
};
