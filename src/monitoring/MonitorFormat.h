#pragma once
// How the monitor's views write their figures: percentages with one
// decimal, memory sizes in binary units named as such, digits in a fixed-width face
// so a changing figure does not jitter.

#include <QFont>
#include <QString>
#include <cstdint>

namespace MonitorFormat {

// "12.5%"; a figure that is not finite is written as the C library writes
// it ("nan%"), never converted.
QString percent(double value);
// "16.0 GiB": the size rule of every view (ByteSize).
QString memory(std::int64_t bytes);
// The font with fixed-width digits.
QFont monospacedDigits(const QFont &base);

} // namespace MonitorFormat
