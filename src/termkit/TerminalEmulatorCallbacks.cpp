#include "TerminalEmulatorPrivate.h"

#include "TerminalGrammar.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxTitleLength = 4096;

TermKitDetail::TerminalRect toRect(VTermRect r)
{
    return {r.start_row, r.end_row, r.start_col, r.end_col};
}

TerminalColor fromVTerm(const VTermColor &c)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
        return TerminalColor::defaultColor();
    if (VTERM_COLOR_IS_INDEXED(&c))
        return TerminalColor::indexed(c.indexed.idx);
    return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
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

// The bytes of the characters at the start of text that libvterm joins to
// the glyph before them: combining marks, zero-width format characters
// (the joiner of an emoji sequence among them) and medial jamo.
std::size_t TerminalEmulator::Private::leadingMarks(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && static_cast<unsigned char>(text[n]) >= 0xcc) {
        const auto b = static_cast<unsigned char>(text[n]);
        const std::size_t length = b < 0xe0 ? 2 : b < 0xf0 ? 3 : b < 0xf8 ? 4 : 0;
        if (length == 0 || n + length > text.size())
            break;
        char32_t c = b & (0x7f >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto t = static_cast<unsigned char>(text[n + i]);
            if ((t & 0xc0) != 0x80)
                return n;
            c = (c << 6) | (t & 0x3f);
        }
        const QChar::Category category = QChar::category(c);
        if (!(category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
              || (category == QChar::Other_Format && c != 0xad) || (c >= 0x1160 && c <= 0x11ff)))
            break;
        n += length;
    }
    return n;
}

TerminalLineAttribute TerminalEmulator::Private::attributeOf(const VTermLineInfo &info)
{
    return !info.doublewidth      ? TerminalLineAttribute::Normal
        : info.doubleheight == 1 ? TerminalLineAttribute::DoubleHeightTop
        : info.doubleheight == 2 ? TerminalLineAttribute::DoubleHeightBottom
                                 : TerminalLineAttribute::DoubleWidth;
}

// The escape sequence that gives the cursor's row a line attribute.
const char *TerminalEmulator::Private::markSequence(TerminalLineAttribute attribute)
{
    static const char *const asSequence[] = {"\x1b#5", "\x1b#6", "\x1b#3", "\x1b#4"};
    return asSequence[int(attribute)];
}

namespace {

// On a grid of one column libvterm would make a double-width line no
// column wide: its cursor goes to column -1, and a tab stop set there
// lands before its array. xterm keeps one column on such a line.
bool libvtermTakesDoubleWidth(int columns)
{
    return columns >= 2;
}

} // namespace

int TerminalEmulator::Private::onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
{
    Private *d = self(user);
    d->mends.repeatable = info->width > 0; // what libvterm's repeat steps by
    ++d->mends.glyphCount;
    d->mends.lastGlyph = pos;
    d->mends.lastGlyphWidth = std::max(info->width, 1);
    d->mends.glyphInHalfColumn = false;
    // libvterm keeps a wrap pending after a glyph at the edge, and
    // says nothing of it: the kit follows it from here.
    d->lane.pendingWrapUnknown = false;
    d->lane.pendingWrapMaybe
        = pos.col + info->width >= (d->screen.specialLinesKnownAbsent() ? d->columns : d->columns / 2);
    if (d->lane.replaying)
        return 1; // the kit drew this glyph already
    const TerminalCell pen = d->screen.pen;
    if (std::exchange(d->mends.rejoining, false)) {
        // A glyph given again with its marks keeps its own colours and attributes.
        d->screen.pen = d->screen.line(pos.row).cells[std::size_t(pos.col)];
        d->screen.pen.character = 0;
        d->screen.pen.attributes &= ~(TerminalCell::Wide | TerminalCell::WideContinuation | TerminalCell::Combining);
    }
    d->screen.write(pos.row, pos.col, info->chars, 1, info->width);
    d->screen.pen = pen;
    if (info->chars[0] && info->chars[1]) {
        std::u32string marks;
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i)
            marks.push_back(info->chars[i]);
        d->screen.addMarks(pos.row, pos.col, std::move(marks));
    }
    return 1;
}

int TerminalEmulator::Private::onMoveCursor(VTermPos pos, VTermPos, int visible, void *user)
{
    Private *d = self(user);
    // Moved away from the last glyph: no wrap is pending.
    if (pos.row != d->mends.lastGlyph.row || pos.col != d->mends.lastGlyph.col)
        d->lane.pendingWrapMaybe = false;
    d->cursorRow = pos.row;
    d->cursorColumn = pos.col;
    d->cursorVisible = visible;
    return 1;
}

int TerminalEmulator::Private::onScrollRect(VTermRect rect, int downward, int rightward, void *user)
{
    Private *d = self(user);
    ++d->mends.scrollRects;
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != d->columns)
        return 0; // libvterm falls back to moverect and erase
    d->screen.scroll(toRect(rect), downward);
    return 1;
}

int TerminalEmulator::Private::onMoveRect(VTermRect dest, VTermRect src, void *user)
{
    self(user)->screen.move(toRect(dest), toRect(src));
    return 1;
}

int TerminalEmulator::Private::onErase(VTermRect rect, int selective, void *user)
{
    Private *d = self(user);
    d->screen.erase(toRect(rect), selective || d->mends.isoErase);
    return 1;
}

int TerminalEmulator::Private::onInitPen(void *user)
{
    // Protection is not part of SGR: a reset of the pen keeps it.
    TerminalCell &pen = self(user)->screen.pen;
    const std::uint16_t kept = pen.attributes & TerminalCell::Protected;
    pen = TerminalCell{};
    pen.attributes = kept;
    return 1;
}

int TerminalEmulator::Private::onSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
{
    TerminalCell &pen = self(user)->screen.pen;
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

int TerminalEmulator::Private::onSetTermProp(VTermProp prop, VTermValue *val, void *user)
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
        if (bool(val->boolean) != d->screen.isAlternate()) {
            // libvterm keeps one set of double-width marks for both
            // screens: the ones it has are the other screen's.
            d->lane.marksStale = true;
            d->screen.showAlternate(val->boolean, d->mends.keepAlternate);
            d->updateHalfColumns();
            d->altPending = true;
        }
        break;
    case VTERM_PROP_TITLE:
        d->setTitle(QString::fromUtf8(val->string ? val->string : ""));
        break;
    default: break;
    }
    return 1;
}

void TerminalEmulator::Private::setTitle(const QString &text)
{
    const QString t = stripControls(text);
    if (t != title) {
        title = t;
        titlePending = true;
    }
}

int TerminalEmulator::Private::onBell(void *user)
{
    self(user)->bellPending = true;
    return 1;
}

int TerminalEmulator::Private::onResize(int newRows, int newColumns, VTermPos *delta, void *user)
{
    Private *d = self(user);
    delta->row = d->screen.resize(newRows, newColumns, d->cursorRow);
    d->rows = newRows;
    d->columns = newColumns;
    return 1;
}

// DECDWL and DECDHL: libvterm keeps the cursor and wrapping at half the
// columns (rounded down; the column over on an odd grid is the kit's);
// the view draws the line at twice the size. On one column
// libvterm keeps the line normal, which is xterm's one column.
int TerminalEmulator::Private::onSetLineInfo(int row, const VTermLineInfo *info, const VTermLineInfo *, void *user)
{
    Private *d = self(user);
    if (d->lane.givingMarks)
        return 1;
    d->screen.setLineAttribute(row, attributeOf(*info));
    return !info->doublewidth || libvtermTakesDoubleWidth(d->columns);
}

int TerminalEmulator::Private::onOsc(const char *command, size_t length, void *user)
{
    Private *d = self(user);
    const QByteArray text(command, qsizetype(length));
    // OSC 7: the shell's current directory. Everything else (the
    // clipboard of OSC 52 above all) is ignored.
    if (text.startsWith("7;"))
        d->directoriesPending.append(stripControls(QString::fromUtf8(text.mid(2))));
    return 1;
}

void TerminalEmulator::Private::onOutput(const char *bytes, size_t length, void *user)
{
    self(user)->pendingOutput.append(bytes, qsizetype(length));
}

const VTermStateCallbacks &TerminalEmulator::Private::stateCallbacks()
{
    static const VTermStateCallbacks callbacks = {
        &onPutGlyph, &onMoveCursor, &onScrollRect, &onMoveRect, &onErase, &onInitPen,
        &onSetPenAttr, &onSetTermProp, &onBell, &onResize, &onSetLineInfo,
    };
    return callbacks;
}

const VTermParserCallbacks &TerminalEmulator::Private::fallbackCallbacks()
{
    static const VTermParserCallbacks callbacks = {nullptr, nullptr, nullptr, nullptr, &onOsc, nullptr, nullptr};
    return callbacks;
}

// Everything libvterm parses passes here, cut to its parameter limit,
// whatever the scanner left out or added.
void TerminalEmulator::Private::parse(std::string_view limited, const std::vector<TermKitDetail::CsiParameterLimit::Repeat> &repeats,
    const std::vector<std::size_t> &alignments, const std::vector<std::size_t> &marks,
    const std::vector<std::size_t> &wrapEnds)
{
    std::size_t from = 0;
    // Marks that begin a write, or come right after a sequence, after a
    // glyph in the last column: libvterm reads them apart from the glyph
    // and would lose them or set them on the next line.
    if (std::exchange(lane.feedStart, false))
        from = joinMarks(limited, 0);
    std::size_t r = 0, a = 0, m = 0, w = 0;
    constexpr std::size_t None = std::string_view::npos;
    for (;;) {
        while (w < wrapEnds.size() && wrapEnds[w] < from)
            ++w;
        while (r < repeats.size() && repeats[r].final < from)
            ++r;
        while (a < alignments.size() && alignments[a] < from)
            ++a;
        while (m < marks.size() && marks[m] < from)
            ++m;
        const std::size_t repeat = r < repeats.size() ? repeats[r].final : None;
        const std::size_t alignment = a < alignments.size() ? alignments[a] : None;
        const std::size_t mark = m < marks.size() ? marks[m] : None;
        const std::size_t wrapEnd = w < wrapEnds.size() ? wrapEnds[w] : None;
        const std::size_t next = std::min({repeat, alignment, mark, wrapEnd});
        if (next == None)
            break;
        vterm_input_write(vt, limited.data() + from, next - from);
        from = next;
        if (next == wrapEnd) {
            // The control left the cursor where it was, on the glyph whose
            // wrap libvterm still keeps.
            if (wrapPending()) {
                // After the kit's glyph in a half column libvterm has no wrap of its own.
                if (!mends.glyphInHalfColumn)
                    vterm_input_write(vt, backOntoLastGlyph(), 6);
                lane.pendingWrapMaybe = false;
            }
            ++w;
        } else if (next == mark) {
            from = joinMarks(limited, next);
            ++m;
        } else if (next == alignment) {
            // DECALN's glyphs leave libvterm's repeat width as it was,
            // and take the default colours, not the pen's.
            const bool before = mends.repeatable;
            const TerminalCell penBefore = std::exchange(screen.pen, TerminalCell{});
            vterm_input_write(vt, limited.data() + next, 1);
            screen.pen = penBefore;
            mends.repeatable = before;
            from = next + 1;
            ++a;
        } else {
            // With no glyph to repeat xterm does nothing; CAN makes libvterm
            // drop the request instead of looping for ever. What a repeat drew
            // is not repeated again.
            const int count = repeats[r].count;
            if (count == 0) {
                vterm_input_write(vt, "b", 1);
            } else {
                vterm_input_write(vt, "\x18", 1);
                if (mends.repeatable)
                    repeatLastGlyph(count);
            }
            mends.repeatable = false;
            from = next + 1;
            ++r;
        }
    }
    vterm_input_write(vt, limited.data() + from, limited.size() - from);
    // A repeat can leave a wrap pending one column past its last glyph;
    // one with the cursor on it is known.
    if (!repeats.empty()) {
        VTermPos at;
        vterm_state_get_cursorpos(state, &at);
        if (!lane.pendingWrapMaybe || at.row != mends.lastGlyph.row || at.col != mends.lastGlyph.col)
            lane.pendingWrapUnknown = true;
    }
    // libvterm says nothing of a move that ends its wrap in place.
    if (scanner.wrapEnded())
        lane.pendingWrapMaybe = false;
    keepCursorInside();
    if (lane.marksStale && scanner.atGround())
        giveLineMarks();
}

// Bytes that end libvterm's pending wrap and leave its cursor on the last
// glyph: a step off it and back, the other way round on a row the glyph
// fills (a grid of one column, a wide glyph on two).
const char *TerminalEmulator::Private::backOntoLastGlyph() const
{
    return mends.lastGlyph.col > 0 ? "\x1b[D\x1b[C" : "\x1b[C\x1b[D";
}

// xterm repeats a glyph as if it came count times more: a wide one by
// characters, the text wrapping at the edge. libvterm's own repeat steps by
// columns and stops at the edge. Past a screenful, more glyphs only scroll
// whole lines of them away: the kit leaves those lines out, which changes
// nothing on the screen.
void TerminalEmulator::Private::repeatLastGlyph(int count)
{
    const QByteArray glyph = q->cellText(mends.lastGlyph.row, mends.lastGlyph.col).toUtf8();
    if (glyph.isEmpty() || (mends.halfColumns && (count = repeatIntoHalfColumn(glyph, count)) == 0))
        return;
    const int perLine = std::max(1, rowWidth(mends.lastGlyph.row) / mends.lastGlyphWidth);
    const int screenful = (rows + 1) * perLine;
    if (count > screenful)
        count = screenful + (count - screenful) % perLine;
    const QByteArray glyphs = glyph.repeated(count);
    vterm_input_write(vt, glyphs.constData(), std::size_t(glyphs.size()));
}

// The marks at limited[at] join the glyph in the last column they follow,
// as in xterm: libvterm is given the glyph again with them, in one write,
// with its wrap undone (the glyph brings it back); the glyph keeps its
// colours and attributes. Returns where libvterm is to go on.
std::size_t TerminalEmulator::Private::joinMarks(std::string_view limited, std::size_t at)
{
    const std::size_t length = leadingMarks(limited.substr(at));
    if (length == 0)
        return at;
    if (mends.glyphInHalfColumn && marksInHalfColumn(limited.substr(at, length)))
        return at + length;
    // Without autowrap the cursor went on past a wide glyph that ends in
    // the last column (textWithoutAutowrap): it is brought back to it.
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    const bool pastWideGlyph = !lane.autowrap && mends.lastGlyphWidth == 2 && cursor.row == mends.lastGlyph.row
        && cursor.col == mends.lastGlyph.col + 1 && cursor.col + 1 == rowWidth(cursor.row);
    if (!pastWideGlyph && (!lane.autowrap || !wrapPending()))
        return at;
    const QByteArray glyph = q->cellText(mends.lastGlyph.row, mends.lastGlyph.col).toUtf8();
    // A mark that stands alone in the cell would join the glyph before it.
    if (glyph.isEmpty() || leadingMarks(std::string_view(glyph.constData(), std::size_t(glyph.size()))) > 0)
        return at;
    if (pastWideGlyph)
        vterm_input_write(vt, "\x1b[D", 3);
    else
        vterm_input_write(vt, backOntoLastGlyph(), 6);
    QByteArray joined = glyph;
    joined.append(limited.data() + at, qsizetype(length));
    mends.rejoining = true;
    vterm_input_write(vt, joined.constData(), std::size_t(joined.size()));
    mends.rejoining = false;
    if (pastWideGlyph)
        vterm_input_write(vt, "\x1b[C", 3);
    return at + length;
}

// libvterm is shown the glyph under its cursor again, not drawn, so that
// its wrap is pending after it.
void TerminalEmulator::Private::replayGlyph(int row, int column)
{
    const QString glyph = q->cellText(row, column);
    QByteArray bytes = glyph.isEmpty() ? QByteArray(" ") : glyph.toUtf8();
    if (mends.insertMode)
        bytes = "\x1b[4l" + bytes + "\x1b[4h";
    lane.replaying = true;
    inject(bytes.constData());
    lane.replaying = false;
}

// With DECAWM reset libvterm still takes a wide character that finds one
// column left onto the next row; xterm leaves it out, so that nothing
// lands on another row. One that ends in the last column leaves xterm's
// cursor there, where the next character lands; libvterm's would stay on
// its first half. Only a character of three bytes or more can be wide,
// and libvterm is asked where its cursor is only when one may be near
// the edge: the text goes on to it in as few writes as before.
void TerminalEmulator::Private::textWithoutAutowrap(const char *from, const char *to)
{
    using TermKitDetail::TerminalGrammar::utf8Length;
    auto printable = [](unsigned char c) { return c >= 0x20 && c != 0x7f; };
    bool known = false; // whether the cursor's row, and a column it is not right of, are
    int width = 0;
    int most = 0;
    auto locate = [&](const char *at) {
        feedTo(at);
        VTermPos cursor;
        vterm_state_get_cursorpos(state, &cursor);
        width = rowWidth(cursor.row);
        most = cursor.col;
        known = true;
    };
    for (const char *p = from; p < to;) {
        const auto b = static_cast<unsigned char>(*p);
        if (!printable(b)) {
            if (b == '\r')
                most = 0;
            else if (b != '\b' && b != 0x07 && b != 0)
                known = false; // a tab, a line feed or another control that may move it
            ++p;
            continue;
        }
        // Long plain text is drawn as the scanner would have it drawn,
        // up to the last columns but one.
        if (p == from || !printable(static_cast<unsigned char>(p[-1]))) {
            const char *runEnd = std::find_if(p, to, [&](char c) { return !printable(static_cast<unsigned char>(c)); });
            if (runEnd - p >= TermKitDetail::TerminalOutputScanner::MinPlainText) {
                feedTo(p);
                if (const char *done = plainText(p, runEnd); done > p) {
                    p = done;
                    known = false;
                    continue;
                }
            }
        }
        const auto length = std::size_t(utf8Length(b));
        if (b < 0xe0 || length < 3) {
            most = std::min(most + (b < 0x80 || b >= 0xc0 ? 1 : 0), width - 1);
            ++p;
            continue;
        }
        if (std::size_t(to - p) < length) {
            ++p; // cut by the write: libvterm's
            continue;
        }
        if (!known)
            locate(p);
        if (most + 2 < width) {
            most += 2;
            p += length;
            continue;
        }
        locate(p);
        known = false;
        if (most + 2 < width || glyphWidth(p, length) != 2) {
            p += length;
            continue;
        }
        if (most + 2 > width) {
            scanner.skipTo(p + length);
        } else {
            const std::size_t marks = leadingMarks(std::string_view(p + length, std::size_t(to - p) - length));
            feedTo(p + length + marks);
            inject("\x1b[C");
            p += marks;
        }
        p += length;
    }
}

// The columns libvterm gives a character, on a row of its own.
int TerminalEmulator::Private::glyphWidth(const char *character, std::size_t length)
{
    if (!widthProbe) {
        widthProbe = vterm_new(1, 4);
        vterm_set_utf8(widthProbe, 1);
        vterm_state_reset(vterm_obtain_state(widthProbe), 1);
    }
    vterm_input_write(widthProbe, "\r", 1);
    vterm_input_write(widthProbe, character, length);
    VTermPos at;
    vterm_state_get_cursorpos(vterm_obtain_state(widthProbe), &at);
    return at.col;
}

// Tells libvterm the double-width marks of the screen's rows where
// they differ from the ones it has.
void TerminalEmulator::Private::giveLineMarks()
{
    lane.marksStale = false;
    QByteArray moved;
    for (int r = 0; r < rows; ++r) {
        TerminalLineAttribute want = screen.lineAttribute(r);
        if (!libvtermTakesDoubleWidth(columns))
            want = TerminalLineAttribute::Normal;
        if (want == attributeOf(*vterm_state_get_lineinfo(state, r)))
            continue;
        moved += "\x1b[" + QByteArray::number(r + 1) + ";1H" + markSequence(want);
    }
    if (moved.isEmpty())
        return;
    VTermPos at;
    vterm_state_get_cursorpos(state, &at);
    const VTermPos cursor = at;
    if (mends.originMode) {
        moved.prepend("\x1b[?6l");
        moved += "\x1b[?6h";
        at.row -= screen.region().startRow;
        at.col -= screen.region().startColumn;
    }
    moved += "\x1b[" + QByteArray::number(at.row + 1) + ';' + QByteArray::number(at.col + 1) + 'H';
    lane.pendingWrapUnknown = true;
    lane.givingMarks = true;
    vterm_input_write(vt, moved.constData(), std::size_t(moved.size()));
    lane.givingMarks = false;
    if (cursor.col > 0 && cursor.col == halfColumn(cursor.row))
        toHalfColumn(cursor.row);
}

// The columns libvterm lets text take on a row.
int TerminalEmulator::Private::rowWidth(int row) const
{
    return vterm_state_get_lineinfo(state, row)->doublewidth ? columns / 2 : columns;
}

// libvterm can leave its cursor outside the grid: above a shrunk grid in
// origin mode, or below it when a cursor saved before the grid shrank
// comes back (1049l). Everything it drew next would land outside. A CUP
// puts it back (in origin mode counted from the margin, still inside).
void TerminalEmulator::Private::keepCursorInside()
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
        lane.pendingWrapMaybe = false; // a CUP ends a pending wrap
    }
    // The restore also reports the saved place before libvterm clamps it.
    if (cursorRow < 0 || cursorRow >= height || cursorColumn < 0 || cursorColumn >= width) {
        cursorRow = std::clamp(pos.row, 0, height - 1);
        cursorColumn = std::clamp(pos.col, 0, width - 1);
    }
}

