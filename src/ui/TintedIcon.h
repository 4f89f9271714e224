#pragma once
// A bundled symbol drawn in one colour, the way the views tint a symbol
// green, yellow or grey.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace TintedIcon {

// An empty pixmap for a symbol that Icons does not know.
QPixmap pixmap(const QString &systemName, const QColor &color, int size, qreal devicePixelRatio = 1.0);

} // namespace TintedIcon
