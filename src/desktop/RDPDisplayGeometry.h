#pragma once
// The one aspect-fit rule by which the canvas places the remote picture and
// the input view maps the pointer onto remote pixels, so both agree.

#include <QRectF>
#include <QSizeF>

namespace RDPDisplayGeometry {

// The rectangle of size's proportions, as large as fits, centred in rect;
// nothing is rounded. The zero rectangle when either has no positive
// width and height (a value that is not a number counts as none).
QRectF fitted(const QSizeF &size, const QRectF &rect);

} // namespace RDPDisplayGeometry
