#include "TerminalEmulatorPrivate.h"

#include "TerminalGrammar.h"

#include <algorithm>
#include <cstring>

// The half column. xterm lays a row of double width (or height) out in
// half the columns rounded up: on a grid of odd width the row's last
// character shows its left half, and the cursor can stand on it.
// libvterm rounds down, so that column is the kit's:
//   - libvterm's cursor stands in it, one past the row as libvterm counts
//     it (which libvterm lets a line feed or a mark keep, but pulls in at
//     the end of every control sequence, after a glyph or a tab that ends
//     at its edge); the kit puts it back where xterm's would be;
//   - a character there is the kit's to draw, and its last glyph: a wrap
//     is pending after it, and the next character, which libvterm gets
//     with its cursor past its edge, wraps as in xterm;
//   - moves and edits within the row (CUF, HPR, CHA, HPA, CHT, HT, EL,
//     ECH, ICH, DCH, and text in insert mode) run while libvterm is told
//     the row is of single width, and the cursor is brought back to the
//     half column if it went past.
// Nothing of this runs unless a grid of odd width shows a row of double
// width (mends.halfColumns); left and right margins turn it off.

// The row's half column, or -1 when it has none.
int TerminalEmulator::Private::halfColumn(int row) const
{
    if (!mends.halfColumns || unsigned(row) >= unsigned(rows) || screen.leftRightMarginMode())
        return -1;
    return vterm_state_get_lineinfo(state, row)->doublewidth ? columns / 2 : -1;
}

void TerminalEmulator::Private::updateHalfColumns()
{
    const bool on = columns % 2 == 1 && columns >= 3 && screen.hasSpecialLines();
    if (on == mends.halfColumns)
        return;
    mends.halfColumns = on;
    updateCharacterSets(); // every character is looked at
    scanner.setInterestingFinals(interestingFinals()); // and every control sequence
}

// Gives the cursor's row a line attribute in libvterm alone.
void TerminalEmulator::Private::markRow(const char *mark)
{
    lane.givingMarks = true;
    vterm_input_write(vt, mark, 3);
    lane.givingMarks = false;
}

// Puts libvterm's cursor in the half column of its row.
void TerminalEmulator::Private::toHalfColumn(int row)
{
    const char *const mark = markSequence(attributeOf(*vterm_state_get_lineinfo(state, row)));
    const QByteArray move = "\x1b[" + QByteArray::number(columns / 2 + 1) + 'G';
    markRow(markSequence(TerminalLineAttribute::Normal));
    vterm_input_write(vt, move.constData(), std::size_t(move.size()));
    markRow(mark);
}

// Text while a half column may be reached: libvterm takes the characters
// that cannot reach one, and the kit each one that can, as xterm would
// place it.
void TerminalEmulator::Private::halfColumnText(const char *from, const char *to)
{
    auto printable = [](unsigned char c) { return c >= 0x20 && c != 0x7f; };
    for (const char *p = from; p < to;) {
        if (!printable(static_cast<unsigned char>(*p))) {
            if (*p == '\t')
                halfColumnTab(p);
            ++p;
            continue;
        }
        const char *runEnd = std::find_if(p, to, [&](char c) { return !printable(static_cast<unsigned char>(c)); });
        feedTo(p);
        VTermPos at;
        vterm_state_get_cursorpos(state, &at);
        const int half = halfColumn(at.row);
        if (half < 0 && !lane.autowrap) {
            textWithoutAutowrap(p, runEnd); // it cannot leave the row
            p = runEnd;
            continue;
        }
        if (mends.insertMode && half >= 0 && at.col < half) {
            p = insertedBeforeHalfColumn(p, runEnd, at, half);
            continue;
        }
        // Characters take two columns at most: so many end before the
        // edge of the row (a wrap could bring the text onto another).
        int safe = ((half < 0 ? rowWidth(at.row) : half) - at.col - 1) / 2;
        if (safe <= 0) {
            p = half < 0 ? std::min(p + TermKitDetail::TerminalGrammar::utf8Length(static_cast<unsigned char>(*p)), runEnd)
                         : halfColumnCharacter(p, runEnd, at, half);
            continue;
        }
        for (; p < runEnd && safe > 0; --safe)
            do
                ++p;
            while (p < runEnd && TermKitDetail::TerminalGrammar::isContinuation(static_cast<unsigned char>(*p)));
    }
}

// The character at p, with the marks after it, on a row with a half
// column, the cursor two columns from it or nearer. Returns where the
// text goes on.
const char *TerminalEmulator::Private::halfColumnCharacter(const char *p, const char *runEnd, VTermPos at, int half)
{
    const auto b = static_cast<unsigned char>(*p);
    const auto length = std::size_t(TermKitDetail::TerminalGrammar::utf8Length(b));
    // Cut by the write, the scanner holds it for the next; not UTF-8, libvterm's.
    if (std::size_t(runEnd - p) < length)
        return runEnd;
    if (length == 1 && b >= 0x80)
        return p + 1;
    const char *after = p + length;
    after += leadingMarks(std::string_view(after, std::size_t(runEnd - after)));
    const int width = b < 0x80 ? 1 : glyphWidth(p, length);
    if (at.col > half || width == 0 || (at.col == half && lane.autowrap && wrapPending()))
        return after; // libvterm's: a wrap, or nothing of the half column
    if (at.col == half) {
        // A wide character has no room: with autowrap libvterm wraps it,
        // without it is left out.
        if (width == 2) {
            if (!lane.autowrap)
                scanner.skipTo(after);
            return after;
        }
        drawInHalfColumn(at.row, half, p, after, 1);
        return after;
    }
    if (at.col + width == half) {
        // libvterm keeps its cursor on the character, xterm's goes on.
        feedTo(after);
        toHalfColumn(at.row);
        return after;
    }
    if (at.col + width > half) {
        drawInHalfColumn(at.row, at.col, p, after, 2);
        return after;
    }
    return after;
}

// In insert mode libvterm moves the cells up to its edge: a character
// before the half column goes in while libvterm is told the row is of
// single width, so that the half column's character moves on too.
const char *TerminalEmulator::Private::insertedBeforeHalfColumn(const char *p, const char *runEnd, VTermPos at, int half)
{
    const auto length = std::size_t(TermKitDetail::TerminalGrammar::utf8Length(static_cast<unsigned char>(*p)));
    if (std::size_t(runEnd - p) < length)
        return runEnd;
    const char *after = p + length;
    after += leadingMarks(std::string_view(after, std::size_t(runEnd - after)));
    if (at.col + (length == 1 ? 1 : glyphWidth(p, length)) > half)
        return halfColumnCharacter(p, runEnd, at, half);
    const char *const mark = markSequence(attributeOf(*vterm_state_get_lineinfo(state, at.row)));
    markRow(markSequence(TerminalLineAttribute::Normal));
    feedTo(after);
    markRow(mark);
    return after;
}

// The kit draws a character of the text (with its marks) that ends in
// the half column.
void TerminalEmulator::Private::drawInHalfColumn(int row, int column, const char *from, const char *to, int width)
{
    feedTo(from);
    putInHalfColumn(row, column, QString::fromUtf8(from, qsizetype(to - from)), width);
    scanner.skipTo(to);
    // To a repeat after it, and to the wrap, the character came as any other.
    scanner.setAfterGraphic(true);
    scanner.setAfterSequence(false);
    scanner.setWrapEnded(false);
}

// A character that ends in the half column, in the screen, and libvterm's
// cursor there with the kit's wrap pending.
void TerminalEmulator::Private::putInHalfColumn(int row, int column, const QString &character, int width)
{
    const QList<uint> text = character.toUcs4();
    const char32_t first = text.value(0);
    screen.write(row, column, &first, 1, width);
    if (text.size() > 1)
        screen.addMarks(row, column, std::u32string(text.begin() + 1, text.end()));
    toHalfColumn(row);
    mends.repeatable = true;
    ++mends.glyphCount;
    mends.lastGlyph = {row, columns / 2};
    mends.lastGlyphWidth = 1;
    mends.glyphInHalfColumn = true;
    lane.pendingWrapMaybe = true;
    lane.pendingWrapUnknown = false;
}

// A repeat that reaches a half column: libvterm repeats the glyph up to
// it, the kit puts one in it. Returns how many are left to repeat.
int TerminalEmulator::Private::repeatIntoHalfColumn(const QByteArray &glyph, int count)
{
    VTermPos at;
    vterm_state_get_cursorpos(state, &at);
    const int half = halfColumn(at.row);
    if (half < 0 || mends.lastGlyphWidth != 1 || at.col > half || (at.col == half && wrapPending()))
        return count;
    const int before = std::min(count, half - at.col);
    const QByteArray glyphs = glyph.repeated(before);
    vterm_input_write(vt, glyphs.constData(), std::size_t(glyphs.size()));
    if (before == count) {
        if (at.col + before == half)
            toHalfColumn(at.row);
        return 0;
    }
    putInHalfColumn(at.row, half, QString::fromUtf8(glyph), 1);
    return count - before - 1;
}

// A tab on a row with a half column goes as far as xterm's would.
void TerminalEmulator::Private::halfColumnTab(const char *p)
{
    feedTo(p);
    VTermPos at;
    vterm_state_get_cursorpos(state, &at);
    const int half = halfColumn(at.row);
    if (half < 0 || at.col >= half)
        return;
    const char *const mark = markSequence(attributeOf(*vterm_state_get_lineinfo(state, at.row)));
    markRow(markSequence(TerminalLineAttribute::Normal));
    feedTo(p + 1);
    vterm_state_get_cursorpos(state, &at);
    if (at.col > half)
        toHalfColumn(at.row);
    markRow(mark);
}

// A control sequence while a grid of odd width shows a row of double
// width: the kit's mends, then the cursor where xterm's would be.
void TerminalEmulator::Private::halfColumnSequence(const Sequence &sequence, const char *end)
{
    VTermPos at;
    vterm_state_get_cursorpos(state, &at);
    const int half = halfColumn(at.row);
    const bool pending = wrapPending();
    const char f = sequence.final;
    const bool plain = !sequence.leader && !sequence.intermediates;
    const bool withinRow = half >= 0 && ((plain && std::strchr("CaGI`KX@P", f)) || (sequence.leader == '?' && f == 'K'))
        && !scanner.sequenceText(end).empty();
    const char *mark = nullptr;
    if (withinRow) {
        scanner.passBefore();
        if (scanner.atGround()) {
            mark = markSequence(attributeOf(*vterm_state_get_lineinfo(state, at.row)));
            markRow(markSequence(TerminalLineAttribute::Normal));
        }
    }
    mendSequence(sequence, end);
    feedTo(end);
    VTermPos now;
    vterm_state_get_cursorpos(state, &now);
    if (mark) {
        if (now.col > half)
            toHalfColumn(now.row);
        markRow(mark);
        return;
    }
    const int nowHalf = halfColumn(now.row);
    if (nowHalf < 0 || now.col != nowHalf - 1)
        return;
    // libvterm pulled its cursor in from where xterm's is.
    auto holdsMode = [&](std::initializer_list<int> modes) {
        return std::any_of(sequence.args.begin(), sequence.args.begin() + sequence.count,
                           [&](int m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); });
    };
    int column = -1;
    bool stayed = false;
    if (plain && (f == 'H' || f == 'f'))
        column = sequence.arg(1, 1) - 1;
    else if (plain && (f == 'A' || f == 'B' || f == 'd' || f == 'e' || f == 'k'))
        column = at.col;
    else if (plain ? !std::strchr("DEFGILMZ`abjru", f)
                   : !(sequence.leader == '?' && (f == 'h' || f == 'l') && holdsMode({3, 6, 1048, 1049})))
        stayed = now.row == at.row;
    if (stayed)
        column = at.col;
    if (column < nowHalf)
        return;
    toHalfColumn(now.row);
    if (stayed && pending) {
        lane.pendingWrapMaybe = true;
        lane.pendingWrapUnknown = false;
    }
}

// Marks after the kit's glyph in a half column join it there.
bool TerminalEmulator::Private::marksInHalfColumn(std::string_view marks)
{
    if (!wrapPending())
        return false;
    const VTermPos g = mends.lastGlyph;
    const bool second = screen.line(g.row).cells[std::size_t(g.col)].attributes & TerminalCell::WideContinuation;
    const QList<uint> text = QString::fromUtf8(marks.data(), qsizetype(marks.size())).toUcs4();
    screen.addMarks(g.row, second ? g.col - 1 : g.col, std::u32string(text.begin(), text.end()));
    return true;
}

// DECRC of a cursor saved in a half column puts it back there, with the
// kit's wrap if one was pending.
bool TerminalEmulator::Private::restoredInHalfColumn(const SavedCursor &saved)
{
    const int row = std::clamp(saved.row, 0, rows - 1);
    if (saved.column != halfColumn(row))
        return false;
    toHalfColumn(row);
    if (saved.wrapPending) {
        mends.lastGlyph = {row, saved.column};
        mends.lastGlyphWidth = 1;
        mends.glyphInHalfColumn = true;
        lane.pendingWrapMaybe = true;
        lane.pendingWrapUnknown = false;
    }
    return true;
}
