#include "TerminalCell.h"

#include <algorithm>
#include <iterator>

TerminalColorScheme TerminalColorScheme::standard()
{
    static const QRgb ansi[16] = {
        qRgb(0, 0, 0),       qRgb(205, 49, 49),  qRgb(13, 188, 121), qRgb(229, 229, 16),
        qRgb(36, 114, 200),  qRgb(188, 63, 188), qRgb(17, 168, 205), qRgb(229, 229, 229),
        qRgb(102, 102, 102), qRgb(241, 76, 76),  qRgb(35, 209, 139), qRgb(245, 245, 67),
        qRgb(59, 142, 234),  qRgb(214, 112, 214), qRgb(41, 184, 219), qRgb(255, 255, 255),
    };
    TerminalColorScheme scheme;
    scheme.foreground = qRgb(220, 220, 220);
    scheme.background = qRgb(0, 0, 0);
    scheme.cursor = qRgb(0, 200, 0);
    std::copy(std::begin(ansi), std::end(ansi), scheme.palette.begin());
    static const int cube[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        scheme.palette[std::size_t(16 + i)] = qRgb(cube[i / 36], cube[(i / 6) % 6], cube[i % 6]);
    for (int i = 0; i < 24; ++i)
        scheme.palette[std::size_t(232 + i)] = qRgb(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
    return scheme;
}
