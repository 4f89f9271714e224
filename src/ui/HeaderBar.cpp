#include "HeaderBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>

namespace {
// How much darker a shaded bar is than the window (percent).
constexpr int shadedDarkness = 104;
} // namespace

HeaderBar::HeaderBar(const QMargins &margins, std::optional<int> spacing, Ground ground, QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this))
{
    setBackgroundRole(QPalette::Window);
    // A shaded bar paints its ground itself and keeps the palette: the
    // style caches what it draws for the controls under their palette's
    // key, and a palette of each bar's own would leave new pixmaps in that
    // cache for every sheet that comes and goes.
    setAutoFillBackground(ground == Ground::window);
    m_shaded = ground == Ground::shaded;
    m_row->setContentsMargins(margins);
    if (spacing)
        m_row->setSpacing(*spacing);
}

void HeaderBar::paintEvent(QPaintEvent *event)
{
    if (m_shaded) {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window).darker(shadedDarkness));
    }
    QWidget::paintEvent(event);
}
