#include "TerminalFrameScheduler.h"

#include "TerminalRenderer.h"

#include <QGuiApplication>
#include <QWidget>

#include <utility>

namespace TermKitDetail {

namespace {

constexpr int FrameIntervalMs = 16; // about the display rate
// How long the view paints nothing before it waits on the X server for
// what it sent: longer than a frame, so that a flood never waits.
constexpr int SettleAfterMs = 20;

// Whether the window's image may reach the screen through memory shared
// with the X server.
bool windowImageIsShared()
{
    static const bool shared = QGuiApplication::platformName() == u"xcb";
    return shared;
}

} // namespace

TerminalFrameScheduler::TerminalFrameScheduler(View view) : m_view(std::move(view))
{
    m_frameTimer.setSingleShot(true);
    m_frameTimer.callOnTimeout(m_view.widget, [this] { sendFrame(); });
    m_sinceFrame.start();
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(SettleAfterMs);
    m_settleTimer.callOnTimeout(m_view.widget, [this] { settleWindowImage(); });
}

void TerminalFrameScheduler::outputArrived()
{
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_sinceFrame.elapsed();
    if (since >= FrameIntervalMs)
        sendFrame();
    else
        m_frameTimer.start(int(FrameIntervalMs - since));
}

// The round trip is paid while the key is on its way, unless the view has
// been idle long enough for it to be paid already.
void TerminalFrameScheduler::keySent()
{
    m_echoAwaited = true;
    if (!m_imageSettled)
        settleWindowImage();
}

// Tall fills are what cost most in a frame (the raster engine hands them
// to its thread pool and waits): only the rows output changed go out, and
// the top and left margins only when the screen's colour changed.
void TerminalFrameScheduler::sendFrame()
{
    QWidget *widget = m_view.widget;
    if (m_view.screenColour() != m_paintedScreen || !widget->isVisible()) {
        widget->update();
        return;
    }
    const QRect cursor = m_view.cursor();
    // A key's echo goes to the screen now, not after another turn of the
    // event loop, and only the rows it drew: drawn here, then painted from
    // the grid as drawn. Other output waits for the loop and is painted
    // with whatever else is due then.
    if (std::exchange(m_echoAwaited, false)) {
        m_view.drawGrid();
        const QRegion drawn = rowsRegion(drawnRows());
        if (drawn.isEmpty() && m_paintedCursor == cursor)
            return;
        m_gridCurrent = true;
        widget->repaint(drawn + m_paintedCursor + cursor);
        m_gridCurrent = false;
        return;
    }
    const QRegion changed = rowsRegion(m_view.changedRows());
    if (!changed.isEmpty() || m_paintedCursor != cursor)
        widget->update(changed + m_paintedCursor + cursor);
}

// Qt waits only before drawing over a part it sent since its last wait,
// and then for all of it. The first repaint of a margin pixel sends the
// pixel (a wait elsewhere may have settled it meanwhile), the second waits
// and leaves only the pixel unsettled. The echo then goes out at once.
void TerminalFrameScheduler::settleWindowImage()
{
    m_settleTimer.stop();
    if (!windowImageIsShared() || !m_view.widget->isVisible() || m_view.renderer->image().isNull())
        return;
    m_settling = true;
    m_view.widget->repaint(QRect(0, 0, 1, 1));
    m_view.widget->repaint(QRect(0, 0, 1, 1));
    m_settling = false;
    m_imageSettled = true;
}

void TerminalFrameScheduler::paintBegins()
{
    if (!m_settling && windowImageIsShared()) {
        m_imageSettled = false;
        m_settleTimer.start();
    }
}

bool TerminalFrameScheduler::gridPaintBegins()
{
    m_sinceFrame.restart();
    return m_gridCurrent;
}

void TerminalFrameScheduler::gridPainted(const QRegion &painted)
{
    const QRegion missed = rowsRegion(drawnRows()).subtracted(painted);
    if (!missed.isEmpty())
        m_view.widget->update(missed);
}

void TerminalFrameScheduler::cursorPainted(const QRegion &painted)
{
    const QRect cursor = m_view.cursor();
    if (QRegion(cursor).subtracted(painted).isEmpty())
        m_paintedCursor = cursor;
}

// The rows the grid's last drawing changed.
std::vector<char> TerminalFrameScheduler::drawnRows() const
{
    std::vector<char> drawn(std::size_t(m_view.emulator->rows()));
    for (int row = 0; row < m_view.emulator->rows(); ++row)
        drawn[std::size_t(row)] = m_view.renderer->drewRow(row);
    return drawn;
}

// The rows as the widget shows them, with the strip right of each and, for
// the last row, the strip below it.
QRegion TerminalFrameScheduler::rowsRegion(const std::vector<char> &rows) const
{
    const int right = m_view.gridRight();
    const int margin = m_view.margin;
    const int cellHeight = m_view.renderer->cellHeight();
    const int height = m_view.widget->height();
    QRegion region;
    for (int row = 0; row < int(rows.size()); ++row) {
        if (!rows[std::size_t(row)])
            continue;
        const int top = margin + row * cellHeight;
        region += QRect(margin, top, right - margin, row + 1 == int(rows.size()) ? height - top : cellHeight);
    }
    return region;
}

} // namespace TermKitDetail
