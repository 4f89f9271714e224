#include "TerminalEmulator.h"

#include "TerminalInputScanner.h"
#include "TerminalOutputPieces.h"
#include "TerminalScrollback.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <utility>

extern "C" {
#include <vterm.h>
}


namespace {

constexpr int MaxTitleLength = 4096;
constexpr std::uint16_t LayoutAttributes =
    TerminalCell::Wide | TerminalCell::WideContinuation | TerminalCell::Combining;

TerminalColor fromVTerm(const VTermColor &c)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
        return TerminalColor::defaultColor();
    if (VTERM_COLOR_IS_INDEXED(&c))
        return TerminalColor::indexed(c.indexed.idx);
    return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

VTermModifier toVTerm(Qt::KeyboardModifiers m)
{
    int mod = VTERM_MOD_NONE;
    if (m & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (m & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (m & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return VTermModifier(mod);
}

// Text that came from the child and is shown to the user or handed on.
QString stripControls(const QString &text)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), MaxTitleLength));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (ch.category() == QChar::Other_Control)
            continue;
        // Direction overrides could make a title read differently than it is.
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        out.append(ch);
        if (out.size() >= MaxTitleLength)
            break;
    }
    return out;
}

} // namespace

struct TerminalEmulator::Private final : TerminalInputScanner::Handler {
    struct Buffer {
        std::vector<TerminalLine> lines;
        int top = 0;

        int size() const { return int(lines.size()); }
        TerminalLine &at(int row)
        {
            int i = top + row;
            if (i >= int(lines.size()))
                i -= int(lines.size());
            return lines[i];
        }
        const TerminalLine &at(int row) const { return const_cast<Buffer *>(this)->at(row); }
        // Puts the rows in order, top first.
        void linearize()
        {
            std::rotate(lines.begin(), lines.begin() + top, lines.end());
            top = 0;
        }
    };

    TerminalEmulator *q;
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    int rows;
    int columns;
    Buffer main;
    Buffer alternate;
    bool altActive = false;
    TerminalScrollback history{HistoryLimit};

    TerminalCell pen;
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorVisible = true;
    bool cursorBlink = true;
    TerminalCursorShape cursorShape = TerminalCursorShape::Block;
    TerminalCursorShape defaultShape = TerminalCursorShape::Block;
    bool defaultBlink = true;
    bool reverseVideo = false;
    TerminalMouseMode mouseMode = TerminalMouseMode::None;
    QString title;

    // Collected during a feed, reported after libvterm returns.
    QByteArray pendingOutput;
    bool titlePending = false;
    bool altPending = false;
    bool bellPending = false;
    QStringList directoriesPending;

    // --- libvterm state callbacks

    static Private *self(void *user) { return static_cast<Private *>(user); }

    // The row last written to: most glyphs land on the same row as the one
    // before. Forgotten whenever rows move between positions.
    int cachedRow = -1;
    TerminalLine *cachedLine = nullptr;

    TerminalLine &rowLine(int row)
    {
        if (row != cachedRow) {
            cachedLine = &current().at(row);
            cachedRow = row;
        }
        return *cachedLine;
    }
    void forgetRow() { cachedRow = -1; }

    static int onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        Private *d = self(user);
        d->repeatable = info->width > 0; // what libvterm's repeat steps by
        ++d->glyphCount;
        d->lastGlyph = pos;
        // libvterm keeps a wrap pending after a glyph at the edge, and
        // says nothing of it: the kit follows it from here.
        d->phantomUnknown = false;
        d->phantomMaybe = pos.col + info->width >= (d->hasSpecialLines || d->specialLinesDirty ? d->columns / 2 : d->columns);
        if (d->replaying)
            return 1; // the kit drew this glyph already
        d->putGlyph(info->chars, info->width, pos.row, pos.col);
        return 1;
    }

    void putGlyph(const std::uint32_t *chars, int width, int row, int col)
    {
        if (unsigned(row) >= unsigned(rows) || unsigned(col) >= unsigned(columns))
            return;
        TerminalLine &l = rowLine(row);
        TerminalCell &c = l.cells[col];
        if (width == 1 && !chars[1] && !(c.attributes & LayoutAttributes)) [[likely]] {
            c = pen;
            c.character = chars[0];
            if (col >= l.used)
                l.used = col + 1;
            return;
        }
        if (width == 2 && !chars[1] && col + 1 < columns && !(c.attributes & LayoutAttributes)
            && !((&c)[1].attributes & LayoutAttributes)) {
            c = pen;
            c.character = chars[0];
            c.attributes |= TerminalCell::Wide;
            TerminalCell &next = (&c)[1];
            next = pen;
            next.character = 0;
            next.attributes |= TerminalCell::WideContinuation;
            if (col + 1 >= l.used)
                l.used = col + 2;
            return;
        }
        putGlyphSlowly(chars, width, VTermPos{row, col}, l);
    }

    [[gnu::noinline]] void putGlyphSlowly(const std::uint32_t *chars, int width, VTermPos pos, TerminalLine &l)
    {
        Private *d = this;
        TerminalCell *cells = l.cells.data();
        TerminalCell &c = cells[pos.col];
        l.used = std::min<int>(d->columns, std::max(l.used, pos.col + 2));
        if ((c.attributes & LayoutAttributes) != 0) {
            if ((c.attributes & TerminalCell::WideContinuation) && pos.col > 0)
                cells[pos.col - 1] = d->blank();
            if ((c.attributes & TerminalCell::Wide) && pos.col + 1 < d->columns)
                cells[pos.col + 1] = d->blank();
            if (c.attributes & TerminalCell::Combining)
                std::erase_if(l.marks, [&](const auto &m) { return m.first == pos.col; });
        }
        c = d->pen;
        c.character = chars[0];
        if (chars[0] && chars[1]) {
            std::u32string marks;
            for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i)
                marks.push_back(chars[i]);
            l.marks.emplace_back(pos.col, std::move(marks));
            c.attributes |= TerminalCell::Combining;
        }
        if (width == 2 && pos.col + 1 < d->columns) {
            c.attributes |= TerminalCell::Wide;
            TerminalCell &next = cells[pos.col + 1];
            if ((next.attributes & TerminalCell::Wide) && pos.col + 2 < d->columns)
                cells[pos.col + 2] = d->blank();
            if (next.attributes & TerminalCell::Combining)
                std::erase_if(l.marks, [&](const auto &m) { return m.first == pos.col + 1; });
            next = d->pen;
            next.character = 0;
            next.attributes = d->pen.attributes | TerminalCell::WideContinuation;
        }
    }

    static int onMoveCursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        Private *d = self(user);
        // Moved away from the last glyph: no wrap is pending.
        if (pos.row != d->lastGlyph.row || pos.col != d->lastGlyph.col)
            d->phantomMaybe = false;
        d->cursorRow = pos.row;
        d->cursorColumn = pos.col;
        d->cursorVisible = visible;
        return 1;
    }

    static int onScrollRect(VTermRect rect, int downward, int rightward, void *user)
    {
        Private *d = self(user);
        ++d->scrollRects;
        if (d->hasSpecialLines)
            d->specialLinesDirty = true;
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != d->columns)
            return 0; // libvterm falls back to moverect and erase
        d->forgetRow();
        Buffer &b = d->current();
        const int height = rect.end_row - rect.start_row;
        const TerminalCell fill = d->blank();
        // libvterm moves the double-width marks with the lines, and the
        // rows that come in keep the mark of the row that was there
        // before: their text wraps at that width, so they are shown so.
        if (downward > 0) {
            const int n = std::min(downward, height);
            const bool toHistory = !d->altActive && rect.start_row == 0;
            if (rect.start_row == 0 && rect.end_row == d->rows) {
                // The whole screen: the ring turns, nothing else moves.
                for (int i = 0; i < n; ++i) {
                    if (toHistory)
                        d->history.push(b.at(0));
                    const TerminalLineAttribute kept = b.at(d->rows - 1).attribute;
                    if (++b.top == b.size())
                        b.top = 0;
                    d->clearLine(b.at(d->rows - 1), 0, d->columns, fill);
                    b.at(d->rows - 1).attribute = kept;
                }
                return 1;
            }
            if (toHistory)
                for (int i = 0; i < n; ++i)
                    d->history.push(b.at(i));
            TerminalLineAttribute kept[64];
            const int keptCount = std::min(n, 64);
            for (int i = 0; i < keptCount; ++i)
                kept[i] = b.at(rect.end_row - keptCount + i).attribute;
            for (int r = rect.start_row; r < rect.end_row - n; ++r)
                std::swap(b.at(r), b.at(r + n));
            for (int r = rect.end_row - n; r < rect.end_row; ++r)
                d->clearLine(b.at(r), 0, d->columns, fill), b.at(r).attribute = TerminalLineAttribute::Normal;
            for (int i = 0; i < keptCount; ++i)
                b.at(rect.end_row - keptCount + i).attribute = kept[i];
        } else if (downward < 0) {
            const int n = std::min(-downward, height);
            TerminalLineAttribute kept[64];
            const int keptCount = std::min(n, 64);
            for (int i = 0; i < keptCount; ++i)
                kept[i] = b.at(rect.start_row + i).attribute;
            for (int r = rect.end_row - 1; r >= rect.start_row + n; --r)
                std::swap(b.at(r), b.at(r - n));
            for (int r = rect.start_row; r < rect.start_row + n; ++r)
                d->clearLine(b.at(r), 0, d->columns, fill), b.at(r).attribute = TerminalLineAttribute::Normal;
            for (int i = 0; i < keptCount; ++i)
                b.at(rect.start_row + i).attribute = kept[i];
        }
        return 1;
    }

    static int onMoveRect(VTermRect dest, VTermRect src, void *user)
    {
        Private *d = self(user);
        if (d->hasSpecialLines)
            d->specialLinesDirty = true;
        Buffer &b = d->current();
        const int height = src.end_row - src.start_row;
        const int width = src.end_col - src.start_col;
        auto copyRow = [&](int from, int to) {
            TerminalLine &s = b.at(src.start_row + from);
            TerminalLine &t = b.at(dest.start_row + to);
            std::vector<TerminalCell> tmp(s.cells.begin() + src.start_col, s.cells.begin() + src.end_col);
            std::vector<std::pair<int, std::u32string>> moved;
            for (const auto &m : s.marks)
                if (m.first >= src.start_col && m.first < src.end_col)
                    moved.emplace_back(m.first - src.start_col + dest.start_col, m.second);
            std::erase_if(t.marks, [&](const auto &m) { return m.first >= dest.start_col && m.first < dest.start_col + width; });
            std::copy(tmp.begin(), tmp.end(), t.cells.begin() + dest.start_col);
            t.used = std::max(t.used, dest.start_col + width);
            t.marks.insert(t.marks.end(), moved.begin(), moved.end());
        };
        if (dest.start_row <= src.start_row) {
            for (int r = 0; r < height; ++r)
                copyRow(r, r);
        } else {
            for (int r = height - 1; r >= 0; --r)
                copyRow(r, r);
        }
        return 1;
    }

    static int onErase(VTermRect rect, int selective, void *user)
    {
        Private *d = self(user);
        Buffer &b = d->current();
        const TerminalCell fill = d->blank();
        if (selective || d->isoErase) {
            d->eraseUnprotected(rect, fill);
            return 1;
        }
        for (int r = rect.start_row; r < rect.end_row; ++r) {
            TerminalLine &l = b.at(r);
            int from = std::clamp(rect.start_col, 0, d->columns);
            int to = std::clamp(rect.end_col, from, d->columns);
            // Never leave half of a wide character behind.
            if (from > 0 && from < d->columns && (l.cells[from].attributes & TerminalCell::WideContinuation))
                --from;
            if (to < d->columns && (l.cells[to].attributes & TerminalCell::WideContinuation))
                ++to;
            d->clearLine(l, from, to, fill);
        }
        return 1;
    }

    static int onInitPen(void *user)
    {
        // Protection is not part of SGR: a reset of the pen keeps it.
        TerminalCell &pen = self(user)->pen;
        const std::uint16_t kept = pen.attributes & TerminalCell::Protected;
        pen = TerminalCell{};
        pen.attributes = kept;
        return 1;
    }

    static int onSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
    {
        TerminalCell &pen = self(user)->pen;
        auto flag = [&](std::uint16_t bit, bool on) {
            pen.attributes = on ? (pen.attributes | bit) : (pen.attributes & ~bit);
        };
        switch (attr) {
        case VTERM_ATTR_BOLD: flag(TerminalCell::Bold, val->boolean); break;
        case VTERM_ATTR_ITALIC: flag(TerminalCell::Italic, val->boolean); break;
        case VTERM_ATTR_BLINK: flag(TerminalCell::Blink, val->boolean); break;
        case VTERM_ATTR_REVERSE: flag(TerminalCell::Inverse, val->boolean); break;
        case VTERM_ATTR_STRIKE: flag(TerminalCell::Strike, val->boolean); break;
        case VTERM_ATTR_UNDERLINE:
            flag(TerminalCell::Underline, val->number != 0);
            flag(TerminalCell::DoubleUnderline, val->number == 2);
            break;
        case VTERM_ATTR_FOREGROUND: pen.foreground = fromVTerm(val->color); break;
        case VTERM_ATTR_BACKGROUND: pen.background = fromVTerm(val->color); break;
        default: break;
        }
        return 1;
    }

    static int onSetTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        Private *d = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: d->cursorVisible = val->boolean; break;
        case VTERM_PROP_CURSORBLINK: d->cursorBlink = val->boolean; break;
        case VTERM_PROP_CURSORSHAPE:
            d->cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? TerminalCursorShape::Underline
                : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT             ? TerminalCursorShape::Bar
                                                                             : TerminalCursorShape::Block;
            break;
        case VTERM_PROP_REVERSE: d->reverseVideo = val->boolean; break;
        case VTERM_PROP_MOUSE:
            d->mouseMode = val->number == VTERM_PROP_MOUSE_CLICK ? TerminalMouseMode::Click
                : val->number == VTERM_PROP_MOUSE_DRAG          ? TerminalMouseMode::Drag
                : val->number == VTERM_PROP_MOUSE_MOVE          ? TerminalMouseMode::Move
                                                                : TerminalMouseMode::None;
            break;
        case VTERM_PROP_ALTSCREEN:
            if (bool(val->boolean) != d->altActive) {
                // libvterm keeps one set of double-width marks for both
                // screens: the ones it has are the other screen's.
                d->staleMarks.clear();
                for (int r = 0; r < d->rows; ++r)
                    d->staleMarks.push_back(d->current().at(r).attribute);
                d->altActive = val->boolean;
                d->forgetRow();
                d->markSpecialLines();
                if (d->altActive && !d->keepAlternate)
                    d->resetBuffer(d->alternate, d->rows, d->columns);
                d->altPending = true;
            }
            break;
        case VTERM_PROP_TITLE: {
            const QString t = stripControls(QString::fromUtf8(val->string ? val->string : ""));
            if (t != d->title) {
                d->title = t;
                d->titlePending = true;
            }
            break;
        }
        default: break;
        }
        return 1;
    }

    static int onBell(void *user)
    {
        self(user)->bellPending = true;
        return 1;
    }

    static int onResize(int newRows, int newColumns, VTermPos *delta, void *user)
    {
        Private *d = self(user);
        const int shift = d->resizeBuffer(d->main, newRows, newColumns, !d->altActive ? d->cursorRow : d->rows - 1, true);
        const int altShift = d->resizeBuffer(d->alternate, newRows, newColumns, d->altActive ? d->cursorRow : 0, false);
        delta->row = d->altActive ? altShift : shift;
        d->rows = newRows;
        d->columns = newColumns;
        return 1;
    }

    // DECDWL and DECDHL: libvterm keeps the cursor and wrapping at half the
    // columns; the view draws the line at twice the size.
    static int onSetLineInfo(int row, const VTermLineInfo *info, const VTermLineInfo *, void *user)
    {
        Private *d = self(user);
        d->markSpecialLines();
        if (unsigned(row) >= unsigned(d->rows))
            return 1;
        d->current().at(row).attribute = !info->doublewidth ? TerminalLineAttribute::Normal
            : info->doubleheight == 1                       ? TerminalLineAttribute::DoubleHeightTop
            : info->doubleheight == 2                       ? TerminalLineAttribute::DoubleHeightBottom
                                                            : TerminalLineAttribute::DoubleWidth;
        return 1;
    }

    static int onOsc(const char *command, size_t length, void *user)
    {
        Private *d = self(user);
        const QByteArray text(command, qsizetype(length));
        // OSC 7: the shell's current directory. Everything else (the
        // clipboard of OSC 52 above all) is ignored.
        if (text.startsWith("7;"))
            d->directoriesPending.append(stripControls(QString::fromUtf8(text.mid(2))));
        return 1;
    }

    static void onOutput(const char *bytes, size_t length, void *user)
    {
        self(user)->pendingOutput.append(bytes, qsizetype(length));
    }

    // Returns how far the cursor's content moved down (negative: up).
    int resizeBuffer(Buffer &b, int newRows, int newColumns, int cursor, bool withHistory)
    {
        forgetRow();
        markSpecialLines();
        b.linearize();
        int shift = 0;
        const int oldRows = b.size();
        if (newRows < oldRows) {
            int excess = oldRows - newRows;
            while (excess > 0 && int(b.lines.size()) > cursor + 1
                   && std::all_of(b.lines.back().cells.begin(), b.lines.back().cells.end(), isBlankCell)) {
                b.lines.pop_back();
                --excess;
            }
            if (excess > 0) {
                if (withHistory)
                    for (int i = 0; i < excess; ++i)
                        history.push(b.lines[i]);
                b.lines.erase(b.lines.begin(), b.lines.begin() + excess);
                shift = -excess;
            }
        } else if (newRows > oldRows) {
            const int add = newRows - oldRows;
            int blankBelow = 0;
            for (int r = oldRows - 1; r > cursor && std::all_of(b.lines[r].cells.begin(), b.lines[r].cells.end(), isBlankCell); --r)
                ++blankBelow;
            int pull = 0;
            if (withHistory && blankBelow == 0)
                pull = std::min<int>(add, history.size());
            std::vector<TerminalLine> pulled(pull);
            for (int i = pull - 1; i >= 0; --i)
                pulled[i] = history.takeNewest(newColumns);
            b.lines.insert(b.lines.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
            shift = pull;
            while (b.size() < newRows)
                b.lines.push_back(TerminalLine{std::vector<TerminalCell>(newColumns), {}});
        }
        for (TerminalLine &l : b.lines) {
            if (int(l.cells.size()) != newColumns) {
                l.cells.resize(newColumns);
                l.used = std::min(l.used, newColumns);
                if (newColumns > 0 && (l.cells[newColumns - 1].attributes & TerminalCell::Wide))
                    l.cells[newColumns - 1] = TerminalCell{};
                std::erase_if(l.marks, [&](const auto &m) { return m.first >= newColumns; });
            }
        }
        return shift;
    }

    void flush()
    {
        if (altPending) {
            altPending = false;
            Q_EMIT q->alternateScreenChanged(altActive);
        }
        if (titlePending) {
            titlePending = false;
            Q_EMIT q->titleChanged(title);
        }
        if (!directoriesPending.isEmpty()) {
            const QStringList dirs = std::exchange(directoriesPending, {});
            for (const QString &dir : dirs)
                Q_EMIT q->directoryChanged(dir);
        }
        if (bellPending) {
            bellPending = false;
            Q_EMIT q->bell();
        }
        if (!pendingOutput.isEmpty())
            Q_EMIT q->bytesToSend(std::exchange(pendingOutput, {}));
        if (std::exchange(echoed, false))
            Q_EMIT q->changed();
    }

    void applyCursorStyle()
    {
        VTermValue shape;
        shape.number = defaultShape == TerminalCursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
            : defaultShape == TerminalCursorShape::Bar               ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                                     : VTERM_PROP_CURSORSHAPE_BLOCK;
        vterm_state_set_termprop(state, VTERM_PROP_CURSORSHAPE, &shape);
        VTermValue blink;
        blink.boolean = defaultBlink;
        vterm_state_set_termprop(state, VTERM_PROP_CURSORBLINK, &blink);
    }

    static const VTermStateCallbacks &stateCallbacks()
    {
        static const VTermStateCallbacks callbacks = {
            &onPutGlyph, &onMoveCursor, &onScrollRect, &onMoveRect, &onErase, &onInitPen,
            &onSetPenAttr, &onSetTermProp, &onBell, &onResize, &onSetLineInfo,
        };
        return callbacks;
    }

    static const VTermParserCallbacks &fallbackCallbacks()
    {
        static const VTermParserCallbacks callbacks = {nullptr, nullptr, nullptr, nullptr, &onOsc, nullptr, nullptr};
        return callbacks;
    }

    // --- sequences mended around libvterm's state layer
    //
    // The input is scanned for the few sequences libvterm 0.1.4 gets wrong
    // against xterm. Everything else goes to libvterm in as few writes as
    // possible; a sequence of interest splits the write where the kit must
    // act before or after it, or is answered in its place. A sequence cut
    // by the end of a chunk is held back and scanned whole with the next.

    struct Charsets {
        std::array<char, 4> designation{'B', 'B', 'B', 'B'}; // G0..G3: 'B' ASCII, '0' line drawing, 'A' UK
        std::uint8_t left = 0;                                // the set shifted into GL
        std::uint8_t right = 1;                               // ... and GR
        friend bool operator==(const Charsets &, const Charsets &) = default;
    };
    // An internal mark for Latin-1 as a 96-character set (ESC - A and so on),
    // which libvterm does not know: it is told ASCII, and the kit turns the
    // bytes into Latin-1 before it sees them.
    static constexpr char Latin1Set = 'a';
    // What DECSC keeps, as xterm does: one for each screen.
    struct SavedCursor {
        bool valid = false;
        int row = 0;
        int column = 0;
        TerminalCell pen;
        Charsets charsets;
        bool originMode = false;
    };
    enum class ProtectMode : std::uint8_t { Off, Dec, Iso };
    using Sequence = TerminalInputScanner::Sequence;
    // The finals of control sequences the kit acts on, as bits from 0x40:
    // 'L' 'M' 'c' 'h' 'l' 'm' 'n' 'p' 'r' 's' 'u'; 'J' 'K' only after SPA.
    static constexpr quint64 InterestingFinals = (1ull << ('L' - 0x40)) | (1ull << ('M' - 0x40))
        | (1ull << ('c' - 0x40)) | (1ull << ('h' - 0x40)) | (1ull << ('l' - 0x40)) | (1ull << ('m' - 0x40))
        | (1ull << ('n' - 0x40)) | (1ull << ('p' - 0x40)) | (1ull << ('r' - 0x40)) | (1ull << ('s' - 0x40))
        | (1ull << ('u' - 0x40));
    static constexpr quint64 EraseFinals = (1ull << ('J' - 0x40)) | (1ull << ('K' - 0x40));
    char oscTerminator = 0x07; // of the colour query being answered

    Charsets charsets;
    std::array<SavedCursor, 2> saved; // main, alternate
    bool lineDrawing = false; // GL holds DEC line drawing, whose 0x5F is a blank
    bool latin1 = false;      // GL holds Latin-1
    bool slowGround = false;  // text must be looked at byte by byte
    std::uint8_t singleShift = 0; // SS2 or SS3 pending for a Latin-1 set
    ProtectMode protectMode = ProtectMode::Off;
    bool isoErase = false;  // an ED or EL after SPA is being run
    bool keepAlternate = false; // mode 47 shows the alternate screen as it was
    bool localEcho = false; // SRM reset
    TerminalColorScheme colours = TerminalColorScheme::standard();
    bool originMode = false;
    bool leftRightMargins = false;
    // The parameters of the last DECSTBM, read only when a report needs the
    // top margin: margins are set far more often than asked for.
    std::array<char, 16> marginParameters{};
    int marginParameterCount = 0;
    int marginLeft = 0;
    int marginRight = 0;
    bool eightBitControls = false;
    quint64 scrollRects = 0; // counts libvterm's scroll requests

    TerminalInputScanner scanner{*this};
    Sequence seq; // the one being acted on
    bool repeatable = false; // the last glyph has a width CSI b can step by
    quint64 glyphCount = 0;  // glyphs libvterm has put
    VTermPos lastGlyph{};    // ... and where the last one went
    bool insertMode = false; // IRM

    // --- the direct lane
    //
    // Most output is text, line ends, SGR, cursor moves and erases. While
    // nothing unusual is in force (no insert mode, margins, origin mode,
    // other character sets or double-width lines, autowrap on) the kit runs
    // those itself, a byte at a time straight into the cells, as libvterm
    // would. Anything else stops the lane at that sequence or character:
    // libvterm is brought up to date (the pen, the last glyph, the cursor
    // and a pending wrap) and the scanner takes that one piece, after which
    // the lane goes on. libvterm is in step again after every write.
    struct Lane {
        int row = 0;
        int column = 0;
        bool wrap = false;        // a glyph at the edge waits for the next one to wrap
        bool dirty = false;       // libvterm is behind the lane
        bool drew = false;        // ... and must be shown the last glyph
        bool penChanged = false;  // ... and the pen
        bool penReset = false;    // ... which was reset on the way
        TerminalCell startPen;    // the pen libvterm has
        std::uint32_t last = 0;
        int lastWidth = 1;
        int lastRow = 0;
        int lastColumn = 0;
        int top = 0;
        int bottom = 0;
        std::string margins; // the last DECSTBM, for libvterm
    };
    enum class LaneState { Ready, Waiting, Modal };

    Lane lane;
    bool laneEnabled = true;
    bool replaying = false;      // libvterm is shown glyphs the lane drew
    bool phantomMaybe = false;   // libvterm may have a wrap pending
    bool phantomUnknown = false; // not known since a resize
    bool autowrap = true;
    bool newlineMode = false;    // LNM
    bool pendingSingleShift = false; // SS2 or SS3 for libvterm's next glyph
    bool hasSpecialLines = false;    // double-width or double-height lines on the screen
    std::vector<TerminalLineAttribute> staleMarks; // libvterm's, by row, when they are not the screen's
    bool specialLinesDirty = false;

    void markSpecialLines()
    {
        specialLinesDirty = true;
    }

    LaneState laneState()
    {
        if (!laneEnabled || !scanner.idle() || insertMode || leftRightMargins || originMode || !autowrap || newlineMode
            || singleShift || charsets.designation[charsets.left] != 'B')
            return LaneState::Modal;
        if (specialLinesDirty) {
            const Buffer &b = current();
            hasSpecialLines = std::any_of(b.lines.begin(), b.lines.end(),
                                          [](const TerminalLine &l) { return l.attribute != TerminalLineAttribute::Normal; });
            specialLinesDirty = false;
        }
        if (hasSpecialLines)
            return LaneState::Modal;
        if (phantomMaybe || phantomUnknown || pendingSingleShift)
            return LaneState::Waiting;
        return LaneState::Ready;
    }

    void input(const char *data, std::size_t length)
    {
        const char *p = data;
        const char *const end = data + length;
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
                pendingSingleShift = true;
            else if (first >= 0x20 && first != 0x7f)
                pendingSingleShift = false;
            if (TerminalOutputPieces::endsPendingWrap(p, piece))
                phantomMaybe = false;
            p = piece;
        }
        syncLibvterm();
    }

    void laneLineFeed()
    {
        if (lane.row == lane.bottom - 1) {
            onScrollRect(VTermRect{lane.top, lane.bottom, 0, columns}, 1, 0, this);
        } else if (lane.row < rows - 1) {
            ++lane.row;
            lane.wrap = false;
        }
    }

    void laneDrew(std::uint32_t c, int width)
    {
        lane.last = c;
        lane.lastWidth = width;
        lane.lastRow = lane.row;
        lane.lastColumn = lane.column;
        lane.drew = true;
        if (lane.column + width >= columns)
            lane.wrap = true;
        else
            lane.column += width;
    }

    // Printable ASCII into the cells, wrapping as libvterm does.
    void laneAscii(const char *from, const char *to)
    {
        while (from < to) {
            if (lane.wrap) {
                laneLineFeed();
                lane.column = 0;
                lane.wrap = false;
            }
            TerminalLine &l = rowLine(lane.row);
            const int n = int(std::min<std::ptrdiff_t>(to - from, columns - lane.column));
            TerminalCell *cells = l.cells.data() + lane.column;
            std::uint16_t layout = 0;
            for (int i = 0; i < n; ++i)
                layout |= cells[i].attributes;
            if (layout & LayoutAttributes) [[unlikely]] {
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t glyph[2] = {static_cast<unsigned char>(from[i]), 0};
                    putGlyph(glyph, 1, lane.row, lane.column + i);
                }
            } else {
                const TerminalCell p = pen;
                for (int i = 0; i < n; ++i) {
                    cells[i] = p;
                    cells[i].character = static_cast<unsigned char>(from[i]);
                }
                l.used = std::max(l.used, lane.column + n);
            }
            from += n;
            lane.column += n - 1;
            laneDrew(static_cast<unsigned char>(from[-1]), 1);
        }
    }

    // Runs what it can from p on; returns where it stopped.
    const char *runLane(const char *p, const char *const end)
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        lane.row = std::clamp(pos.row, 0, rows - 1);
        lane.column = std::clamp(pos.col, 0, columns - 1);
        lane.wrap = false;
        lane.startPen = pen;
        std::tie(lane.top, lane.bottom) = verticalMargins();
        const char *const start = p;
        while (p < end) {
            const auto b = static_cast<unsigned char>(*p);
            if (b >= 0x20 && b < 0x7f) {
                const char *runEnd = TerminalOutputPieces::asciiRunEnd(p + 1, end);
                // A combining mark may follow: libvterm takes the last
                // glyph with it, in one write.
                const bool markMayFollow = runEnd < end && (static_cast<unsigned char>(*runEnd) & 0x80)
                    && !TerminalOutputPieces::wideCharacter(runEnd, end);
                laneAscii(p, runEnd - markMayFollow);
                p = runEnd - markMayFollow;
                if (markMayFollow)
                    break;
                continue;
            }
            if (b >= 0x80) {
                const char32_t c = TerminalOutputPieces::wideCharacter(p, end);
                if (!c || columns < 2 || (!lane.wrap && lane.column + 2 > columns))
                    break;
                if (end - p > 3 && (static_cast<unsigned char>(p[3]) & 0x80) && !TerminalOutputPieces::wideCharacter(p + 3, end))
                    break;
                if (lane.wrap) {
                    laneLineFeed();
                    lane.column = 0;
                    lane.wrap = false;
                }
                const std::uint32_t glyph[2] = {c, 0};
                putGlyph(glyph, 2, lane.row, lane.column);
                laneDrew(c, 2);
                p += 3;
                continue;
            }
            if (b == '\r') {
                if (lane.column != 0)
                    lane.column = 0, lane.wrap = false;
            } else if (b == '\n' || b == '\v' || b == '\f') {
                laneLineFeed();
            } else if (b == '\b') {
                if (lane.column > 0)
                    --lane.column, lane.wrap = false;
            } else if (b == 0x07) {
                bellPending = true;
            } else if (b == 0x1b) {
                const char *after = laneControlSequence(p, end);
                if (!after)
                    break;
                p = after;
                continue;
            } else {
                break;
            }
            ++p;
        }
        if (p != start) {
            lane.dirty = true;
            cursorRow = lane.row;
            cursorColumn = lane.column;
        }
        return p;
    }

    // A control sequence without leader or intermediates that the lane
    // runs; returns its end, or null to leave it to libvterm.
    const char *laneControlSequence(const char *p, const char *end)
    {
        if (end - p < 3 || p[1] != '[')
            return nullptr;
        constexpr int MaxLaneArgs = 16;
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
                if (value > 0xffff)
                    return nullptr;
            } else if (c == ';') {
                if (count + 1 >= MaxLaneArgs)
                    return nullptr;
                args[count++] = value;
                value = -1;
            } else if (c >= 0x40 && c <= 0x7e) {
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
            lane.wrap = false;
            break;
        case 'A': lane.row = std::clamp(lane.row - steps(), 0, rows - 1), lane.wrap = false; break;
        case 'B': lane.row = std::clamp(lane.row + steps(), 0, rows - 1), lane.wrap = false; break;
        case 'C': lane.column = std::clamp(lane.column + steps(), 0, columns - 1), lane.wrap = false; break;
        case 'D': lane.column = std::clamp(lane.column - steps(), 0, columns - 1), lane.wrap = false; break;
        case 'G': lane.column = std::clamp(arg(0, 1) - 1, 0, columns - 1), lane.wrap = false; break;
        case 'd': lane.row = std::clamp(arg(0, 1) - 1, 0, rows - 1), lane.wrap = false; break;
        case 'r': {
            // DECSTBM, as the kit takes it; libvterm is given it at the
            // next sync, and homes its cursor as the lane does here.
            const char *params = p + 2;
            if (q - params > std::ptrdiff_t(sizeof marginParameters))
                return nullptr;
            if (marginsRequest(params, q) != MarginsRequest::Set)
                break; // ignored, as by xterm
            rememberMargins(params, q);
            lane.margins.assign(p, std::size_t(q + 1 - p));
            std::tie(lane.top, lane.bottom) = verticalMargins();
            if (lane.row != 0 || lane.column != 0)
                lane.wrap = false;
            lane.row = lane.column = 0;
            break;
        }
        case 'K': {
            if (protectMode == ProtectMode::Iso)
                return nullptr;
            const int which = arg(0, 0);
            if (which > 2)
                return nullptr;
            const int from = which == 0 ? lane.column : 0;
            const int to = which == 1 ? lane.column + 1 : columns;
            if (to > from)
                onErase(VTermRect{lane.row, lane.row + 1, from, to}, 0, this);
            break;
        }
        case 'J': {
            if (protectMode == ProtectMode::Iso)
                return nullptr;
            const int which = arg(0, 0);
            if (which == 0) {
                if (columns > lane.column)
                    onErase(VTermRect{lane.row, lane.row + 1, lane.column, columns}, 0, this);
                if (rows > lane.row + 1)
                    onErase(VTermRect{lane.row + 1, rows, 0, columns}, 0, this);
            } else if (which == 1) {
                if (lane.row > 0)
                    onErase(VTermRect{0, lane.row, 0, columns}, 0, this);
                onErase(VTermRect{lane.row, lane.row + 1, 0, lane.column + 1}, 0, this);
            } else if (which == 2) {
                onErase(VTermRect{0, rows, 0, columns}, 0, this);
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
    bool laneAttributes(const int *args, int count)
    {
        TerminalCell p = pen;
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
                if (i + 4 >= count || args[i + 2] < 0 || args[i + 3] < 0 || args[i + 4] < 0)
                    return -1;
                target = TerminalColor::rgb(args[i + 2], args[i + 3], args[i + 4]);
                return i + 4;
            }
            return -1;
        };
        bool reset = count == 0;
        if (reset) {
            p = TerminalCell{};
            p.attributes = pen.attributes & TerminalCell::Protected;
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
        pen = p;
        lane.penReset |= reset;
        return true;
    }

    // SGR that takes libvterm's pen from what it was to the kit's: only
    // what changed, so that what libvterm alone keeps (the font) stays,
    // unless a reset came on the way.
    static QByteArray penChange(const TerminalCell &from, const TerminalCell &to, bool reset)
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

    static std::size_t appendPosition(char *out, int row, int column)
    {
        const int n = std::snprintf(out, 32, "\x1b[%d;%dH", row + 1, column + 1);
        return std::size_t(n);
    }

    // libvterm takes up where the lane left off: the same pen, the last
    // glyph (for a repeat, a combining mark or the wrap after it) and the
    // cursor.
    void syncLibvterm()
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
            const QByteArray sgr = penChange(lane.startPen, pen, std::exchange(lane.penReset, false));
            const TerminalCell kept = pen;
            vterm_input_write(vt, sgr.constData(), std::size_t(sgr.size()));
            pen = kept; // the same, but for what libvterm does not tell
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
            replaying = true;
            vterm_input_write(vt, bytes, n);
            replaying = false;
        }
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if (pos.row != lane.row || pos.col != lane.column || (phantomMaybe && !lane.wrap)) {
            std::size_t n = 0;
            if (pos.row == lane.row && pos.col == lane.column) // away and back: no wrap pending
                n = appendPosition(bytes, lane.row == 0 ? 1 : 0, 0);
            n += appendPosition(bytes + n, lane.row, lane.column);
            vterm_input_write(vt, bytes, n);
        }
        cursorRow = lane.row;
        cursorColumn = lane.column;
    }

    void resetTracking(bool hard)
    {
        charsets = {};
        lineDrawing = false;
        originMode = false;
        leftRightMargins = false;
        marginParameterCount = 0;
        marginLeft = 0;
        marginRight = columns;
        pen.attributes &= ~(TerminalCell::Conceal | TerminalCell::Faint);
        singleShift = 0;
        insertMode = false;
        // DECSTR too leaves every cell erasable from here on.
        protectMode = ProtectMode::Off;
        setProtection(false);
        if (hard) {
            // libvterm keeps both through a soft reset.
            autowrap = true;
            newlineMode = false;
            saved = {};
            eightBitControls = false;
            localEcho = false;
        }
        updateLineDrawing();
    }

    void updateLineDrawing()
    {
        lineDrawing = charsets.designation[charsets.left] == '0';
        latin1 = charsets.designation[charsets.left] == Latin1Set;
        scanner.setTextMatters(lineDrawing || latin1 || singleShift);
    }

    void feedTo(const char *upTo) { scanner.passTo(upTo); }
    void inject(const char *bytes) { scanner.inject(bytes); }
    void toLibvterm(const char *bytes, std::size_t length) { scanner.inject(bytes, length); }
    bool replaceSequence(const char *end) { return scanner.replace(end); }

    // --- the scanner's handler

    // Everything libvterm parses passes here, cut to its parameter limit,
    // whatever the scanner left out or added.
    void parse(std::string_view limited, const std::vector<std::size_t> &repeats,
               const std::vector<std::size_t> &alignments) override
    {
        std::size_t from = 0;
        for (std::size_t r = 0, a = 0; r < repeats.size() || a < alignments.size();) {
            if (a < alignments.size() && (r == repeats.size() || alignments[a] < repeats[r])) {
                // DECALN's glyphs leave libvterm's repeat width as it was,
                // and take the default colours, not the pen's.
                vterm_input_write(vt, limited.data() + from, alignments[a] - from);
                const bool before = repeatable;
                const TerminalCell penBefore = std::exchange(pen, TerminalCell{});
                vterm_input_write(vt, limited.data() + alignments[a], 1);
                pen = penBefore;
                repeatable = before;
                from = alignments[a++] + 1;
                continue;
            }
            vterm_input_write(vt, limited.data() + from, repeats[r] - from);
            // With no glyph to repeat xterm does nothing; CAN makes libvterm
            // drop the request instead of looping for ever.
            vterm_input_write(vt, repeatable ? "b" : "\x18", 1);
            from = repeats[r++] + 1;
        }
        vterm_input_write(vt, limited.data() + from, limited.size() - from);
        // A repeat can leave a wrap pending one column past its last glyph.
        if (!repeats.empty())
            phantomUnknown = true;
        keepCursorInside();
        if (!staleMarks.empty() && scanner.atGround())
            giveLineMarks(std::exchange(staleMarks, {}));
    }

    // Tells libvterm the double-width marks of the screen's rows where
    // they differ from the ones it has.
    void giveLineMarks(const std::vector<TerminalLineAttribute> &has)
    {
        QByteArray moved;
        for (int r = 0; r < rows; ++r) {
            const TerminalLineAttribute want = current().at(r).attribute;
            if (want == (r < int(has.size()) ? has[std::size_t(r)] : TerminalLineAttribute::Normal))
                continue;
            static const char *const asSequence[] = {"\x1b#5", "\x1b#6", "\x1b#3", "\x1b#4"};
            moved += "\x1b[" + QByteArray::number(r + 1) + ";1H" + asSequence[int(want)];
        }
        if (moved.isEmpty())
            return;
        VTermPos at;
        vterm_state_get_cursorpos(state, &at);
        if (originMode) {
            moved.prepend("\x1b[?6l");
            moved += "\x1b[?6h";
            at.row -= verticalMargins().first;
            at.col -= leftRightMargins ? marginLeft : 0;
        }
        moved += "\x1b[" + QByteArray::number(at.row + 1) + ';' + QByteArray::number(at.col + 1) + 'H';
        phantomUnknown = true;
        vterm_input_write(vt, moved.constData(), std::size_t(moved.size()));
    }

    // libvterm can leave its cursor outside the grid: above a shrunk grid in
    // origin mode, or below it when a cursor saved before the grid shrank
    // comes back (1049l). Everything it drew next would land outside. A CUP
    // puts it back (in origin mode counted from the margin, still inside).
    void keepCursorInside()
    {
        int height = 0, width = 0;
        vterm_get_size(vt, &height, &width);
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if ((pos.row < 0 || pos.row >= height || pos.col < 0 || pos.col >= width) && scanner.atGround()) {
            const QByteArray inside = "\x1b[" + QByteArray::number(std::clamp(pos.row, 0, height - 1) + 1) + ';'
                + QByteArray::number(std::clamp(pos.col, 0, width - 1) + 1) + 'H';
            vterm_input_write(vt, inside.constData(), std::size_t(inside.size()));
            vterm_state_get_cursorpos(state, &pos);
            phantomMaybe = false; // a CUP ends a pending wrap
        }
        // The restore also reports the saved place before libvterm clamps it.
        if (cursorRow < 0 || cursorRow >= height || cursorColumn < 0 || cursorColumn >= width) {
            cursorRow = std::clamp(pos.row, 0, height - 1);
            cursorColumn = std::clamp(pos.col, 0, width - 1);
        }
    }

    void answer(const QByteArray &introducer7, char introducer8, const QByteArray &body, bool stringTerminated)
    {
        if (eightBitControls)
            pendingOutput.append(introducer8);
        else
            pendingOutput.append(introducer7);
        pendingOutput.append(body);
        if (stringTerminated)
            pendingOutput.append(eightBitControls ? QByteArray("\x9c") : QByteArray("\x1b\\"));
    }

    void saveCursor()
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        saved[altActive] = {true, pos.row, pos.col, pen, charsets, originMode};
    }

    // xterm's DECRC: position, pen, protection, character sets and origin
    // mode come back; without a DECSC the cursor goes home with the defaults.
    void restoreCursor()
    {
        const SavedCursor s = saved[altActive].valid ? saved[altActive] : SavedCursor{};
        QByteArray bytes;
        if (s.originMode != originMode)
            bytes += s.originMode ? "\x1b[?6h" : "\x1b[?6l";
        originMode = s.originMode;
        const auto [top, bottom] = verticalMargins();
        Q_UNUSED(bottom);
        const int row = std::clamp(s.row, 0, rows - 1) - (originMode ? top : 0);
        const int column = std::clamp(s.column, 0, columns - 1) - (originMode && leftRightMargins ? marginLeft : 0);
        bytes += "\x1b[" + QByteArray::number(std::max(row, 0) + 1) + ';' + QByteArray::number(std::max(column, 0) + 1) + 'H';
        bytes += sgrOf(s.pen);
        if (s.charsets != charsets) {
            static const char introducers[4] = {'(', ')', '*', '+'};
            for (int g = 0; g < 4; ++g) {
                const char set = s.charsets.designation[g];
                bytes += '\x1b';
                bytes += introducers[g];
                bytes += set == Latin1Set ? 'B' : set;
            }
            static const char *const shiftLeft[4] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
            static const char *const shiftRight[4] = {"", "\x1b~", "\x1b}", "\x1b|"};
            bytes += shiftLeft[s.charsets.left];
            bytes += shiftRight[s.charsets.right];
        }
        toLibvterm(bytes.constData(), std::size_t(bytes.size()));
        phantomMaybe = false; // a CUP ends a pending wrap
        charsets = s.charsets;
        updateLineDrawing();
        constexpr std::uint16_t kitAttributes = TerminalCell::Conceal | TerminalCell::Faint | TerminalCell::Protected;
        pen.attributes = (pen.attributes & ~kitAttributes) | (s.pen.attributes & kitAttributes);
    }

    // The SGR that gives libvterm the pen's attributes and colours.
    static QByteArray sgrOf(const TerminalCell &p)
    {
        QByteArray sgr = "\x1b[0";
        const std::pair<TerminalCell::Attribute, const char *> flags[] = {
            {TerminalCell::Bold, ";1"}, {TerminalCell::Italic, ";3"}, {TerminalCell::Blink, ";5"},
            {TerminalCell::Inverse, ";7"}, {TerminalCell::Strike, ";9"},
        };
        for (const auto &[flag, text] : flags)
            if (p.has(flag))
                sgr += text;
        if (p.has(TerminalCell::DoubleUnderline))
            sgr += ";21";
        else if (p.has(TerminalCell::Underline))
            sgr += ";4";
        for (const auto &[c, base] : {std::pair{p.foreground, 38}, std::pair{p.background, 48}})
            if (!c.isDefault())
                sgr += ';' + colourParameters(c, base);
        return sgr + 'm';
    }

    // The SGR parameters that select c, base 38 for the foreground and 48
    // for the background.
    static QByteArray colourParameters(TerminalColor c, int base)
    {
        if (c.isIndexed() && c.index() < 8)
            return QByteArray::number(base - 8 + c.index());
        if (c.isIndexed() && c.index() < 16)
            return QByteArray::number(base + 44 + c.index());
        if (c.isIndexed())
            return QByteArray::number(base) + ";5;" + QByteArray::number(c.index());
        if (c.isRgb())
            return QByteArray::number(base) + ";2;" + QByteArray::number(c.rgbValue() >> 16) + ';'
                + QByteArray::number((c.rgbValue() >> 8) & 0xff) + ';' + QByteArray::number(c.rgbValue() & 0xff);
        return QByteArray::number(base + 1);
    }

    void answerColourQuery(const QByteArray &text)
    {
        const QList<QByteArray> fields = text.split(';');
        const QByteArray end = oscTerminator == 0x07 ? QByteArray("\x07") : eightBitControls ? QByteArray("\x9c") : QByteArray("\x1b\\");
        auto spec = [](QRgb c) {
            auto channel = [](int v) { return QByteArray::number(v * 257, 16).rightJustified(4, '0'); };
            return "rgb:" + channel(qRed(c)) + '/' + channel(qGreen(c)) + '/' + channel(qBlue(c));
        };
        auto reply = [&](const QByteArray &body) {
            pendingOutput.append(eightBitControls ? QByteArray("\x9d") : QByteArray("\x1b]"));
            pendingOutput.append(body);
            pendingOutput.append(end);
        };
        if (fields[0] == "4") {
            for (qsizetype i = 1; i + 1 < fields.size(); i += 2) {
                bool ok = false;
                const int index = fields[i].toInt(&ok);
                if (ok && index >= 0 && index < 256 && fields[i + 1] == "?")
                    reply("4;" + QByteArray::number(index) + ';' + spec(colours.palette[std::size_t(index)]));
            }
            return;
        }
        // OSC 10;?;? asks for the foreground and then the background.
        int which = fields[0].toInt();
        for (qsizetype i = 1; i < fields.size() && which <= 11; ++i, ++which)
            if (fields[i] == "?")
                reply(QByteArray::number(which) + ';' + spec(which == 10 ? colours.foreground : colours.background));
    }

    // DEC line drawing has no glyph at 0x5F, which xterm shows as a blank;
    // libvterm would print an underscore.
    void blankUnderscores(const char *from, const char *to)
    {
        for (;;) {
            const void *found = std::memchr(from, '_', std::size_t(to - from));
            const char *u = found ? static_cast<const char *>(found) : to;
            cutAfterNonAscii(from, u);
            if (u == to)
                return;
            feedTo(u);
            inject(" ");
            scanner.skipTo(from = u + 1);
        }
    }

    // libvterm reads the text after a non-ASCII character in the same
    // write as UTF-8, not through G0: line drawing would then depend on
    // where the writes were cut. What follows one goes in a write of its own.
    void cutAfterNonAscii(const char *from, const char *to)
    {
        for (const char *p = from; p + 1 < to; ++p)
            if ((static_cast<unsigned char>(*p) & 0x80) && !(static_cast<unsigned char>(p[1]) & 0x80))
                feedTo(p + 1);
    }

    // An OSC ends here: libvterm reads it now, so that an answer to it can
    // end as the request did.
    void stringEnded(char kind, const std::string &start, char terminator, const char *after) override
    {
        if (kind != ']')
            return;
        if (start.starts_with("4;") || start.starts_with("10;") || start.starts_with("11;")) {
            feedTo(after);
            oscTerminator = terminator;
            answerColourQuery(QByteArray::fromStdString(start));
        }
    }

    // Text while GL holds line drawing or Latin-1, or after a single shift.
    void text(const char *from, const char *to, const char *bufferEnd) override
    {
        if (singleShift) [[unlikely]]
            from = singleShifted(from, bufferEnd);
        if (lineDrawing)
            blankUnderscores(from, to);
        else if (latin1)
            toLatin1(from, to);
    }

    bool marginsPassOver(const char *params, const char *end) override
    {
        const MarginsRequest request = marginsRequest(params, end);
        if (request == MarginsRequest::Ignored)
            return false;
        if (request == MarginsRequest::Set)
            rememberMargins(params, end);
        return true;
    }

    // Plain text is drawn here, a row at a time, and libvterm is only told
    // where its cursor went: its parser would take each character through
    // its decoder and a callback. The first character goes to libvterm,
    // which wraps the line if it must and shows where the text starts; the
    // last one goes too, so that a repeat or a combining mark after the
    // text finds the glyph libvterm remembers. Only characters whose width
    // is beyond doubt are drawn here: printable ASCII and the common wide
    // CJK blocks, complete in this write.
    const char *plainText(const char *from, const char *to) override
    {
        if (insertMode || leftRightMargins || charsets.designation[charsets.left] != 'B')
            return from;
        const int firstLength = TerminalOutputPieces::utf8Length(static_cast<unsigned char>(*from));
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
        const quint64 before = glyphCount;
        feedTo(from + firstLength);
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        // The glyph moved the cursor on: no wrap is pending.
        if (glyphCount != before + 1 || pos.row != lastGlyph.row || pos.col <= lastGlyph.col
            || unsigned(pos.row) >= unsigned(rows) || pos.col >= columns - 1)
            return from + firstLength;
        TerminalLine &l = rowLine(pos.row);
        if (l.attribute != TerminalLineAttribute::Normal)
            return from + firstLength;
        TerminalCell *const row = l.cells.data();
        // Up to the last column but one. A character is drawn here only
        // when the one after it is of the same kind: the last before
        // anything else is libvterm's.
        const char *drawnTo = from + firstLength;
        int column = pos.col;
        char32_t c;
        int width;
        const char *next = simpleCharacter(drawnTo, to, c, width);
        while (next && next < to) {
            char32_t following;
            int followingWidth;
            const char *after = simpleCharacter(next, to, following, followingWidth);
            if (!after || column + width > columns - 1)
                break;
            TerminalCell &cell = row[column];
            if ((cell.attributes | row[column + 1].attributes | (width == 2 ? row[column + 2].attributes : 0))
                & LayoutAttributes)
                break;
            cell = pen;
            cell.character = c;
            if (width == 2) {
                cell.attributes |= TerminalCell::Wide;
                TerminalCell &second = row[column + 1];
                second = pen;
                second.character = 0;
                second.attributes |= TerminalCell::WideContinuation;
            }
            column += width;
            drawnTo = next;
            next = after;
            c = following;
            width = followingWidth;
        }
        if (column == pos.col)
            return from + firstLength;
        l.used = std::max(l.used, column);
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
    static const char *simpleCharacter(const char *p, const char *end, char32_t &c, int &width)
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

    bool everySgrMatters() const override { return pen.attributes & (TerminalCell::Conceal | TerminalCell::Faint); }

    // Text in GL while GL holds Latin-1: 0x21..0x7E stand for 0xA1..0xFE.
    void toLatin1(const char *from, const char *to)
    {
        const char *graphic = std::find_if(from, to, [](char c) { return c > 0x20 && c < 0x7f; });
        if (graphic == to)
            return;
        feedTo(graphic);
        std::string text;
        text.reserve(std::size_t(to - graphic) * 2);
        for (const char *p = graphic; p < to; ++p) {
            const char c = *p;
            if (c > 0x20 && c < 0x7f) {
                text.append(latin1Utf8(c).data(), 2);
            } else {
                text.push_back(c);
            }
        }
        toLibvterm(text.data(), text.size());
        scanner.skipTo(to);
    }

    // The UTF-8 of the Latin-1 character that c (0x21..0x7E) stands for.
    static std::array<char, 2> latin1Utf8(char c)
    {
        const unsigned code = unsigned(static_cast<unsigned char>(c)) + 0x80;
        return {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F))};
    }

    // The character after SS2 or SS3 into a Latin-1 set.
    const char *singleShifted(const char *p, const char *end)
    {
        if (p == end)
            return p;
        if (*p > 0x20 && *p < 0x7f) {
            feedTo(p);
            toLibvterm(latin1Utf8(*p).data(), 2);
            scanner.skipTo(++p);
        }
        singleShift = 0;
        updateLineDrawing();
        return p;
    }

    // SO and SI, in the text or inside a sequence.
    void shift(char c, const char *after) override
    {
        const std::uint8_t set = c == 0x0e ? 1 : 0;
        if (charsets.left == set)
            return;
        feedTo(after);
        charsets.left = set;
        updateLineDrawing();
    }

    void escapeSequence(const Sequence &sequence, const char *end) override
    {
        if (sequence.intermediates > 1)
            return; // libvterm runs none of these
        seq = sequence;
        const char f = seq.final;
        switch (seq.intermediate) {
        case 0:
            switch (f) {
            case '7':
                if (replaceSequence(end))
                    saveCursor();
                break;
            case '8':
                if (replaceSequence(end))
                    restoreCursor();
                break;
            case 'c':
                feedTo(end);
                resetTracking(true);
                phantomMaybe = false;
                break;
            case 'n':
            case 'o': {
                Charsets next = charsets;
                next.left = f == 'n' ? 2 : 3;
                if (next.left != charsets.left) {
                    feedTo(end);
                    charsets = next;
                    updateLineDrawing();
                }
                break;
            }
            case 'N':
            case 'O':
                // A single shift into Latin-1 is the kit's; into other sets
                // libvterm's.
                if (charsets.designation[f == 'N' ? 2 : 3] == Latin1Set && replaceSequence(end)) {
                    singleShift = f == 'N' ? 2 : 3;
                    updateLineDrawing();
                }
                break;
            case 'V': // SPA: protected as by DECSCA, and against ED and EL too
            case 'W': // EPA
                if (replaceSequence(end)) {
                    protectMode = ProtectMode::Iso;
                    setProtection(f == 'V');
                }
                break;
            case '~': charsets.right = 1; break;
            case '}': charsets.right = 2; break;
            case '|': charsets.right = 3; break;
            default: break;
            }
            break;
        case '(':
        case ')':
        case '*':
        case '+':
            // libvterm knows these sets and keeps the old one for any other.
            if (f == 'B' || f == '0' || f == 'A')
                designate(seq.intermediate - '(', f, end);
            break;
        case '-':
        case '.':
        case '/':
            // 96-character sets into G1..G3: Latin-1 only; libvterm gets ASCII.
            if (f == 'A' && replaceSequence(end)) {
                static const char *const asAscii[3] = {"\x1b)B", "\x1b*B", "\x1b+B"};
                inject(asAscii[seq.intermediate - '-']);
                designate(seq.intermediate - '-' + 1, Latin1Set, nullptr);
            }
            break;
        case ' ':
            if (f == 'F' || f == 'G')
                eightBitControls = f == 'G';
            break;
        default:
            break;
        }
    }

    // end: where libvterm must have read to before the kit's state changes;
    // null when it was given its part already.
    void designate(int g, char set, const char *end)
    {
        if (charsets.designation[g] == set)
            return;
        charsets.designation[g] = set;
        if (g == charsets.left) {
            if (end)
                feedTo(end);
            updateLineDrawing();
        }
    }

    void setProtection(bool on)
    {
        if (on)
            pen.attributes |= TerminalCell::Protected;
        else
            pen.attributes &= ~TerminalCell::Protected;
        // ED and EL need a look only while SPA's protection is in force.
        scanner.setInterestingFinals(protectMode == ProtectMode::Iso ? InterestingFinals | EraseFinals : InterestingFinals);
    }

    void controlSequence(const Sequence &sequence, const char *end) override
    {
        seq = sequence;
        const char f = seq.final;
        if (seq.leader == '?') {
            if (f == 'h' || f == 'l')
                privateModes(end, f == 'h');
            else if (f == 'n')
                decStatus(end);
            else if ((f == 'J' || f == 'K') && protectMode == ProtectMode::Iso)
                erase(end);
            return;
        }
        if (seq.leader == '=') {
            if (f == 'c' && seq.arg(0, 0) == 0 && replaceSequence(end))
                answer("\x1bP", '\x90', "!|00000000", true);
            return;
        }
        if (seq.leader == '>') {
            // A VT220, as the primary attributes say.
            if (f == 'c' && seq.arg(0, 0) == 0 && replaceSequence(end))
                answer("\x1b[", '\x9b', ">1;100;0c", false);
            return;
        }
        if (seq.leader || seq.intermediates > 1)
            return;
        if (seq.intermediate) {
            if (seq.intermediate == '!' && f == 'p') { // DECSTR
                feedTo(end);
                // libvterm 0.1.4 ignores it: it is given the soft reset
                // as xterm makes it, and the cursor stays where it is.
                VTermPos at;
                vterm_state_get_cursorpos(state, &at);
                QByteArray reset = "\x1b[4l\x1b[?6l\x1b[?69l\x1b[r\x1b(B\x1b)B\x1b*B\x1b+B\x0f\x1b~\x1b[0m\x1b[?25h\x1b[?1l\x1b>";
                reset += "\x1b[" + QByteArray::number(at.row + 1) + ';' + QByteArray::number(at.col + 1) + 'H';
                inject(reset.constData());
                saved = {};
                resetTracking(false);
            } else if (seq.intermediate == '"' && f == 'q') { // DECSCA
                feedTo(end);
                protectMode = ProtectMode::Dec;
                setProtection(seq.arg(0, 0) == 1);
            } else if (seq.intermediate == ' ' && (f == '@' || f == 'A')) { // SL, SR
                feedTo(end);
                shiftColumns(std::max(seq.arg(0, 1), 1) * (f == '@' ? 1 : -1));
            }
            return;
        }
        switch (f) {
        case 'm':
            penAttributes(end);
            break;
        case 'L':
        case 'M': {
            // xterm (and the VT102) put the cursor in the first column when
            // the lines move; outside the margins nothing happens.
            scanner.passBefore();
            const quint64 before = scrollRects;
            feedTo(end);
            if (scrollRects != before)
                inject("\r");
            break;
        }
        case 'J':
        case 'K':
            if (protectMode == ProtectMode::Iso)
                erase(end);
            break;
        case 'c':
            if (seq.arg(0, 0) == 0 && replaceSequence(end))
                answer("\x1b[", '\x9b', "?62;22c", false);
            break;
        case 'h':
        case 'l':
            for (int i = 0; i < seq.count; ++i)
                if (seq.args[i] == 12) // SRM
                    localEcho = f == 'l';
            // libvterm sets or resets only the first of these modes.
            if (seq.count > 0 && seq.args[0] == 4) // IRM
                insertMode = f == 'h';
            if (seq.count > 0 && seq.args[0] == 20) // LNM
                newlineMode = f == 'h';
            break;
        case 'n':
            if (seq.arg(0, 0) == 6 && originMode && replaceSequence(end))
                reportPosition(false);
            break;
        case 'r': {
            // Whole in this write: read as marginsPassOver reads it.
            const std::string_view whole = scanner.sequenceText(end);
            if (whole.size() >= 3 && whole.size() - 3 <= sizeof marginParameters
                && whole.find_first_not_of("0123456789:;<=>?", 2) == whole.size() - 1) {
                const char *params = whole.data() + 2;
                const char *paramsEnd = whole.data() + whole.size() - 1;
                const MarginsRequest request = marginsRequest(params, paramsEnd);
                if (request == MarginsRequest::Ignored)
                    replaceSequence(end);
                else if (request == MarginsRequest::Set)
                    rememberMargins(params, paramsEnd);
                break;
            }
            // Cut by a write or holding controls: kept in the same form.
            QByteArray text;
            for (int i = 0; i < std::min(seq.count, 2); ++i)
                text += (i ? ";" : "") + (seq.args[i] < 0 ? QByteArray() : QByteArray::number(seq.args[i]));
            if (marginsRequest(text.constData(), text.constData() + text.size()) != MarginsRequest::Set) {
                replaceSequence(end);
                break;
            }
            rememberMargins(text.constData(), text.constData() + text.size());
            break;
        }
        case 's':
            if (!leftRightMargins) {
                // SCOSC: the cursor is saved as by DECSC.
                if (seq.count == 0 && replaceSequence(end))
                    saveCursor();
            } else {
                marginLeft = std::clamp(seq.arg(0, 1) - 1, 0, columns);
                marginRight = std::clamp(seq.arg(1, columns), marginLeft, columns);
            }
            break;
        case 'u':
            if (seq.count == 0 && replaceSequence(end))
                restoreCursor();
            break;
        default:
            break;
        }
    }

    // ED and EL (and their selective forms) while SPA's protection holds.
    void erase(const char *end)
    {
        scanner.passBefore();
        isoErase = true;
        feedTo(end);
        isoErase = false;
    }

    // The VT220 status reports libvterm does not answer.
    void decStatus(const char *end)
    {
        const int which = seq.arg(0, 0);
        if (which == 6) {
            if (originMode && replaceSequence(end))
                reportPosition(true);
            return;
        }
        const char *reply = which == 15 ? "?13n" : which == 25 ? "?20n" : which == 26 ? "?27;1;0;0n" : nullptr;
        if (reply && replaceSequence(end))
            answer("\x1b[", '\x9b', reply, false);
    }

    // Each mode of a list goes to libvterm on its own, so that every one
    // applies, and the kit acts on its own in order.
    void privateModes(const char *end, bool set)
    {
        const Sequence modes = seq;
        if (!replaceSequence(end)) {
            for (int i = 0; i < modes.count; ++i)
                privateMode(modes.args[i], set, end);
            return;
        }
        for (int i = 0; i < modes.count; ++i)
            privateMode(modes.args[i], set, nullptr);
    }

    // end: the sequence still goes to libvterm whole and ends there; null:
    // the kit gives libvterm this mode itself.
    void privateMode(int mode, bool set, const char *end)
    {
        auto pass = [&](int as) {
            if (end) {
                feedTo(end);
                return;
            }
            const QByteArray bytes = "\x1b[?" + QByteArray::number(as) + (set ? 'h' : 'l');
            inject(bytes.constData());
        };
        switch (mode) {
        case -1:
            break;
        case 3:
            pass(mode);
            // DECCOLM: the grid keeps the width the window gives it, but the
            // margins are reset, the screen cleared and the cursor homed.
            inject("\x1b[r");
            if (!leftRightMargins)
                inject("\x1b[?69h\x1b[s\x1b[?69l");
            else
                inject("\x1b[s");
            inject("\x1b[H\x1b[2J");
            marginParameterCount = 0;
            marginLeft = 0;
            marginRight = columns;
            break;
        case 6:
            pass(mode);
            originMode = set;
            break;
        case 7:
            pass(mode);
            autowrap = set;
            break;
        case 69:
            pass(mode);
            leftRightMargins = set;
            break;
        case 47:
            if (end)
                break; // libvterm has it already and ignores it
            keepAlternate = true;
            pass(1047);
            keepAlternate = false;
            break;
        case 1048:
            if (end)
                feedTo(end);
            if (set)
                saveCursor();
            else
                restoreCursor();
            break;
        case 1049:
            // The cursor is saved on the main screen and comes back there.
            if (set && !altActive)
                saveCursor();
            pass(end ? 1049 : 1047);
            if (!set)
                restoreCursor();
            break;
        default:
            pass(mode);
            break;
        }
    }

    // What DECSTBM's parameters ask for: xterm ignores the request when
    // the bottom is not below the top; libvterm takes ':' for ';' and a
    // sequence with a leader byte anywhere for no DECSTBM at all.
    enum class MarginsRequest { Set, Ignored, NotMargins };
    MarginsRequest marginsRequest(const char *params, const char *end) const
    {
        if (std::any_of(params, end, [](char c) { return c >= 0x3c && c <= 0x3f; }))
            return MarginsRequest::NotMargins;
        int values[2] = {0, 0};
        int i = 0;
        for (const char *p = params; p < end; ++p) {
            if (*p == ';' || *p == ':') {
                if (++i == 2)
                    break;
            } else if (*p >= '0' && *p <= '9') {
                values[i] = std::min(values[i] * 10 + (*p - '0'), 1 << 20);
            }
        }
        const int top = std::max(values[0], 1);
        const int bottom = values[1] == 0 ? rows : std::min(values[1], rows);
        return bottom > top ? MarginsRequest::Set : MarginsRequest::Ignored;
    }

    void rememberMargins(const char *params, const char *end)
    {
        marginParameterCount = int(std::min<std::ptrdiff_t>(end - params, 16));
        std::memcpy(marginParameters.data(), params, std::size_t(marginParameterCount));
    }

    // The top margin and the row below the bottom one, as libvterm set them
    // from the last DECSTBM.
    std::pair<int, int> verticalMargins()
    {
        Sequence margins;
        margins.reset();
        for (int i = 0; i < marginParameterCount; ++i)
            margins.add(marginParameters[i] == ':' ? ';' : static_cast<unsigned char>(marginParameters[i]));
        int top = std::clamp(margins.arg(0, 1) - 1, 0, rows);
        int bottom = margins.count < 2 || margins.args[1] < 0 ? -1 : margins.args[1];
        if (!(top == 0 && bottom == rows))
            bottom = std::min(bottom, rows);
        if (bottom <= 0)
            bottom = rows;
        if (bottom <= top)
            return {0, rows};
        return {top, bottom};
    }

    // SL (n > 0) and SR (n < 0): the rows inside the margins shift, blanks
    // come in at the other side.
    void shiftColumns(int n)
    {
        const auto [top, bottom] = verticalMargins();
        const int left = leftRightMargins ? std::clamp(marginLeft, 0, columns) : 0;
        const int right = leftRightMargins ? std::clamp(marginRight, left, columns) : columns;
        const int width = right - left;
        if (width <= 0)
            return;
        n = std::clamp(n, -width, width);
        const TerminalCell fill = blank();
        forgetRow();
        for (int r = top; r < bottom; ++r) {
            TerminalLine &l = current().at(r);
            // Half a wide character at either edge goes first.
            auto unsplit = [&](int col) {
                if (col > 0 && col < columns && (l.cells[col].attributes & TerminalCell::WideContinuation)) {
                    l.cells[col - 1] = fill;
                    l.cells[col] = fill;
                }
            };
            unsplit(left);
            unsplit(right);
            TerminalCell *cells = l.cells.data() + left;
            if (n > 0)
                std::move(cells + n, cells + width, cells);
            else
                std::move_backward(cells, cells + width + n, cells + width);
            const int from = n > 0 ? width - n : 0;
            std::fill(cells + from, cells + from + std::abs(n), fill);
            unsplit(n > 0 ? right - n : left - n);
            for (auto it = l.marks.begin(); it != l.marks.end();) {
                if (it->first >= left && it->first < right) {
                    it->first -= n;
                    if (it->first < left || it->first >= right) {
                        it = l.marks.erase(it);
                        continue;
                    }
                }
                ++it;
            }
            l.used = columns;
        }
    }

    // CPR and DECXCPR in origin mode count from the margins, as xterm's do.
    void reportPosition(bool dec)
    {
        const int row = cursorRow - verticalMargins().first + 1;
        const int column = cursorColumn - (leftRightMargins ? marginLeft : 0) + 1;
        answer("\x1b[", '\x9b', (dec ? "?" : "") + QByteArray::number(row) + ';' + QByteArray::number(column) + 'R', false);
    }

    // Conceal and faint are ours; libvterm keeps the rest of the pen. A
    // colour in the colon form with a colour space field, empty or not,
    // loses the field on the way to libvterm, which would take it for red.
    void penAttributes(const char *end)
    {
        const std::string_view text = scanner.sequenceText(end);
        if (seq.subArgs && !text.empty() && replaceSequence(end)) {
            const QByteArray mended = withoutColourSpace(QByteArray(text.data(), qsizetype(text.size())));
            inject(mended.constData());
        } else if (seq.count > 0 && (seq.args[seq.count - 1] == 38 || seq.args[seq.count - 1] == 48) && text.size() >= 3
                   && text.find_first_not_of("0123456789;", 2) == text.size() - 1 && replaceSequence(end)) {
            // A colour without its kind: libvterm would read the kind from
            // whatever an earlier sequence left behind. xterm ignores it.
            const std::string_view parameters = text.substr(2, text.size() - 3);
            const std::size_t last = parameters.rfind(';');
            if (last != std::string_view::npos)
                inject(("\x1b[" + std::string(parameters.substr(0, last)) + 'm').c_str());
            if (--seq.count == 0)
                return;
        }
        const std::uint16_t before = pen.attributes;
        std::uint16_t after = before;
        auto set = [&](std::uint16_t bit, bool on) { after = on ? (after | bit) : (after & ~bit); };
        if (seq.count == 0)
            set(TerminalCell::Conceal | TerminalCell::Faint, false);
        for (int i = 0; i < seq.count; ++i) {
            const int a = seq.args[i] < 0 ? 0 : seq.args[i];
            if (a == 0)
                set(TerminalCell::Conceal | TerminalCell::Faint, false);
            else if (a == 8 || a == 28)
                set(TerminalCell::Conceal, a == 8);
            else if (a == 2 || a == 22)
                set(TerminalCell::Faint, a == 2);
            else if ((a == 38 || a == 48 || a == 58) && !(seq.subArgs & (1u << i)) && i + 1 < seq.count)
                i += seq.args[i + 1] == 5 ? 2 : seq.args[i + 1] == 2 ? 4 : 1;
        }
        if (after == before)
            return;
        feedTo(end);
        constexpr std::uint16_t ours = TerminalCell::Conceal | TerminalCell::Faint;
        pen.attributes = (pen.attributes & ~ours) | (after & ours);
    }

    // ESC [ ... m with every "38:2:cs:r:g:b" (and 48, 58) as "38:2:r:g:b".
    static QByteArray withoutColourSpace(const QByteArray &sgr)
    {
        QList<QByteArray> parameters = sgr.mid(2, sgr.size() - 3).split(';');
        for (QByteArray &p : parameters) {
            QList<QByteArray> sub = p.split(':');
            if (sub.size() >= 6 && (sub[0] == "38" || sub[0] == "48" || sub[0] == "58") && sub[1] == "2") {
                sub.removeAt(2);
                p = sub.join(':');
            }
        }
        return "\x1b[" + parameters.join(';') + 'm';
    }

    Buffer &current() { return altActive ? alternate : main; }
    const Buffer &current() const { return altActive ? alternate : main; }

    TerminalCell blank() const
    {
        TerminalCell c;
        c.background = pen.background;
        return c;
    }

    void clearLine(TerminalLine &l, int from, int to, const TerminalCell &fill)
    {
        // libvterm can hand over an empty or reversed span (an erase on a
        // double-width line after the grid narrowed).
        from = std::clamp(from, 0, int(l.cells.size()));
        to = std::clamp(to, from, int(l.cells.size()));
        if (from == to)
            return;
        if (fill == TerminalCell{}) {
            if (from < l.used)
                std::memset(static_cast<void *>(l.cells.data() + from), 0, sizeof(TerminalCell) * (std::min(to, l.used) - from));
            if (to >= l.used)
                l.used = std::min(l.used, from);
        } else {
            std::fill(l.cells.begin() + from, l.cells.begin() + to, fill);
            l.used = std::max(l.used, to);
        }
        if (!l.marks.empty())
            std::erase_if(l.marks, [&](const auto &m) { return m.first >= from && m.first < to; });
    }

    // A selective erase, or any erase after SPA: protected cells stay.
    void eraseUnprotected(VTermRect rect, const TerminalCell &fill)
    {
        for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, rows); ++r) {
            TerminalLine &l = current().at(r);
            const int from = std::clamp(rect.start_col, 0, columns);
            const int to = std::clamp(rect.end_col, from, columns);
            for (int col = from; col < to; ++col) {
                TerminalCell &c = l.cells[std::size_t(col)];
                if (c.attributes & TerminalCell::Protected)
                    continue;
                if (c.attributes & TerminalCell::Combining)
                    std::erase_if(l.marks, [&](const auto &m) { return m.first == col; });
                c = fill;
            }
            l.used = std::max(l.used, to);
        }
    }

    // Typed text is shown as well while SRM is reset.
    void echoFrom(qsizetype typedFrom)
    {
        if (localEcho && pendingOutput.size() > typedFrom) {
            const QByteArray typed = pendingOutput.mid(typedFrom);
            scanner.write(typed.constData(), std::size_t(typed.size()));
            echoed = true;
        }
    }
    bool echoed = false;

    void resetBuffer(Buffer &b, int r, int c)
    {
        forgetRow();
        markSpecialLines();
        b.lines.assign(r, TerminalLine{std::vector<TerminalCell>(c), {}});
        b.top = 0;
    }
};

TerminalEmulator::TerminalEmulator(int rows, int columns, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->scanner.setInterestingFinals(Private::InterestingFinals);
    d->rows = std::max(1, rows);
    d->columns = std::max(1, columns);
    d->resetBuffer(d->main, d->rows, d->columns);
    d->resetBuffer(d->alternate, d->rows, d->columns);
    d->vt = vterm_new(d->rows, d->columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::onOutput, d.get());
    d->state = vterm_obtain_state(d->vt);
    vterm_state_set_callbacks(d->state, &Private::stateCallbacks(), d.get());
    vterm_state_set_unrecognised_fallbacks(d->state, &Private::fallbackCallbacks(), d.get());
    vterm_state_reset(d->state, 1);
    d->applyCursorStyle();
    d->pendingOutput.clear();
    d->altPending = d->titlePending = d->bellPending = false;
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(d->vt);
}

void TerminalEmulator::feed(const QByteArray &bytes)
{
    feed(bytes.constData(), std::size_t(bytes.size()));
}

void TerminalEmulator::feed(const char *bytes, std::size_t length)
{
    if (length == 0)
        return;
    d->input(bytes, length);
    d->flush();
    Q_EMIT changed();
}

int TerminalEmulator::rows() const { return d->rows; }
int TerminalEmulator::columns() const { return d->columns; }

void TerminalEmulator::resize(int rows, int columns)
{
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == d->rows && columns == d->columns)
        return;
    // libvterm keeps scrolling margins that no longer fit a shorter grid and
    // then moves rows by a negative size, which corrupts memory. xterm resets
    // the margins on a resize; so does the kit, before libvterm resizes,
    // whatever set them (libvterm also takes "\e([5r" for margins).
    {
        VTermPos at;
        vterm_state_get_cursorpos(d->state, &at);
        d->inject("\x1b[r");
        d->marginParameterCount = 0;
        const QByteArray back = "\x1b[" + QByteArray::number(at.row + 1) + ';' + QByteArray::number(at.col + 1) + 'H';
        d->inject(back.constData());
    }
    // libvterm keeps its double-width marks by row number, the kit moves
    // them with their lines: libvterm is told where they went.
    std::vector<TerminalLineAttribute> marks;
    for (int r = 0; r < d->rows; ++r)
        marks.push_back(d->current().at(r).attribute);
    vterm_set_size(d->vt, rows, columns);
    d->phantomUnknown = true; // libvterm may or may not keep a pending wrap
    d->marginRight = columns;
    d->keepCursorInside();
    d->giveLineMarks(marks);
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    d->cursorRow = std::clamp(pos.row, 0, rows - 1);
    d->cursorColumn = std::clamp(pos.col, 0, columns - 1);
    d->flush();
    Q_EMIT sizeChanged(rows, columns);
    Q_EMIT changed();
}

int TerminalEmulator::historySize() const { return d->history.size(); }
quint64 TerminalEmulator::scrolledLineCount() const { return d->history.pushedCount(); }

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (column < 0 || column >= d->columns || row >= d->rows || row < -historySize())
        return {};
    if (row >= 0)
        return d->current().at(row).cells[column];
    std::vector<TerminalCell> scratch;
    d->history.unpack(-row - 1, d->columns, scratch, nullptr);
    return scratch[column];
}

QString TerminalEmulator::cellText(int row, int column) const
{
    if (column < 0 || column >= d->columns || row >= d->rows || row < -historySize())
        return {};
    std::vector<TerminalCell> scratch;
    std::vector<std::pair<int, std::u32string>> marksStorage;
    const TerminalCell *c;
    const std::vector<std::pair<int, std::u32string>> *marks;
    if (row >= 0) {
        const TerminalLine &l = d->current().at(row);
        c = &l.cells[column];
        marks = &l.marks;
    } else {
        d->history.unpack(-row - 1, d->columns, scratch, &marksStorage);
        c = &scratch[column];
        marks = &marksStorage;
    }
    if (c->character == 0)
        return {};
    std::u32string s(1, c->character);
    if (c->attributes & TerminalCell::Combining)
        for (const auto &m : *marks)
            if (m.first == column)
                s += m.second;
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

QString TerminalEmulator::lineText(int row) const
{
    return lineText(row, 0, d->columns - 1);
}

QString TerminalEmulator::lineText(int row, int fromColumn, int toColumn) const
{
    if (row >= d->rows || row < -historySize())
        return {};
    std::vector<TerminalCell> scratch;
    std::vector<std::pair<int, std::u32string>> marksStorage;
    const std::vector<TerminalCell> *cells;
    const std::vector<std::pair<int, std::u32string>> *marks;
    if (row >= 0) {
        cells = &d->current().at(row).cells;
        marks = &d->current().at(row).marks;
    } else {
        d->history.unpack(-row - 1, d->columns, scratch, &marksStorage);
        cells = &scratch;
        marks = &marksStorage;
    }
    std::u32string s;
    const int last = std::min(toColumn, int(cells->size()) - 1);
    for (int col = std::max(0, fromColumn); col <= last; ++col) {
        const TerminalCell &c = (*cells)[col];
        if (c.attributes & TerminalCell::WideContinuation)
            continue;
        s.push_back(c.character ? c.character : U' ');
        if (c.attributes & TerminalCell::Combining)
            for (const auto &m : *marks)
                if (m.first == col)
                    s += m.second;
    }
    while (!s.empty() && s.back() == U' ')
        s.pop_back();
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

std::span<const TerminalCell> TerminalEmulator::line(int row, std::vector<TerminalCell> &scratch) const
{
    if (row >= d->rows || row < -historySize()) {
        scratch.assign(d->columns, TerminalCell{});
        return scratch;
    }
    if (row >= 0)
        return d->current().at(row).cells;
    d->history.unpack(-row - 1, d->columns, scratch, nullptr);
    return scratch;
}

TerminalLineAttribute TerminalEmulator::lineAttribute(int row) const
{
    if (row >= d->rows || row < -historySize())
        return TerminalLineAttribute::Normal;
    return row >= 0 ? d->current().at(row).attribute : d->history.attribute(-row - 1);
}

int TerminalEmulator::cursorRow() const { return d->cursorRow; }
int TerminalEmulator::cursorColumn() const { return d->cursorColumn; }
bool TerminalEmulator::isCursorVisible() const { return d->cursorVisible; }
TerminalCursorShape TerminalEmulator::cursorShape() const { return d->cursorShape; }
bool TerminalEmulator::isCursorBlinking() const { return d->cursorBlink; }

void TerminalEmulator::setCursorStyle(TerminalCursorShape shape, bool blinking)
{
    d->defaultShape = shape;
    d->defaultBlink = blinking;
    d->applyCursorStyle();
    Q_EMIT changed();
}

bool TerminalEmulator::isAlternateScreen() const { return d->altActive; }
bool TerminalEmulator::isReverseVideo() const { return d->reverseVideo; }
TerminalMouseMode TerminalEmulator::mouseMode() const { return d->mouseMode; }
QString TerminalEmulator::title() const { return d->title; }

void TerminalEmulator::setDirectLaneEnabled(bool enabled)
{
    d->laneEnabled = enabled;
}

void TerminalEmulator::setColorScheme(const TerminalColorScheme &scheme)
{
    d->colours = scheme;
}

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
    std::copy(std::begin(ansi), std::end(ansi), scheme.palette.begin());
    static const int cube[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        scheme.palette[std::size_t(16 + i)] = qRgb(cube[i / 36], cube[(i / 6) % 6], cube[i % 6]);
    for (int i = 0; i < 24; ++i)
        scheme.palette[std::size_t(232 + i)] = qRgb(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
    return scheme;
}

bool TerminalEmulator::sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, bool keypad)
{
    const qsizetype typedFrom = d->pendingOutput.size();
    const VTermModifier mod = toVTerm(modifiers);
    auto key = [&](VTermKey k) {
        vterm_keyboard_key(d->vt, k, mod);
        return true;
    };
    bool handled = false;
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_0: case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4:
        case Qt::Key_5: case Qt::Key_6: case Qt::Key_7: case Qt::Key_8: case Qt::Key_9:
            handled = key(VTermKey(VTERM_KEY_KP_0 + (qtKey - Qt::Key_0)));
            break;
        case Qt::Key_Asterisk: handled = key(VTERM_KEY_KP_MULT); break;
        case Qt::Key_Plus: handled = key(VTERM_KEY_KP_PLUS); break;
        case Qt::Key_Comma: handled = key(VTERM_KEY_KP_COMMA); break;
        case Qt::Key_Minus: handled = key(VTERM_KEY_KP_MINUS); break;
        case Qt::Key_Period: handled = key(VTERM_KEY_KP_PERIOD); break;
        case Qt::Key_Slash: handled = key(VTERM_KEY_KP_DIVIDE); break;
        case Qt::Key_Equal: handled = key(VTERM_KEY_KP_EQUAL); break;
        default: break;
        }
    }
    if (!handled) {
        // Shift and Ctrl leave Enter, Tab, Backspace and Escape as they are,
        // as in xterm, but for Ctrl+Backspace (^H): libvterm sends CSI u
        // forms for them, which a shell takes for typed text.
        const VTermModifier altOnly = VTermModifier(mod & VTERM_MOD_ALT);
        auto plainKey = [&](VTermKey k) {
            vterm_keyboard_key(d->vt, k, altOnly);
            return true;
        };
        switch (qtKey) {
        case Qt::Key_Return: case Qt::Key_Enter: handled = plainKey(VTERM_KEY_ENTER); break;
        case Qt::Key_Tab: handled = plainKey(VTERM_KEY_TAB); break;
        case Qt::Key_Backtab:
            if (altOnly)
                d->pendingOutput.append('\x1b');
            vterm_keyboard_key(d->vt, VTERM_KEY_TAB, VTERM_MOD_SHIFT);
            handled = true;
            break;
        case Qt::Key_Backspace:
            if (modifiers & Qt::ControlModifier) {
                if (altOnly)
                    d->pendingOutput.append('\x1b');
                d->pendingOutput.append('\b');
                handled = true;
            } else {
                handled = plainKey(VTERM_KEY_BACKSPACE);
            }
            break;
        case Qt::Key_Escape: handled = plainKey(VTERM_KEY_ESCAPE); break;
        case Qt::Key_Up: handled = key(VTERM_KEY_UP); break;
        case Qt::Key_Down: handled = key(VTERM_KEY_DOWN); break;
        case Qt::Key_Left: handled = key(VTERM_KEY_LEFT); break;
        case Qt::Key_Right: handled = key(VTERM_KEY_RIGHT); break;
        case Qt::Key_Insert: handled = key(VTERM_KEY_INS); break;
        case Qt::Key_Delete: handled = key(VTERM_KEY_DEL); break;
        case Qt::Key_Home: handled = key(VTERM_KEY_HOME); break;
        case Qt::Key_End: handled = key(VTERM_KEY_END); break;
        case Qt::Key_PageUp: handled = key(VTERM_KEY_PAGEUP); break;
        case Qt::Key_PageDown: handled = key(VTERM_KEY_PAGEDOWN); break;
        default:
            if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
                handled = key(VTermKey(VTERM_KEY_FUNCTION(1 + qtKey - Qt::Key_F1)));
            break;
        }
    }
    if (!handled && (modifiers & Qt::ControlModifier)) {
        // Control characters the classic way: Ctrl+letter, Ctrl+[ \ ] ^ _,
        // Ctrl+Space and Ctrl+@ (NUL), Ctrl+? (DEL).
        int c = -1;
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            c = qtKey - Qt::Key_A + 1;
        else if (qtKey == Qt::Key_Space || qtKey == Qt::Key_At || qtKey == Qt::Key_2)
            c = 0;
        else if (qtKey >= Qt::Key_BracketLeft && qtKey <= Qt::Key_Underscore)
            c = qtKey - Qt::Key_At;
        else if (qtKey >= Qt::Key_3 && qtKey <= Qt::Key_7)
            c = 0x1b + (qtKey - Qt::Key_3);
        else if (qtKey == Qt::Key_8 || qtKey == Qt::Key_Question)
            c = 0x7f;
        else if (qtKey == Qt::Key_Slash)
            c = 0x1f;
        if (c >= 0) {
            if (modifiers & Qt::AltModifier)
                d->pendingOutput.append('\x1b');
            d->pendingOutput.append(char(c));
            handled = true;
        }
    }
    if (!handled && !text.isEmpty()) {
        const QList<uint> ucs = text.toUcs4();
        bool printable = true;
        for (uint u : ucs)
            if (u < 0x20 || u == 0x7f)
                printable = false;
        if (printable) {
            if (modifiers & Qt::AltModifier)
                d->pendingOutput.append('\x1b');
            d->pendingOutput.append(text.toUtf8());
            handled = true;
        }
    }
    d->echoFrom(typedFrom);
    d->flush();
    return handled;
}

void TerminalEmulator::sendText(const QString &text)
{
    if (text.isEmpty())
        return;
    const qsizetype typedFrom = d->pendingOutput.size();
    d->pendingOutput.append(text.toUtf8());
    d->echoFrom(typedFrom);
    d->flush();
}

void TerminalEmulator::paste(const QString &text)
{
    if (text.isEmpty())
        return;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Pasted text is text, as in xterm: a control in it would act as a
    // key (ESC, ^C, ^U) or, as ESC [201~, end a bracketed paste early.
    // Only tabs and line ends stay; the rest, C1 and DEL too, become blanks.
    for (QChar &ch : t) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\r') || (u >= 0x7f && u <= 0x9f))
            ch = QLatin1Char(' ');
    }
    const qsizetype typedFrom = d->pendingOutput.size();
    vterm_keyboard_start_paste(d->vt);
    d->pendingOutput.append(t.toUtf8());
    vterm_keyboard_end_paste(d->vt);
    d->echoFrom(typedFrom);
    d->flush();
}

void TerminalEmulator::mouseMove(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (d->mouseMode == TerminalMouseMode::None)
        return;
    vterm_mouse_move(d->vt, std::clamp(row, 0, d->rows - 1), std::clamp(column, 0, d->columns - 1), toVTerm(modifiers));
    d->flush();
}

void TerminalEmulator::mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers)
{
    if (d->mouseMode == TerminalMouseMode::None)
        return;
    vterm_mouse_button(d->vt, button, pressed, toVTerm(modifiers));
    d->flush();
}

void TerminalEmulator::focusIn()
{
    vterm_state_focus_in(d->state);
    d->flush();
}

void TerminalEmulator::focusOut()
{
    vterm_state_focus_out(d->state);
    d->flush();
}
