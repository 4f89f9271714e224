#include "FocusFrame.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr qreal ringWidth = 2;
constexpr qreal ringRadius = 5;

} // namespace

FocusFrame::FocusFrame(QWidget *target) : QWidget(target), m_target(target)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

void FocusFrame::paint(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Highlight), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = ringWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), ringRadius, ringRadius);
    painter.restore();
}

bool FocusFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::follow()
{
    if (!m_target)
        return;
    setGeometry(m_target->rect());
    setVisible(m_target->hasFocus());
    raise();
}

void FocusFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), palette());
}
