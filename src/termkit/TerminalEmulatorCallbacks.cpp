#include "TerminalEmulatorPrivate.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxTitleLength = 4096;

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

int TerminalEmulator::Private::onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
{
    Private *d = self(user);
    d->repeatable = info->width > 0; // what libvterm's repeat steps by
    ++d->glyphCount;
    d->lastGlyph = pos;
    // libvterm keeps a wrap pending after a glyph at the edge, and
    // says nothing of it: the kit follows it from here.
    d->pendingWrapUnknown = false;
    d->pendingWrapMaybe = pos.col + info->width >= (d->hasSpecialLines || d->specialLinesDirty ? d->columns / 2 : d->columns);
    if (d->replaying)
        return 1; // the kit drew this glyph already
    d->putGlyph(info->chars, info->width, pos.row, pos.col);
    return 1;
}

void TerminalEmulator::Private::putGlyph(const std::uint32_t *chars, int width, int row, int col)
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

void TerminalEmulator::Private::putGlyphSlowly(const std::uint32_t *chars, int width, VTermPos pos, TerminalLine &l)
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

int TerminalEmulator::Private::onMoveCursor(VTermPos pos, VTermPos, int visible, void *user)
{
    Private *d = self(user);
    // Moved away from the last glyph: no wrap is pending.
    if (pos.row != d->lastGlyph.row || pos.col != d->lastGlyph.col)
        d->pendingWrapMaybe = false;
    d->cursorRow = pos.row;
    d->cursorColumn = pos.col;
    d->cursorVisible = visible;
    return 1;
}

int TerminalEmulator::Private::onScrollRect(VTermRect rect, int downward, int rightward, void *user)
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

int TerminalEmulator::Private::onMoveRect(VTermRect dest, VTermRect src, void *user)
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

int TerminalEmulator::Private::onErase(VTermRect rect, int selective, void *user)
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

int TerminalEmulator::Private::onInitPen(void *user)
{
    // Protection is not part of SGR: a reset of the pen keeps it.
    TerminalCell &pen = self(user)->pen;
    const std::uint16_t kept = pen.attributes & TerminalCell::Protected;
    pen = TerminalCell{};
    pen.attributes = kept;
    return 1;
}

int TerminalEmulator::Private::onSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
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

int TerminalEmulator::Private::onBell(void *user)
{
    self(user)->bellPending = true;
    return 1;
}

int TerminalEmulator::Private::onResize(int newRows, int newColumns, VTermPos *delta, void *user)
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
int TerminalEmulator::Private::onSetLineInfo(int row, const VTermLineInfo *info, const VTermLineInfo *, void *user)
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

// Returns how far the cursor's content moved down (negative: up).
int TerminalEmulator::Private::resizeBuffer(Buffer &b, int newRows, int newColumns, int cursor, bool withHistory)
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
void TerminalEmulator::Private::parse(std::string_view limited, const std::vector<std::size_t> &repeats,
    const std::vector<std::size_t> &alignments)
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
        pendingWrapUnknown = true;
    keepCursorInside();
    if (!staleMarks.empty() && scanner.atGround())
        giveLineMarks(std::exchange(staleMarks, {}));
}

// Tells libvterm the double-width marks of the screen's rows where
// they differ from the ones it has.
void TerminalEmulator::Private::giveLineMarks(const std::vector<TerminalLineAttribute> &has)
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
    pendingWrapUnknown = true;
    vterm_input_write(vt, moved.constData(), std::size_t(moved.size()));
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
        pendingWrapMaybe = false; // a CUP ends a pending wrap
    }
    // The restore also reports the saved place before libvterm clamps it.
    if (cursorRow < 0 || cursorRow >= height || cursorColumn < 0 || cursorColumn >= width) {
        cursorRow = std::clamp(pos.row, 0, height - 1);
        cursorColumn = std::clamp(pos.col, 0, width - 1);
    }
}

void TerminalEmulator::Private::clearLine(TerminalLine &l, int from, int to, const TerminalCell &fill)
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
void TerminalEmulator::Private::eraseUnprotected(VTermRect rect, const TerminalCell &fill)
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

void TerminalEmulator::Private::resetBuffer(Buffer &b, int r, int c)
{
    forgetRow();
    markSpecialLines();
    b.lines.assign(r, TerminalLine{std::vector<TerminalCell>(c), {}});
    b.top = 0;
}
