#include "ServerMetricsParser.h"

#include "MonitorScripts.h"

#include <QMap>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ServerMetricsParser {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n': case u'\v': case u'\f': case u'\r': case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Every newline character ends a line: consecutive ones give empty lines,
// and the text after the last one is a last line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.sliced(start));
    return lines;
}

// The tab-separated fields after the first occurrence of the marker.
QList<QStringView> fieldsAfter(QStringView line, QStringView marker)
{
    const qsizetype at = line.indexOf(marker);
    return line.sliced(at + marker.size()).split(u'\t');
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

constexpr std::int64_t kibibyteLimit = std::int64_t(1) << 53;

// The first textLimit code units, never half a surrogate pair.
QString limitedText(QStringView field)
{
    if (field.size() <= textLimit)
        return field.toString();
    qsizetype size = textLimit;
    if (field[size - 1].isHighSurrogate())
        --size;
    return field.first(size).toString();
}

} // namespace

std::optional<std::int64_t> integerField(QStringView field)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
        negative = field[i] == u'-';
        ++i;
    }
    if (i == field.size())
        return std::nullopt;
    // Accumulate as a negative number, which reaches INT64_MIN.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < field.size(); ++i) {
        const char16_t c = field[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

std::optional<double> realField(QStringView field)
{
    if (field.isEmpty() || field.front().isSpace())
        return std::nullopt;
    // strtod takes ASCII only; any other character could not be read anyway.
    QVarLengthArray<char, 64> bytes;
    for (const QChar c : field) {
        if (c.unicode() == 0 || c.unicode() > 0x7f)
            return std::nullopt;
        bytes.append(char(c.unicode()));
    }
    bytes.append('\0');
    char *end = nullptr;
    const double value = strtod_l(bytes.data(), &end, cLocale());
    if (end != bytes.data() + field.size())
        return std::nullopt;
    return value;
}

std::int64_t kibibytesField(QStringView field)
{
    const auto kib = integerField(field);
    if (!kib || *kib < -kibibyteLimit || *kib > kibibyteLimit - 1)
        return 0;
    return *kib * 1024;
}

QString failureText(ParseFailure failure)
{
    if (failure == ParseFailure::tooManyCores)
        return QStringLiteral("服务器发来的采样有超过 %1 个核心的数据，已忽略这次采样。").arg(coreLimit);
    return {};
}

std::expected<ServerMetrics, ParseFailure> parseLatest(QStringView output)
{
    const QStringView meta(MonitorScripts::metaMarker);
    const QStringView stats(MonitorScripts::statsMarker);
    const QStringView core(MonitorScripts::coreMarker);
    const QStringView process(MonitorScripts::processMarker);
    const QStringView end(MonitorScripts::endMarker);

    const QList<QStringView> lines = splitLines(output);
    qsizetype endLine = -1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].contains(end)) {
            endLine = i;
            break;
        }
    }
    if (endLine < 0)
        return std::unexpected(ParseFailure::incomplete);

    ServerMetrics metrics;
    for (const QStringView line : lines) {
        if (!line.contains(meta))
            continue;
        const auto fields = fieldsAfter(line, meta);
        if (fields.size() < 2)
            continue;
        metrics.cpuModel = limitedText(fields[0]);
        metrics.cpuCores = integerField(fields[1]).value_or(0);
    }

    qsizetype statsLine = -1;
    for (qsizetype i = endLine - 1; i >= 0; --i) {
        if (lines[i].contains(stats)) {
            statsLine = i;
            break;
        }
    }
    if (statsLine < 0)
        return std::unexpected(ParseFailure::incomplete);
    const auto statsFields = fieldsAfter(lines[statsLine], stats);
    if (statsFields.size() < 3)
        return std::unexpected(ParseFailure::incomplete);
    metrics.cpuUsage = realField(statsFields[0]).value_or(0);
    metrics.memoryUsed = kibibytesField(statsFields[1]);
    metrics.memoryTotal = kibibytesField(statsFields[2]);

    QMap<std::int64_t, double> cores;
    qsizetype coreRecords = 0;
    for (qsizetype i = statsLine + 1; i < endLine; ++i) {
        const QStringView line = lines[i];
        if (line.contains(core)) {
            if (++coreRecords > coreLimit)
                return std::unexpected(ParseFailure::tooManyCores);
            const auto fields = fieldsAfter(line, core);
            if (fields.size() < 2)
                continue;
            const auto index = integerField(fields[0]);
            const auto usage = realField(fields[1]);
            if (!index || *index < 0 || !usage || !std::isfinite(*usage))
                continue;
            cores.insert(*index, *usage <= 0 ? 0.0 : std::min(*usage, 100.0));
        }
    }
    for (auto it = cores.cbegin(); it != cores.cend(); ++it)
        metrics.coreUsages.append({it.key(), it.value()});

    for (qsizetype i = statsLine + 1; i < endLine && metrics.processes.size() < processLimit; ++i) {
        const QStringView line = lines[i];
        if (!line.contains(process))
            continue;
        const auto fields = fieldsAfter(line, process);
        if (fields.size() < 4)
            continue;
        metrics.processes.append({integerField(fields[0]).value_or(0), limitedText(fields[1]),
                                  realField(fields[2]).value_or(0), realField(fields[3]).value_or(0)});
    }
    return metrics;
}

} // namespace ServerMetricsParser
