#pragma once
// How the monitor's views write their figures: percentages with one
// decimal, memory sizes in binary units named as such, digits in a fixed-width face
// so a changing figure does not jitter. A server may print any number: a
// figure that is not finite or lies outside what it can mean is written
// "—", so that no label grows with it.

#include <QFont>
#include <QString>
#include <cstdint>

namespace MonitorFormat {

// Written in place of a figure that cannot be shown.
inline constexpr char16_t missing[] = u"\u2014";
// Above this no percentage is real (a process on every core of the
// largest machine stays below it).
inline constexpr double percentLimit = 1'000'000;
inline constexpr std::int64_t coreCountLimit = 1 << 20;
// Process ids fit in 32 bits on every system the scripts know.
inline constexpr std::int64_t processIdLimit = 0xFFFF'FFFFLL;

// "12.5%"; "—" for a figure that is not finite, below 0 or above
// percentLimit.
QString percent(double value);
// "16.0 GiB": the size rule of every view (ByteSize); "—" below 0.
QString memory(std::int64_t bytes);
// "8 核"; "—" for 0 (not reported) and for a count no machine has.
QString coreCount(std::int64_t cores);
// "1234"; "—" outside 0 ... processIdLimit.
QString processID(std::int64_t pid);
// The figure as the chart draws it: within 0 ... 100, 0 for one that is not
// a number.
double clampedPercent(double value);
// The font with fixed-width digits.
QFont monospacedDigits(const QFont &base);

} // namespace MonitorFormat
