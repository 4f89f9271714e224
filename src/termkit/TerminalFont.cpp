#include "TerminalFont.h"

#include <QFontMetricsF>

#include <cmath>

namespace TerminalFont {

bool hasUniformAdvances(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('M'));
    if (cell <= 0)
        return false;
    for (const char c : {'i', 'l', '.', 'W', 'm', 'w', '0', '@'}) {
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - cell) > 0.01)
            return false;
    }
    return true;
}

} // namespace TerminalFont
