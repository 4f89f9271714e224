#include "MonitorFormat.h"

#include "ByteSize.h"

#include <QFontDatabase>
#include <QLocale>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace MonitorFormat {

QString percent(double value)
{
    if (!std::isfinite(value) || value < 0 || value > percentLimit)
        return QString::fromUtf16(missing);
    // + 0.0 turns a negative zero into a zero: no "-0.0%".
    return QString::asprintf("%.1f%%", value + 0.0);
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

double clampedPercent(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 100.0); }

QFont monospacedDigits(const QFont &base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : 9);
    f.setWeight(base.weight());
    return f;
}

} // namespace MonitorFormat
