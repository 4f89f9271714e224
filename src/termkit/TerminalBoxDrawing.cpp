/*
 * Draws the box-drawing and block characters U+2500 to U+259F as shapes computed from the cell's
 * size. draw() sets up a Cell, which derives stroke widths and the centre once, then picks a
 * routine: blocks by code point, solid lines by their entry in the arm table, and dashes, arcs and
 * diagonals by a switch. Solid parts are whole-pixel rectangles that run to the cell's edge, so
 * that lines join across cells; only arc bends and diagonals are antialiased. Callers ask covers()
 * first, because draw() does not check the range.
 */
#include "TerminalBoxDrawing.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace TermKitDetail::TerminalBoxDrawing {

namespace {

// The values are the digits used in the arm table, so arms() gets a weight by subtracting '0'.
enum Weight { None = 0, Light = 1, Heavy = 2, Double = 3 };
// The order is that of the digits in a table entry: arms() uses these values as indexes into it,
// so the two must change together.
enum Arm { Up, Right, Down, Left };

// The four arms (up, right, down, left) of U+2500..U+257F as digits; "" for
// the dashed lines, arcs and diagonals, which are drawn apart.
const char *const Arms[128] = {
    "0101", "0202", "1010", "2020", "", "", "", "", "", "", "", "",                         // 2500
    "0110", "0210", "0120", "0220", "0011", "0012", "0021", "0022",                         // 250C
    "1100", "1200", "2100", "2200", "1001", "1002", "2001", "2002",                         // 2514
    "1110", "1210", "2110", "1120", "2120", "2210", "1220", "2220",                         // 251C
    "1011", "1012", "2011", "1021", "2021", "2012", "1022", "2022",                         // 2524
    "0111", "0112", "0211", "0212", "0121", "0122", "0221", "0222",                         // 252C
    "1101", "1102", "1201", "1202", "2101", "2102", "2201", "2202",                         // 2534
    "1111", "1112", "1211", "1212", "2111", "1121", "2121", "2112",                         // 253C
    "2211", "1122", "1221", "2212", "1222", "2122", "2221", "2222",                         // 2544
    "", "", "", "",                                                                         // 254C
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033",                         // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130",                         // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",                         // 2560
    "3101", "3303", "1313", "3131", "3333",                                                 // 2568
    "", "", "", "", "", "", "",                                                             // 256D
    "0001", "1000", "0100", "0010", "0002", "2000", "0200", "0020",                         // 2574
    "0201", "1020", "0102", "2010",                                                         // 257C
};

// Holds the measures of one cell, whose upper left corner is the painter's origin. It keeps a
// reference to the painter, so it must not outlive it.
class Cell
{
public:
    Cell(QPainter &painter, int width, int height) : p(painter), w(width), h(height)
    {
        // Strokes scale with the shorter side but never vanish. A 10 by 20 cell gives light 1,
        // heavy 2, gap 2 and centre (5, 10); a 16 by 32 cell gives light 2, heavy 4, gap 3 and
        // centre (8, 16).
        light = std::max(1, int(std::lround(std::min(width, height) / 8.0)));
        heavy = std::max(light + 1, 2 * light);
        // Distance from the centre to each stroke of a double line. The clear space between the
        // two is 2 * gap - light, so always light + 2 pixels.
        gap = light + 1;
        cx = w / 2;
        cy = h / 2;
    }

    // A double line is two light strokes, hence light for every weight but Heavy.
    int thickness(int weight) const { return weight == Heavy ? heavy : light; }
    // [from, to) across, a stroke of thickness t centred on c along.
    void horizontal(int from, int to, int c, int t) { fill(from, c - t / 2, to - from, t); }
    // An even thickness cannot be centred on a pixel and leans left here, up in horizontal(): t =
    // 2 at c = 5 covers columns 4 and 5.
    void vertical(int from, int to, int c, int t) { fill(c - t / 2, from, t, to - from); }
    void fill(int x, int y, int width, int height)
    {
        // Sizes can round down to nothing, such as an eighth of a cell under 8 pixels; nothing is
        // painted then.
        if (width > 0 && height > 0)
            p.fillRect(x, y, width, height, Qt::white);
    }

    // Each arm is drawn from its edge of the cell to a start near the centre, which depends on the
    // arms it meets there. The spec must have four digits; draw() sends the empty ones elsewhere.
    void arms(const char *spec)
    {
        int a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = spec[i] - '0';
        const auto dbl = [&](Arm arm) { return a[arm] == Double; };
        const auto single = [&](Arm arm) { return a[arm] == Light || a[arm] == Heavy; };
        // How far a single or heavy arm reaches into the middle.
        const int across = std::max(single(Up) ? thickness(a[Up]) : 0, single(Down) ? thickness(a[Down]) : 0);
        // The same for vertical arms: the thicker of the single horizontal arms they must cross.
        // Double arms count as 0 in both, since the branches below place them by gap.
        const int along = std::max(single(Left) ? thickness(a[Left]) : 0, single(Right) ? thickness(a[Right]) : 0);
        const int l2 = light / 2;

        // Horizontal arms.
        for (const Arm arm : {Right, Left}) {
            const bool right = arm == Right;
            // With light 1 and cx 5, a right arm starts at column 5 if a left arm continues it. If
            // it branches off a double vertical line (U+255F) it starts at 7, the nearer stroke,
            // and leaves the space between the strokes clear. At a corner with one double arm
            // (U+2553) it starts at 3 and so covers both strokes. Left arms mirror this, with one
            // stroke width added because their end is exclusive.
            if (single(arm)) {
                const int t = thickness(a[arm]);
                int start;
                if (a[right ? Left : Right] != None)
                    start = right ? cx - across / 2 : cx - across / 2 + std::max(across, 1);
                else if (dbl(Up) && dbl(Down))
                    start = right ? cx + gap - l2 : cx - gap - l2 + light;
                else if (dbl(Up) || dbl(Down))
                    start = right ? cx - gap - l2 : cx + gap - l2 + light;
                else
                    start = right ? cx - across / 2 : cx - across / 2 + std::max(across, 1);
                if (right)
                    horizontal(start, w, cy, t);
                else
                    horizontal(0, start, cy, t);
            } else if (dbl(arm)) {
                // The top stroke turns into an up arm, the bottom one into a down arm.
                const auto join = [&](Arm side, Arm other) {
                    // An arm on this stroke's own side stops it at the nearer vertical stroke,
                    // which forms the inner corner. With a double arm only on the other side, the
                    // stroke runs on to the farther one, the outer corner.
                    if (dbl(side))
                        return right ? cx + gap : cx - gap;
                    if (single(side))
                        return cx;
                    if (dbl(other))
                        return right ? cx - gap : cx + gap;
                    return cx;
                };
                const int top = join(Up, Down);
                const int bottom = join(Down, Up);
                // U+2554 in a 10 by 20 cell: the top stroke starts at column 3 on row 8, the
                // bottom one at column 7 on row 12. The down arm below starts its strokes at these
                // same two points, so both corners close.
                if (right) {
                    horizontal(top - l2, w, cy - gap, light);
                    horizontal(bottom - l2, w, cy + gap, light);
                } else {
                    horizontal(0, top - l2 + light, cy - gap, light);
                    horizontal(0, bottom - l2 + light, cy + gap, light);
                }
            }
        }
        // Vertical arms.
        for (const Arm arm : {Down, Up}) {
            const bool down = arm == Down;
            if (single(arm)) {
                const int t = thickness(a[arm]);
                int start;
                if (a[down ? Up : Down] != None)
                    start = down ? cy - along / 2 : cy - along / 2 + std::max(along, 1);
                else if (dbl(Left) && dbl(Right))
                    start = down ? cy + gap - l2 : cy - gap - l2 + light;
                else if (dbl(Left) || dbl(Right))
                    start = down ? cy - gap - l2 : cy + gap - l2 + light;
                else
                    start = down ? cy - along / 2 : cy - along / 2 + std::max(along, 1);
                if (down)
                    vertical(start, h, cx, t);
                else
                    vertical(0, start, cx, t);
            } else if (dbl(arm)) {
                const auto join = [&](Arm side, Arm other) {
                    if (dbl(side))
                        return down ? cy + gap : cy - gap;
                    if (single(side))
                        return cy;
                    if (dbl(other))
                        return down ? cy - gap : cy + gap;
                    return cy;
                };
                // The left stroke turns into a left arm and the right stroke into a right arm,
                // each by the same join rule.
                const int left = join(Left, Right);
                const int right = join(Right, Left);
                if (down) {
                    vertical(left - l2, h, cx - gap, light);
                    vertical(right - l2, h, cx + gap, light);
                } else {
                    vertical(0, left - l2 + light, cx - gap, light);
                    vertical(0, right - l2 + light, cx + gap, light);
                }
            }
        }
    }

    void dashes(bool horizontalLine, int count, int weight)
    {
        const int t = thickness(weight);
        const int length = horizontalLine ? w : h;
        for (int i = 0; i < count; ++i) {
            // Both bounds come from the full length, so rounding never adds up and the last part
            // ends at the edge. Width 10 in three parts gives 0 to 3, 3 to 6 and 6 to 10.
            const int from = i * length / count;
            const int to = (i + 1) * length / count;
            // The space is split between both ends of the part, the odd pixel going last. With a
            // space of 1 the dashes above cover columns 0 to 1, 3 to 4 and 6 to 8, so a dash never
            // touches the next cell's.
            const int space = std::max(1, (to - from) / 4);
            const int a = from + space / 2;
            const int b = to - (space - space / 2);
            if (horizontalLine)
                horizontal(a, b, cy, t);
            else
                vertical(a, b, cx, t);
        }
    }

    // The straight ends are whole pixels, so they meet the next cell's
    // lines exactly; only the bend between them is smoothed.
    void arc(char32_t c)
    {
        const bool right = c == 0x256D || c == 0x2570;
        const bool down = c == 0x256D || c == 0x256E;
        // The bend's radius is limited by the nearest edge, less one pixel so that a straight end
        // remains: 4 in a 10 by 20 cell.
        const int r = std::max(1, std::min({cx, cy, w - cx, h - cy}) - 1);
        if (down)
            vertical(cy + r, h, cx, light);
        else
            vertical(0, cy - r + 1, cx, light);
        if (right)
            horizontal(cx + r, w, cy, light);
        else
            horizontal(0, cx - r + 1, cy, light);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, light);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        // The middle of the stroke that vertical() fills, in painter coordinates: 5.5 for a
        // one-pixel stroke in column 5, but 8 for a two-pixel one in columns 7 and 8.
        const qreal x = cx - light / 2 + light / 2.0;
        const qreal y = cy - light / 2 + light / 2.0;
        QPainterPath path;
        path.moveTo(x, down ? y + r : y - r + 1);
        path.quadTo(x, y, right ? x + r : x - r + 1, y);
        p.drawPath(path);
        p.restore();
    }

    void diagonals(char32_t c)
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, light));
        // U+2573 is the cross and takes both lines. They run from corner to corner, to meet those
        // of diagonal neighbours.
        if (c == 0x2571 || c == 0x2573)
            p.drawLine(QPointF(w, 0), QPointF(0, h));
        if (c == 0x2572 || c == 0x2573)
            p.drawLine(QPointF(0, 0), QPointF(w, h));
        p.restore();
    }

    void block(char32_t c)
    {
        // Multiplying before dividing keeps the rounding small and makes eight eighths the full
        // size: 3 of 20 pixels' eighths are 7.
        const auto eighthsDown = [&](int k) { return h * k / 8; };
        const auto eighthsAcross = [&](int k) { return w * k / 8; };
        if (c == 0x2580) {
            fill(0, 0, w, h / 2);
        } else if (c >= 0x2581 && c <= 0x2588) {
            const int k = int(c - 0x2580);
            fill(0, h - eighthsDown(k), w, eighthsDown(k));
        } else if (c >= 0x2589 && c <= 0x258F) {
            // These shrink as the code point grows: U+2589 is seven eighths, U+258F one.
            const int k = 8 - int(c - 0x2588);
            fill(0, 0, eighthsAcross(k), h);
        } else if (c == 0x2590) {
            // Starts where the left half ends and takes the odd pixel: width 9 splits into 4 and
            // 5.
            fill(w / 2, 0, w - w / 2, h);
        } else if (c >= 0x2591 && c <= 0x2593) {
            // Shades are stipples, as xterm draws the DEC checkerboard: a
            // quarter, a half or three quarters of the pixels, each full.
            const int shade = int(c - 0x2590);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool on = shade == 2 ? (x + y) % 2 == 0
                        : shade == 1           ? x % 2 == 0 && y % 2 == 0
                                               : !(x % 2 == 1 && y % 2 == 1);
                    if (on)
                        fill(x, y, 1, 1);
                }
        } else if (c == 0x2594) {
            fill(0, 0, w, eighthsDown(1));
        } else if (c == 0x2595) {
            fill(w - eighthsAcross(1), 0, eighthsAcross(1), h);
        } else {
            // Quadrants: upper left, upper right, lower left, lower right.
            static const quint8 quadrants[10] = {0b0010, 0b0001, 0b1000, 0b1011, 0b1001, 0b1110, 0b1101, 0b0100, 0b0110, 0b0111};
            // Only U+2596 to U+259F may get here, or the index leaves the table. U+2599 is entry
            // 3, 0b1011: all but the upper right.
            const quint8 q = quadrants[c - 0x2596];
            if (q & 0b1000)
                fill(0, 0, w / 2, h / 2);
            if (q & 0b0100)
                fill(w / 2, 0, w - w / 2, h / 2);
            if (q & 0b0010)
                fill(0, h / 2, w / 2, h - h / 2);
            if (q & 0b0001)
                fill(w / 2, h / 2, w - w / 2, h - h / 2);
        }
    }

private:
    QPainter &p;
    int w;
    int h;
    int light = 1;
    int heavy = 2;
    int gap = 2;
    int cx = 0;
    int cy = 0;
};

} // namespace

bool covers(char32_t c)
{
    // The upper bound is the last quadrant entry; raising it needs a new branch in block().
    return c >= 0x2500 && c <= 0x259F;
}

void draw(QPainter &painter, char32_t c, int width, int height)
{
    Cell cell(painter, width, height);
    if (c >= 0x2580) {
        cell.block(c);
        return;
    }
    // The index is valid for U+2500 to U+257F only; a smaller code point would wrap around, as
    // char32_t is unsigned.
    const char *spec = Arms[c - 0x2500];
    if (*spec) {
        cell.arms(spec);
        return;
    }
    switch (c) {
    case 0x2504: cell.dashes(true, 3, Light); break;
    case 0x2505: cell.dashes(true, 3, Heavy); break;
    case 0x2506: cell.dashes(false, 3, Light); break;
    case 0x2507: cell.dashes(false, 3, Heavy); break;
    case 0x2508: cell.dashes(true, 4, Light); break;
    case 0x2509: cell.dashes(true, 4, Heavy); break;
    case 0x250A: cell.dashes(false, 4, Light); break;
    case 0x250B: cell.dashes(false, 4, Heavy); break;
    case 0x254C: cell.dashes(true, 2, Light); break;
    case 0x254D: cell.dashes(true, 2, Heavy); break;
    case 0x254E: cell.dashes(false, 2, Light); break;
    case 0x254F: cell.dashes(false, 2, Heavy); break;
    case 0x256D: case 0x256E: case 0x256F: case 0x2570: cell.arc(c); break;
    // What is left of the empty table entries: U+2571 to U+2573.
    default: cell.diagonals(c); break;
    }
}

} // namespace TermKitDetail::TerminalBoxDrawing
