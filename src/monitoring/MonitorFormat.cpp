#include "MonitorFormat.h"

#include "ByteSize.h"

#include <QFontDatabase>
#include <QLocale>

namespace MonitorFormat {

QString percent(double value) { return QString::asprintf("%.1f%%", value); }

QString memory(std::int64_t bytes) { return ByteSize::text(bytes); }

QFont monospacedDigits(const QFont &base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : 9);
    f.setWeight(base.weight());
    return f;
}

} // namespace MonitorFormat
