#include "NamedColors.h"

namespace NamedColors {

QColor red() { return QColor::fromRgb(0xFF, 0x3B, 0x30); }
QColor orange() { return QColor::fromRgb(0xFF, 0x95, 0x00); }
QColor yellow() { return QColor::fromRgb(0xFF, 0xCC, 0x00); }
QColor green() { return QColor::fromRgb(0x34, 0xC7, 0x59); }
QColor blue() { return QColor::fromRgb(0x00, 0x7A, 0xFF); }
QColor purple() { return QColor::fromRgb(0xAF, 0x52, 0xDE); }
QColor gray() { return QColor::fromRgb(0x8E, 0x8E, 0x93); }

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlphaF(float(color.alphaF() * qBound(0.0, opacity, 1.0)));
    return c;
}

} // namespace NamedColors
