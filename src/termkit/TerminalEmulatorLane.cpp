#include "TerminalEmulatorPrivate.h"

#include "TerminalGrammar.h"
#include "TerminalOutputPieces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

using namespace TermKitDetail;

namespace {

// Wide characters the lane writes at once: a row's worth at common widths.
constexpr int MaxWideRun = 128;

} // namespace

TerminalEmulator::Private::LaneState TerminalEmulator::Private::laneState()
{
    if (!lane.enabled || !scanner.idle() || mends.insertMode || screen.leftRightMarginMode() || mends.originMode
        || !lane.autowrap || lane.newlineMode || mends.singleShift
        || mends.charsets.designation[mends.charsets.left] != 'B')
        return LaneState::Modal;
    if (screen.hasSpecialLines())
        return LaneState::Modal;
    if (lane.pendingWrapMaybe || lane.pendingWrapUnknown || lane.pendingSingleShift)
        return LaneState::Waiting;
    return LaneState::Ready;
}

void TerminalEmulator::Private::output(const char *data, std::size_t length)
{
    const char *p = data;
    const char *const end = data + length;
    lane.feedStart = true;
    if (mends.halfColumns) [[unlikely]]
        updateHalfColumns(); // the last row of double width may have gone
    while (p < end) {
        const LaneState state = laneState();
        if (state == LaneState::Modal) {
            // What the scanner held back from the last write is finished
            // first, by itself; then the lane may go on.
            if (scanner.holding()) {
                const std::size_t k = scanner.heldCompletion(p, std::size_t(end - p));
                scanner.write(p, k);
                p += k;
                continue;
            }
            scanner.write(p, std::size_t(end - p));
            break;
        }
        if (state == LaneState::Ready) {
            p = runLane(p, end);
            if (p == end)
                break;
        }
        const char *piece = TerminalOutputPieces::pieceEnd(p, end);
        if (!piece)
            piece = end; // the scanner holds it back
        syncLibvterm();
        const auto first = static_cast<unsigned char>(*p);
        const bool singleShiftPiece = piece - p == 2 && first == 0x1b && (p[1] == 'N' || p[1] == 'O');
        scanner.write(p, std::size_t(piece - p));
        if (singleShiftPiece)
            lane.pendingSingleShift = true;
        else if (first >= 0x20 && first != 0x7f)
            lane.pendingSingleShift = false;
        if (TerminalOutputPieces::endsPendingWrap(p, piece))
            lane.pendingWrapMaybe = false;
        p = piece;
    }
    syncLibvterm();
}

// As in xterm, a line feed ends a pending wrap also where the cursor
// stays (at the bottom margin).
void TerminalEmulator::Private::laneLineFeed()
{
    if (lane.row == screen.region().endRow - 1)
        screen.scroll(1);
    else if (lane.row < rows - 1)
        ++lane.row;
    lane.pendingWrap = false;
}

void TerminalEmulator::Private::laneDrew(std::uint32_t c, int width)
{
    lane.last = c;
    lane.lastRow = lane.row;
    lane.lastColumn = lane.column;
    lane.drew = true;
    if (lane.column + width >= columns)
        lane.pendingWrap = true;
    else
        lane.column += width;
}

// Printable ASCII into the cells, wrapping as libvterm does.
void TerminalEmulator::Private::laneAscii(const char *from, const char *to)
{
    while (from < to) {
        if (lane.pendingWrap) {
            laneLineFeed();
            lane.column = 0;
            lane.pendingWrap = false;
        }
        const int n = int(std::min<std::ptrdiff_t>(to - from, columns - lane.column));
        screen.write(lane.row, lane.column, from, n, 1);
        from += n;
        lane.column += n - 1;
        laneDrew(static_cast<unsigned char>(from[-1]), 1);
    }
}

// Runs what it can from p on; returns where it stopped.
const char *TerminalEmulator::Private::runLane(const char *p, const char *const end)
{
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    lane.row = std::clamp(pos.row, 0, rows - 1);
    lane.column = std::clamp(pos.col, 0, columns - 1);
    lane.pendingWrap = false;
    lane.startPen = screen.pen;
    const char *const start = p;
    bool graphic = false;  // the last of it was a glyph, which a repeat may follow
    bool sequence = false; // ... a sequence, which a mark may follow
    bool drew = false;     // a glyph
    bool moved = false;    // a cursor move after the last glyph, which ends its wrap
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b < 0x7f) {
            const char *runEnd = TerminalOutputPieces::asciiRunEnd(p + 1, end);
            // A combining mark may follow: libvterm takes the last
            // glyph with it, in one write.
            const bool markMayFollow = runEnd < end && (static_cast<unsigned char>(*runEnd) & 0x80)
                && !TerminalOutputPieces::wideCharacter(runEnd, end);
            laneAscii(p, runEnd - markMayFollow);
            if (runEnd - markMayFollow > p)
                graphic = drew = true, sequence = moved = false;
            p = runEnd - markMayFollow;
            if (markMayFollow)
                break;
            continue;
        }
        if (b >= 0x80) {
            char32_t c = TerminalOutputPieces::wideCharacter(p, end);
            if (!c || columns < 2 || (!lane.pendingWrap && lane.column + 2 > columns))
                break;
            // The wide characters that follow, as many as the row holds,
            // each decoded once and written together. One that a
            // non-wide character follows (a combining mark may) is left
            // to libvterm with it.
            const int column = lane.pendingWrap ? 0 : lane.column;
            const int room = std::min((columns - column) / 2, MaxWideRun);
            char32_t run[MaxWideRun];
            int count = 0;
            const char *q = p;
            for (;;) {
                const char *const after = q + 3;
                char32_t next = 0;
                if (after < end && (static_cast<unsigned char>(*after) & 0x80)) {
                    next = TerminalOutputPieces::wideCharacter(after, end);
                    if (!next)
                        break;
                }
                run[count++] = c;
                q = after;
                if (!next || count == room)
                    break;
                c = next;
            }
            if (count == 0)
                break;
            if (lane.pendingWrap) {
                laneLineFeed();
                lane.column = 0;
                lane.pendingWrap = false;
            }
            screen.write(lane.row, lane.column, run, count, 2);
            lane.column += 2 * (count - 1);
            laneDrew(run[count - 1], 2);
            graphic = drew = true;
            sequence = moved = false;
            p = q;
            continue;
        }
        if (b == '\r') {
            lane.column = 0, lane.pendingWrap = false;
        } else if (b == '\n' || b == '\v' || b == '\f') {
            laneLineFeed();
        } else if (b == '\b') {
            if (lane.column > 0)
                --lane.column;
            lane.pendingWrap = false;
        } else if (b == 0x07) {
            bellPending = true;
            graphic = false;
            sequence = true; // a mark after it still joins the glyph before
            ++p;
            continue;
        } else if (b == 0x1b) {
            const char *after = laneControlSequence(p, end);
            if (!after)
                break;
            graphic = false;
            sequence = true;
            moved |= p[1] == '[' && TermKitDetail::TerminalGrammar::endsPendingWrap(static_cast<unsigned char>(after[-1]));
            p = after;
            continue;
        } else {
            break;
        }
        graphic = sequence = false;
        ++p;
    }
    if (p != start) {
        lane.feedStart = false;
        scanner.setAfterGraphic(graphic);
        scanner.setAfterSequence(sequence);
        if (drew || moved)
            scanner.setWrapEnded(moved);
        lane.dirty = true;
        cursorRow = lane.row;
        cursorColumn = lane.column;
    }
    return p;
}

// A control sequence without leader or intermediates that the lane
// runs; returns its end, or null to leave it to libvterm.
const char *TerminalEmulator::Private::laneControlSequence(const char *p, const char *end)
{
    if (end - p < 3 || p[1] != '[')
        return nullptr;
    constexpr int MaxLaneArgs = TermKitDetail::TerminalGrammar::MaxParameters;
    int args[MaxLaneArgs];
    int count = 0;
    const char *q = p + 2;
    int value = -1;
    for (;; ++q) {
        if (q == end)
            return nullptr;
        const auto c = static_cast<unsigned char>(*q);
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > TermKitDetail::TerminalGrammar::MaxValue)
                return nullptr;
        } else if (c == ';') {
            if (count + 1 >= MaxLaneArgs)
                return nullptr;
            args[count++] = value;
            value = -1;
        } else if (TermKitDetail::TerminalGrammar::isFinal(c)) {
            break;
        } else {
            return nullptr; // sub-parameters, leaders, intermediates, controls
        }
    }
    if (value >= 0 || count > 0)
        args[count++] = value;
    const char final = *q;
    auto arg = [&](int i, int missing) { return i < count && args[i] >= 0 ? args[i] : missing; };
    auto steps = [&] { return std::max(arg(0, 1), 1); };
    switch (final) {
    case 'm':
        if (!laneAttributes(args, count))
            return nullptr;
        lane.penChanged = true;
        lane.dirty = true;
        break;
    case 'H':
    case 'f':
        lane.row = std::clamp(arg(0, 1) - 1, 0, rows - 1);
        lane.column = std::clamp(arg(1, 1) - 1, 0, columns - 1);
        lane.pendingWrap = false;
        break;
    case 'A': lane.row = std::clamp(lane.row - steps(), 0, rows - 1), lane.pendingWrap = false; break;
    case 'B': lane.row = std::clamp(lane.row + steps(), 0, rows - 1), lane.pendingWrap = false; break;
    case 'C': lane.column = std::clamp(lane.column + steps(), 0, columns - 1), lane.pendingWrap = false; break;
    case 'D': lane.column = std::clamp(lane.column - steps(), 0, columns - 1), lane.pendingWrap = false; break;
    case 'G': lane.column = std::clamp(arg(0, 1) - 1, 0, columns - 1), lane.pendingWrap = false; break;
    case 'd': lane.row = std::clamp(arg(0, 1) - 1, 0, rows - 1), lane.pendingWrap = false; break;
    case 'r': {
        // DECSTBM, as the kit takes it; libvterm is given it at the
        // next sync, and homes its cursor as the lane does here.
        const char *params = p + 2;
        if (q - params > MarginParameterBytes)
            return nullptr;
        const MarginsRequest request = marginsRequest(params, q);
        if (request.kind != MarginsRequest::Set)
            break; // ignored, as by xterm
        screen.setTopBottomMargins(request.top, request.bottom);
        lane.margins.assign(p, std::size_t(q + 1 - p));
        if (lane.row != 0 || lane.column != 0)
            lane.pendingWrap = false;
        lane.row = lane.column = 0;
        break;
    }
    case 'K': {
        if (mends.protectMode == ProtectMode::Iso)
            return nullptr;
        const int which = arg(0, 0);
        if (which > 2)
            return nullptr;
        const int from = which == 0 ? lane.column : 0;
        const int to = which == 1 ? lane.column + 1 : columns;
        if (to > from)
            screen.erase({lane.row, lane.row + 1, from, to}, false);
        break;
    }
    case 'J': {
        if (mends.protectMode == ProtectMode::Iso)
            return nullptr;
        const int which = arg(0, 0);
        if (which == 0) {
            if (columns > lane.column)
                screen.erase({lane.row, lane.row + 1, lane.column, columns}, false);
            if (rows > lane.row + 1)
                screen.erase({lane.row + 1, rows, 0, columns}, false);
        } else if (which == 1) {
            if (lane.row > 0)
                screen.erase({0, lane.row, 0, columns}, false);
            screen.erase({lane.row, lane.row + 1, 0, lane.column + 1}, false);
        } else if (which == 2) {
            screen.erase({0, rows, 0, columns}, false);
        } else {
            return nullptr;
        }
        break;
    }
    default:
        return nullptr;
    }
    return q + 1;
}

// SGR as libvterm reads it, with the kit's faint and conceal; false
// for anything less common, which libvterm then reads itself. The pen
// changes only when the whole sequence is understood.
bool TerminalEmulator::Private::laneAttributes(const int *args, int count)
{
    TerminalCell p = screen.pen;
    auto flag = [&](std::uint16_t bits, bool on) {
        p.attributes = on ? (p.attributes | bits) : (p.attributes & ~bits);
    };
    auto colour = [&](int i, TerminalColor &target) {
        if (i + 1 >= count)
            return -1;
        if (args[i + 1] == 5) {
            if (i + 2 >= count || args[i + 2] < 0 || args[i + 2] > 255)
                return -1;
            target = TerminalColor::indexed(args[i + 2]);
            return i + 2;
        }
        if (args[i + 1] == 2) {
            if (i + 4 >= count || args[i + 2] < 0 || args[i + 3] < 0 || args[i + 4] < 0 || args[i + 2] > 255
                || args[i + 3] > 255 || args[i + 4] > 255)
                return -1;
            target = TerminalColor::rgb(args[i + 2], args[i + 3], args[i + 4]);
            return i + 4;
        }
        return -1;
    };
    bool reset = count == 0;
    if (reset) {
        p = TerminalCell{};
        p.attributes = screen.pen.attributes & TerminalCell::Protected;
    }
    for (int i = 0; i < count; ++i) {
        const int a = args[i] < 0 ? 0 : args[i];
        switch (a) {
        case 0: {
            const std::uint16_t kept = p.attributes & TerminalCell::Protected;
            p = TerminalCell{};
            p.attributes = kept;
            reset = true;
            break;
        }
        case 1: flag(TerminalCell::Bold, true); break;
        case 2: flag(TerminalCell::Faint, true); break;
        case 3: flag(TerminalCell::Italic, true); break;
        case 4: flag(TerminalCell::Underline, true), flag(TerminalCell::DoubleUnderline, false); break;
        case 5: flag(TerminalCell::Blink, true); break;
        case 7: flag(TerminalCell::Inverse, true); break;
        case 8: flag(TerminalCell::Conceal, true); break;
        case 9: flag(TerminalCell::Strike, true); break;
        case 21: flag(TerminalCell::Underline | TerminalCell::DoubleUnderline, true); break;
        case 22: flag(TerminalCell::Bold | TerminalCell::Faint, false); break;
        case 23: flag(TerminalCell::Italic, false); break;
        case 24: flag(TerminalCell::Underline | TerminalCell::DoubleUnderline, false); break;
        case 25: flag(TerminalCell::Blink, false); break;
        case 27: flag(TerminalCell::Inverse, false); break;
        case 28: flag(TerminalCell::Conceal, false); break;
        case 29: flag(TerminalCell::Strike, false); break;
        case 39: p.foreground = TerminalColor::defaultColor(); break;
        case 49: p.background = TerminalColor::defaultColor(); break;
        case 38:
        case 48:
            i = colour(i, a == 38 ? p.foreground : p.background);
            if (i < 0)
                return false;
            break;
        default:
            if (a >= 30 && a <= 37)
                p.foreground = TerminalColor::indexed(a - 30);
            else if (a >= 40 && a <= 47)
                p.background = TerminalColor::indexed(a - 40);
            else if (a >= 90 && a <= 97)
                p.foreground = TerminalColor::indexed(a - 90 + 8);
            else if (a >= 100 && a <= 107)
                p.background = TerminalColor::indexed(a - 100 + 8);
            else
                return false;
            break;
        }
    }
    screen.pen = p;
    lane.penReset |= reset;
    return true;
}

// SGR that takes libvterm's pen from what it was to the kit's: only
// what changed, so that what libvterm alone keeps (the font) stays,
// unless a reset came on the way.
QByteArray TerminalEmulator::Private::penChange(const TerminalCell &from, const TerminalCell &to, bool reset)
{
    QByteArray sgr;
    auto add = [&](const QByteArray &parameters) { sgr += "\x1b[" + parameters + 'm'; };
    if (reset)
        add("10");
    const std::pair<std::uint16_t, const char *> flags[] = {
        {TerminalCell::Bold, "1\0" "22"}, {TerminalCell::Italic, "3\0" "23"}, {TerminalCell::Blink, "5\0" "25"},
        {TerminalCell::Inverse, "7\0" "27"}, {TerminalCell::Strike, "9\0" "29"}, {TerminalCell::Conceal, "8\0" "28"},
    };
    for (const auto &[flag, codes] : flags)
        if ((from.attributes ^ to.attributes) & flag)
            add((to.attributes & flag) ? codes : codes + std::strlen(codes) + 1);
    auto underline = [](const TerminalCell &c) {
        return c.has(TerminalCell::DoubleUnderline) ? 2 : c.has(TerminalCell::Underline) ? 1 : 0;
    };
    if (underline(from) != underline(to))
        add(underline(to) == 2 ? "21" : underline(to) == 1 ? "4" : "24");
    if (from.foreground != to.foreground)
        add(colourParameters(to.foreground, 38));
    if (from.background != to.background)
        add(colourParameters(to.background, 48));
    return sgr;
}

std::size_t TerminalEmulator::Private::appendPosition(char *out, int row, int column)
{
    const int n = std::snprintf(out, 32, "\x1b[%d;%dH", row + 1, column + 1);
    return std::size_t(n);
}

// libvterm takes up where the lane left off: the same pen, the last
// glyph (for a repeat, a combining mark or the wrap after it) and the
// cursor.
void TerminalEmulator::Private::syncLibvterm()
{
    if (!lane.dirty)
        return;
    lane.dirty = false;
    if (!lane.margins.empty()) {
        vterm_input_write(vt, lane.margins.data(), lane.margins.size());
        lane.margins.clear();
    }
    if (lane.penChanged) {
        lane.penChanged = false;
        const QByteArray sgr = penChange(lane.startPen, screen.pen, std::exchange(lane.penReset, false));
        const TerminalCell kept = screen.pen;
        vterm_input_write(vt, sgr.constData(), std::size_t(sgr.size()));
        screen.pen = kept; // the same, but for what libvterm does not tell
    }
    char bytes[48];
    if (lane.drew) {
        lane.drew = false;
        std::size_t n = appendPosition(bytes, lane.lastRow, lane.lastColumn);
        char32_t c = lane.last;
        if (c < 0x80) {
            bytes[n++] = char(c);
        } else {
            bytes[n++] = char(0xe0 | (c >> 12));
            bytes[n++] = char(0x80 | ((c >> 6) & 0x3f));
            bytes[n++] = char(0x80 | (c & 0x3f));
        }
        lane.replaying = true;
        vterm_input_write(vt, bytes, n);
        lane.replaying = false;
    }
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    if (pos.row != lane.row || pos.col != lane.column || (lane.pendingWrapMaybe && !lane.pendingWrap)) {
        std::size_t n = 0;
        if (pos.row == lane.row && pos.col == lane.column) // away and back: no wrap pending
            n = appendPosition(bytes, lane.row == 0 ? 1 : 0, 0);
        n += appendPosition(bytes + n, lane.row, lane.column);
        vterm_input_write(vt, bytes, n);
    }
    cursorRow = lane.row;
    cursorColumn = lane.column;
}

// Plain text is drawn here, a row at a time, and libvterm is only told
// where its cursor went: its parser would take each character through
// its decoder and a callback. The first character goes to libvterm,
// which wraps the line if it must and shows where the text starts; the
// last one goes too, so that a repeat or a combining mark after the
// text finds the glyph libvterm remembers. Only characters whose width
// is beyond doubt are drawn here: printable ASCII and the common wide
// CJK blocks, complete in this write.
const char *TerminalEmulator::Private::plainText(const char *from, const char *to)
{
    if (mends.insertMode || screen.leftRightMarginMode() || mends.charsets.designation[mends.charsets.left] != 'B')
        return from;
    const int firstLength = TermKitDetail::TerminalGrammar::utf8Length(static_cast<unsigned char>(*from));
    if (to - from <= firstLength)
        return from;
    // An unfinished first character would be held back on its way to
    // libvterm, and shown after the text drawn here.
    for (int i = 1; i < firstLength; ++i)
        if ((static_cast<unsigned char>(from[i]) & 0xc0) != 0x80)
            return from;
    // A combining mark after it must reach libvterm in the same write.
    {
        char32_t second;
        int secondWidth;
        if (!simpleCharacter(from + firstLength, to, second, secondWidth))
            return from;
    }
    const quint64 before = mends.glyphCount;
    feedTo(from + firstLength);
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    // The glyph moved the cursor on: no wrap is pending.
    if (mends.glyphCount != before + 1 || pos.row != mends.lastGlyph.row || pos.col <= mends.lastGlyph.col
        || unsigned(pos.row) >= unsigned(rows) || pos.col >= columns - 1)
        return from + firstLength;
    if (screen.lineAttribute(pos.row) != TerminalLineAttribute::Normal)
        return from + firstLength;
    // Up to the last column but one. A character is drawn here only
    // when the one after it is of the same kind: the last before
    // anything else is libvterm's. Runs of one width go to the screen.
    const char *drawnTo = from + firstLength;
    int column = pos.col;
    char32_t c;
    int width;
    const char *next = simpleCharacter(drawnTo, to, c, width);
    char32_t run[64];
    int runLength = 0;
    int runWidth = 1;
    int runColumn = column;
    auto writeRun = [&] {
        screen.write(pos.row, runColumn, run, runLength, runWidth);
        runLength = 0;
        runColumn = column;
    };
    while (next && next < to) {
        char32_t following;
        int followingWidth;
        const char *after = simpleCharacter(next, to, following, followingWidth);
        if (!after || column + width > columns - 1)
            break;
        if (runLength == int(std::size(run)) || (runLength > 0 && width != runWidth))
            writeRun();
        run[runLength++] = c;
        runWidth = width;
        column += width;
        drawnTo = next;
        next = after;
        c = following;
        width = followingWidth;
    }
    if (runLength > 0)
        writeRun();
    if (column == pos.col)
        return from + firstLength;
    scanner.skipTo(drawnTo);
    // CUF: the cursor goes on by the columns drawn.
    char digits[12];
    char *d = std::end(digits);
    for (int moved = column - pos.col; moved > 0; moved /= 10)
        *--d = char('0' + moved % 10);
    char forward[16] = {'\x1b', '['};
    std::size_t n = 2;
    while (d != std::end(digits))
        forward[n++] = *d++;
    forward[n++] = 'C';
    toLibvterm(forward, n);
    return drawnTo;
}

// The character at p when it is one whose width libvterm agrees on,
// and the end of its bytes; null for any other.
const char *TerminalEmulator::Private::simpleCharacter(const char *p, const char *end, char32_t &c, int &width)
{
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x20 && b < 0x7f) {
        c = b;
        width = 1;
        return p + 1;
    }
    c = TerminalOutputPieces::wideCharacter(p, end);
    if (!c)
        return nullptr;
    width = 2;
    return p + 3;
}
