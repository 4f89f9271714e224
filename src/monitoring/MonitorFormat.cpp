#include "MonitorFormat.h"

#include "ByteSize.h"

#include <QFontDatabase>
#include <QLocale>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace MonitorFormat {

std::optional<double> shownPercent(double value)
{
    if (!std::isfinite(value) || value < 0 || value > percentLimit)
        return std::nullopt;
    // + 0.0 turns a negative zero into a zero: no "-0.0%".
    return value + 0.0;
}

QString percent(const std::optional<double> &value)
{
    return value ? QString::asprintf("%.1f%%", *value) : QString::fromUtf16(missing);
}

QString percent(double value) { return percent(shownPercent(value)); }

std::optional<double> memoryPercent(const ServerMetrics &metrics)
{
    if (metrics.memoryTotal >= 1 && metrics.memoryUsed > metrics.memoryTotal)
        return std::nullopt;
    return shownPercent(metrics.memoryUsage());
}

std::optional<QString> staleNote(const std::optional<QDateTime> &lastUpdated, const QDateTime &now,
                                 std::chrono::milliseconds after)
{
    if (!lastUpdated || lastUpdated->msecsTo(now) < after.count())
        return std::nullopt;
    const QDateTime local = lastUpdated->toLocalTime();
    const QString format = local.date() == now.toLocalTime().date() ? u"HH:mm:ss"_s : u"yyyy-MM-dd HH:mm:ss"_s;
    return u"自 "_s + local.toString(format) + u" 起没有新采样，以上为当时的数据。"_s;
}

QString memory(std::int64_t bytes) { return bytes < 0 ? QString::fromUtf16(missing) : ByteSize::text(bytes); }

QString coreCount(std::int64_t cores)
{
    if (cores <= 0 || cores > coreCountLimit)
        return QString::fromUtf16(missing);
    return QString::number(cores) + u" 核"_s;
}

QString processID(std::int64_t pid)
{
    if (pid < 0 || pid > processIdLimit)
        return QString::fromUtf16(missing);
    return QString::number(pid);
}

QString coreTitle(std::int64_t id, const QFontMetrics &metrics, int width)
{
    const QString number = QString::number(id);
    const QString full = u"CPU "_s + number;
    if (metrics.horizontalAdvance(full) <= width)
        return full;
    // The id is what tells one chip from another: the prefix goes first.
    if (metrics.horizontalAdvance(number) <= width)
        return number;
    return metrics.elidedText(number, Qt::ElideRight, std::max(width, 0));
}

QFont monospacedDigits(const QFont &base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : 9);
    f.setWeight(base.weight());
    return f;
}

} // namespace MonitorFormat
