#include "RDPDisplayGeometry.h"

#include <algorithm>

namespace RDPDisplayGeometry {

QRectF fitted(const QSizeF &size, const QRectF &rect)
{
    // Written as "not greater than zero" so that NaN fails too.
    if (!(size.width() > 0) || !(size.height() > 0) || !(rect.width() > 0) || !(rect.height() > 0))
        return {};
    const qreal scale = std::min(rect.width() / size.width(), rect.height() / size.height());
    const qreal w = size.width() * scale;
    const qreal h = size.height() * scale;
    const QPointF centre = rect.center();
    return {centre.x() - w * 0.5, centre.y() - h * 0.5, w, h};
}

} // namespace RDPDisplayGeometry
