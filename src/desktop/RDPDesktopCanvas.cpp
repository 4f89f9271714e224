#include "RDPDesktopCanvas.h"

#include "RDPDesktopRuntime.h"
#include "RDPDisplayGeometry.h"
#include "RDPInputView.h"

#include <QPainter>

using namespace Qt::StringLiterals;

RDPDesktopCanvas::RDPDesktopCanvas(RDPDesktopRuntime *runtime, QWidget *parent)
    : QWidget(parent), m_runtime(runtime), m_input(new RDPInputView(this))
{
    setObjectName(u"rdpDesktopCanvas"_s);
    // Every pixel is painted here: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_input->setRuntime(runtime);
    connect(runtime, &RDPDesktopRuntime::imageChanged, this, &RDPDesktopCanvas::frameArrived);
    frameArrived();
}

QRectF RDPDesktopCanvas::pictureRect() const
{
    return RDPDisplayGeometry::fitted(QSizeF(m_frame.size()), QRectF(rect()));
}

void RDPDesktopCanvas::frameArrived()
{
    if (!m_runtime)
        return;
    m_frame = m_runtime->image();
    m_input->setRemotePixelSize(m_frame.size());
    m_stale = true;
    update();
}

void RDPDesktopCanvas::resizeEvent(QResizeEvent *event)
{
    m_input->setGeometry(rect());
    m_stale = true;
    QWidget::resizeEvent(event);
}

void RDPDesktopCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF picture = pictureRect();
    if (m_stale) {
        m_stale = false;
        m_scaled = QImage();
        const QSize size = picture.size().toSize();
        if (!m_frame.isNull() && !size.isEmpty()) {
            m_scaled = size == m_frame.size() ? m_frame
                                              : m_frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            ++m_scaledFrames;
        }
    }
    painter.fillRect(rect(), Qt::black);
    if (!m_scaled.isNull())
        painter.drawImage(picture.topLeft(), m_scaled);
}
