#pragma once
// The named colours every view shares, as fixed sRGB values, so a badge or
// a status mark looks the same on every desktop theme.

#include <QColor>

namespace NamedColors {

QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor blue();
QColor purple();
QColor gray();

// The same colour at the given opacity (0 to 1), for tinted backgrounds.
QColor withOpacity(const QColor &color, double opacity);

} // namespace NamedColors
