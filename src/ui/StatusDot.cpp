#include "StatusDot.h"

#include "NamedColors.h"

#include <QPainter>

using namespace Qt::StringLiterals;

StatusDot::StatusDot(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(label(kind));
}

void StatusDot::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    setAccessibleName(label(kind));
    update();
}

QColor StatusDot::color(Kind kind)
{
    switch (kind) {
    case Kind::connecting: return NamedColors::orange();
    case Kind::connected: return NamedColors::green();
    case Kind::disconnected: return NamedColors::gray();
    case Kind::failed: return NamedColors::red();
    }
    return NamedColors::gray();
}

QString StatusDot::label(Kind kind)
{
    switch (kind) {
    case Kind::connecting: return u"连接中"_s;
    case Kind::connected: return u"已连接"_s;
    case Kind::disconnected: return u"已断开"_s;
    case Kind::failed: return u"连接失败"_s;
    }
    return {};
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(m_kind));
    painter.drawEllipse(rect());
}
