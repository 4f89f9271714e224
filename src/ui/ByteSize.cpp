#include "ByteSize.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

using namespace Qt::StringLiterals;

namespace ByteSize {

QString text(std::int64_t bytes)
{
    static const char16_t *const units[] = {u"KiB", u"MiB", u"GiB", u"TiB", u"PiB", u"EiB"};
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1024)
        return QString::number(bytes) + u" 字节"_s;
    double value = magnitude / 1024;
    std::size_t unit = 0;
    // Step up while the figure as written would reach 1024 of its unit.
    while (unit + 1 < std::size(units) && std::round(value) >= 1024) {
        value /= 1024;
        ++unit;
    }
    const int decimals = std::round(value * 10) / 10 < 100 ? 1 : 0;
    return (bytes < 0 ? u"-"_s : QString()) + QString::number(value, 'f', decimals) + u' '
           + QString::fromUtf16(units[unit]);
}

} // namespace ByteSize
