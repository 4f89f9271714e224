#pragma once
// How the monitor's views write their figures: percentages with one
// decimal, memory sizes in binary units named as such, digits in a fixed-width face
// so a changing figure does not jitter. A server may print any number: a
// figure that is not finite or lies outside what it can mean is written
// "—", so that no label grows with it.

#include "ServerMetrics.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace MonitorFormat {

// Written in place of a figure that cannot be shown.
inline constexpr char16_t missing[] = u"\u2014";
// Above this no percentage is real (a process on every core of the
// largest machine stays below it).
inline constexpr double percentLimit = 1'000'000;
inline constexpr std::int64_t coreCountLimit = 1 << 20;
// Process ids fit in 32 bits on every system the scripts know.
inline constexpr std::int64_t processIdLimit = 0xFFFF'FFFFLL;

// The figure when it can be shown: finite, within 0 ... percentLimit.
std::optional<double> shownPercent(double value);
// "12.5%"; "—" for a figure that shownPercent() refuses.
QString percent(double value);
QString percent(const std::optional<double> &value);
// The memory in use in percent of the total, when it can be shown: none
// when the used figure exceeds the total (the sample contradicts itself);
// 0 while the total is below 1 (not reported).
std::optional<double> memoryPercent(const ServerMetrics &metrics);
// Figures that old are no longer live: the pane says since when they are.
inline constexpr std::chrono::seconds staleAfter{60};
// "自 14:03:21 起没有新采样，以上为当时的数据。" once the newest sample is
// staleAfter old (local time, with the date when it is not today's);
// nothing before that or before any sample.
std::optional<QString> staleNote(const std::optional<QDateTime> &lastUpdated, const QDateTime &now,
                                 std::chrono::milliseconds after = staleAfter);
// "16.0 GiB": the size rule of every view (ByteSize); "—" below 0.
QString memory(std::int64_t bytes);
// "8 核"; "—" for 0 (not reported) and for a count no machine has.
QString coreCount(std::int64_t cores);
// "1234"; "—" outside 0 ... processIdLimit.
QString processID(std::int64_t pid);
// A core's name in a chip as wide as width: "CPU 12345" where it fits,
// else the id alone, which gives way only where even it cannot fit.
QString coreTitle(std::int64_t id, const QFontMetrics &metrics, int width);
// The font with fixed-width digits.
QFont monospacedDigits(const QFont &base);

} // namespace MonitorFormat
