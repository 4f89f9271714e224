#include "RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(qreal radius, QPalette::ColorRole fill, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill(fill)
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF area = m_bordered ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    path.addRoundedRect(area, m_radius, m_radius);
    QColor color = palette().color(m_fill);
    color.setAlphaF(color.alphaF() * m_opacity);
    painter.fillPath(path, color);
    if (m_bordered) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawPath(path);
    }
}
