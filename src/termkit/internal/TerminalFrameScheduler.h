#pragma once
// Internal to termkit: when a TerminalView's frames go out, and which part
// of the view each one sends.
//
// What sends a frame:
//   - Output (outputArrived). One that comes a frame interval (16 ms, about
//     the display rate) after the last frame goes out at once; sooner, it
//     waits for the interval, so that a flood paints once a frame. It sends
//     the rows the output changed, each with the strip right of it and the
//     last with the strip below it, and the cursor's cell where it was
//     painted and where it is; the whole view once the margins' colour
//     changed or while it is hidden.
//   - A key or an input-method commit sent to the child (keySent): its echo
//     is drawn when it comes and painted before the event loop turns again,
//     only the rows it drew.
// What never does:
//   - Waiting on the X server. Qt's X11 window image goes to the server
//     through shared memory, and before Qt draws over a part it sent since
//     its last wait, it waits for the server to have taken all of it: a
//     round trip. A key's echo lands where the last echo was sent from, so
//     it would wait on its way to the screen. The wait is paid once the
//     view has painted nothing for a while, or as a key leaves when it
//     comes sooner, by two repaints of one margin pixel, which draw nothing
//     else and are no frame.
//   - Anything the view repaints itself (a scroll, the selection, colours,
//     the font, the cursor's blink), which goes through QWidget::update.
//
//     TerminalFrameScheduler frames({view, &renderer, &emulator, Margin, ...});
//     frames.outputArrived();  // after each chunk of output
//     frames.keySent();        // after a key went to the child

#include <QColor>
#include <QElapsedTimer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;
class TerminalEmulator;

namespace TermKitDetail {

class TerminalRenderer;

class TerminalFrameScheduler
{
public:
    // What a frame is made of, from the view.
    struct View {
        QWidget *widget = nullptr;
        const TerminalRenderer *renderer = nullptr;
        const TerminalEmulator *emulator = nullptr;
        int margin = 0; // left of and above the grid
        std::function<std::vector<char>()> changedRows; // the rows a drawing would change, not drawn
        std::function<void()> drawGrid;
        std::function<QRect()> cursor;        // where the cursor is drawn
        std::function<QColor()> screenColour; // of the margins
        std::function<int()> gridRight;       // where the scroll bar begins
    };

    explicit TerminalFrameScheduler(View view);

    void outputArrived();
    void keySent();

    // For the view's paint, in this order: every paint begins here.
    void paintBegins();
    // A paint that covers the grid; true: it was drawn for this paint.
    bool gridPaintBegins();
    // Rows drawn that the paint does not reach (output that came after
    // it was asked for) go to the screen with the next one.
    void gridPainted(const QRegion &painted);
    void marginsPainted(const QColor &colour) { m_paintedScreen = colour; }
    // The cursor shows where a paint covered it whole; where it was shown
    // before stays to be repainted until then.
    void cursorPainted(const QRegion &painted);

private:
    void sendFrame();
    void settleWindowImage();
    std::vector<char> drawnRows() const;
    QRegion rowsRegion(const std::vector<char> &rows) const;

    View m_view;
    QTimer m_frameTimer;
    QTimer m_settleTimer;
    QElapsedTimer m_sinceFrame;
    QColor m_paintedScreen; // the margins' colour as last painted
    QRect m_paintedCursor;  // where the cursor was last painted
    bool m_echoAwaited = false;  // a key was sent and its echo not yet painted
    bool m_gridCurrent = false;  // the grid was drawn for the paint under way
    bool m_imageSettled = false; // nothing sent since is waited for before it is drawn over
    bool m_settling = false;     // the margin pixel's repaints are under way
};

} // namespace TermKitDetail
