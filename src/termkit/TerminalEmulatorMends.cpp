#include "TerminalEmulatorPrivate.h"

#include "TerminalGrammar.h"

#include <algorithm>
#include <cstring>

void TerminalEmulator::Private::resetTracking(bool hard)
{
    mends.charsets = {};
    mends.originMode = false;
    screen.resetMargins();
    screen.pen.attributes &= ~(TerminalCell::Conceal | TerminalCell::Faint);
    mends.singleShift = 0;
    mends.insertMode = false;
    // DECSTR too leaves every cell erasable from here on.
    mends.protectMode = ProtectMode::Off;
    setProtection(false);
    if (hard) {
        // libvterm keeps both through a soft reset.
        lane.autowrap = true;
        lane.newlineMode = false;
        mends.saved = {};
        mends.eightBitControls = false;
        mends.localEcho = false;
        mends.mouseEncoding = 0;
        mends.x10Mouse = false;
    }
    updateCharacterSets();
}

void TerminalEmulator::Private::updateCharacterSets()
{
    mends.translating = mends.charsets.designation[mends.charsets.left] != 'B';
    scanner.setTextMatters(mends.translating || mends.singleShift || !lane.autowrap || mends.halfColumns);
}

void TerminalEmulator::Private::answer(const QByteArray &introducer7, char introducer8, const QByteArray &body, bool stringTerminated)
{
    if (mends.eightBitControls)
        pendingOutput.append(introducer8);
    else
        pendingOutput.append(introducer7);
    pendingOutput.append(body);
    if (stringTerminated)
        pendingOutput.append(mends.eightBitControls ? QByteArray("\x9c") : QByteArray("\x1b\\"));
}

void TerminalEmulator::Private::saveCursor()
{
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    mends.saved[screen.isAlternate()] = {true, pos.row, pos.col, screen.pen, mends.charsets, mends.originMode, wrapPending()};
}

// xterm's DECRC: position, pen, protection, character sets, origin mode
// and a pending wrap come back; without a DECSC the cursor goes home with
// the defaults.
void TerminalEmulator::Private::restoreCursor()
{
    const SavedCursor s = mends.saved[screen.isAlternate()].valid ? mends.saved[screen.isAlternate()] : SavedCursor{};
    QByteArray bytes;
    if (s.originMode != mends.originMode)
        bytes += s.originMode ? "\x1b[?6h" : "\x1b[?6l";
    mends.originMode = s.originMode;
    const TermKitDetail::TerminalRect &region = screen.region();
    const int row = std::clamp(s.row, 0, rows - 1) - (mends.originMode ? region.startRow : 0);
    const int column = std::clamp(s.column, 0, columns - 1) - (mends.originMode ? region.startColumn : 0);
    bytes += "\x1b[" + QByteArray::number(std::max(row, 0) + 1) + ';' + QByteArray::number(std::max(column, 0) + 1) + 'H';
    bytes += sgrOf(s.pen);
    toLibvterm(bytes.constData(), std::size_t(bytes.size()));
    lane.pendingWrapMaybe = false; // a CUP ends a pending wrap
    if (!restoredInHalfColumn(s) && s.wrapPending) {
        replayGlyph(s.row, s.column);
        // To a repeat after it, the DECRC was a sequence all the same.
        scanner.setAfterGraphic(false);
        scanner.setAfterSequence(true);
    }
    mends.charsets = s.charsets;
    updateCharacterSets();
    constexpr std::uint16_t kitAttributes = TerminalCell::Conceal | TerminalCell::Faint | TerminalCell::Protected;
    screen.pen.attributes = (screen.pen.attributes & ~kitAttributes) | (s.pen.attributes & kitAttributes);
}

// The SGR that gives libvterm the pen's attributes and colours.
QByteArray TerminalEmulator::Private::sgrOf(const TerminalCell &p)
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
QByteArray TerminalEmulator::Private::colourParameters(TerminalColor c, int base)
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

void TerminalEmulator::Private::answerColourQuery(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(';');
    const QByteArray end = mends.oscTerminator == 0x07 ? QByteArray("\x07")
        : mends.eightBitControls                     ? QByteArray("\x9c")
                                                     : QByteArray("\x1b\\");
    auto spec = [](QRgb c) {
        auto channel = [](int v) { return QByteArray::number(v * 257, 16).rightJustified(4, '0'); };
        return "rgb:" + channel(qRed(c)) + '/' + channel(qGreen(c)) + '/' + channel(qBlue(c));
    };
    auto reply = [&](const QByteArray &body) {
        pendingOutput.append(mends.eightBitControls ? QByteArray("\x9d") : QByteArray("\x1b]"));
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
    // OSC 10;?;?;? asks for the foreground, the background and then the
    // cursor's colour.
    int which = fields[0].toInt();
    for (qsizetype i = 1; i < fields.size() && which <= 12; ++i, ++which)
        if (fields[i] == "?")
            reply(QByteArray::number(which) + ';'
                  + spec(which == 10 ? colours.foreground : which == 11 ? colours.background : colours.cursor));
}

// The character that c (0x21..0x7E) stands for in a set, as UTF-8 onto
// out; false when it stands for itself. Line drawing as xterm draws it:
// 0x5F a blank, y and z as <= and >= (libvterm's table has slanted ones).
bool TerminalEmulator::Private::translated(char set, char c, std::string &out)
{
    static constexpr char16_t lineDrawing[32] = {
        u' ',      u'\u25C6', u'\u2592', u'\u2409', u'\u240C', u'\u240D', u'\u240A', u'\u00B0',
        u'\u00B1', u'\u2424', u'\u240B', u'\u2518', u'\u2510', u'\u250C', u'\u2514', u'\u253C',
        u'\u23BA', u'\u23BB', u'\u2500', u'\u23BC', u'\u23BD', u'\u251C', u'\u2524', u'\u2534',
        u'\u252C', u'\u2502', u'\u2264', u'\u2265', u'\u03C0', u'\u2260', u'\u00A3', u'\u00B7',
    };
    char16_t u;
    if (set == '0' && c >= 0x5f && c < 0x7f)
        u = lineDrawing[c - 0x5f];
    else if (set == 'A' && c == '#')
        u = u'\u00A3';
    else if (set == Latin1Set && c > 0x20 && c < 0x7f)
        u = char16_t(static_cast<unsigned char>(c) + 0x80);
    else
        return false;
    if (u < 0x80) {
        out.push_back(char(u));
    } else if (u < 0x800) {
        out.push_back(char(0xc0 | (u >> 6)));
        out.push_back(char(0x80 | (u & 0x3f)));
    } else {
        out.push_back(char(0xe0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3f)));
        out.push_back(char(0x80 | (u & 0x3f)));
    }
    return true;
}

// Text in GL while GL holds a set other than ASCII: libvterm gets the
// characters it stands for, in one write with what follows them (a
// combining mark), and the rest as it came.
void TerminalEmulator::Private::translate(char set, const char *from, const char *to)
{
    std::string text;
    const char *first = to;
    for (const char *p = from; p < to; ++p) {
        if (first == to) {
            std::string probe;
            if (!translated(set, *p, probe))
                continue;
            first = p;
            text.reserve(std::size_t(to - p) * 3);
        }
        if (!translated(set, *p, text))
            text.push_back(*p);
    }
    if (first == to)
        return;
    feedTo(first);
    toLibvterm(text.data(), text.size());
    scanner.skipTo(to);
}

// An OSC ends here: libvterm reads it now, so that an answer to it can
// end as the request did.
void TerminalEmulator::Private::stringEnded(char kind, const std::string &start, char terminator, const char *after)
{
    if (kind != ']')
        return;
    if (start.starts_with("4;") || start.starts_with("10;") || start.starts_with("11;") || start.starts_with("12;")) {
        feedTo(after);
        mends.oscTerminator = terminator;
        answerColourQuery(QByteArray::fromStdString(start));
    }
}

// Text while GL holds a set other than ASCII, or after a single shift.
void TerminalEmulator::Private::text(const char *from, const char *to, const char *bufferEnd)
{
    if (mends.singleShift) [[unlikely]]
        from = singleShifted(from, bufferEnd);
    if (mends.translating)
        translate(mends.charsets.designation[mends.charsets.left], from, to);
    else if (mends.halfColumns)
        halfColumnText(from, to);
    else if (!lane.autowrap)
        textWithoutAutowrap(from, to);
}

bool TerminalEmulator::Private::marginsPassOver(const char *params, const char *end)
{
    const MarginsRequest request = marginsRequest(params, end);
    if (request.kind == MarginsRequest::Ignored)
        return false;
    if (request.kind == MarginsRequest::Set)
        screen.setTopBottomMargins(request.top, request.bottom);
    return true;
}

// The character after SS2 or SS3 into a set other than ASCII.
const char *TerminalEmulator::Private::singleShifted(const char *p, const char *end)
{
    if (p == end)
        return p;
    std::string text;
    if (translated(mends.charsets.designation[mends.singleShift], *p, text)) {
        feedTo(p);
        toLibvterm(text.data(), text.size());
        scanner.skipTo(++p);
    }
    mends.singleShift = 0;
    updateCharacterSets();
    return p;
}

// SO and SI, in the text or inside a sequence.
void TerminalEmulator::Private::shift(char c, const char *after)
{
    const std::uint8_t set = c == 0x0e ? 1 : 0;
    if (mends.charsets.left == set)
        return;
    feedTo(after);
    mends.charsets.left = set;
    updateCharacterSets();
}

void TerminalEmulator::Private::escapeSequence(const Sequence &sequence, const char *end)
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
            // libvterm keeps the mouse report's form and the tracking
            // through RIS (and says nothing of them).
            inject("\x1b[?1006l\x1b[?1000l");
            resetTracking(true);
            lane.pendingWrapMaybe = false;
            break;
        case 'n':
        case 'o': {
            Charsets next = mends.charsets;
            next.left = f == 'n' ? 2 : 3;
            if (next.left != mends.charsets.left) {
                feedTo(end);
                mends.charsets = next;
                updateCharacterSets();
            }
            break;
        }
        case 'N':
        case 'O':
            // A single shift into a set other than ASCII is the kit's.
            if (mends.charsets.designation[f == 'N' ? 2 : 3] != 'B' && replaceSequence(end)) {
                mends.singleShift = f == 'N' ? 2 : 3;
                updateCharacterSets();
            }
            break;
        case 'V': // SPA: protected as by DECSCA, and against ED and EL too
        case 'W': // EPA
            if (replaceSequence(end)) {
                mends.protectMode = ProtectMode::Iso;
                setProtection(f == 'V');
            }
            break;
        case '~': mends.charsets.right = 1; break;
        case '}': mends.charsets.right = 2; break;
        case '|': mends.charsets.right = 3; break;
        default: break;
        }
        break;
    case '(':
    case ')':
    case '*':
    case '+':
        // The kit's sets; libvterm keeps the old one for any other.
        if ((f == 'B' || f == '0' || f == 'A') && replaceSequence(end))
            designate(seq.intermediate - '(', f);
        break;
    case '-':
    case '.':
    case '/':
        // 96-character sets into G1..G3: Latin-1 only.
        if (f == 'A' && replaceSequence(end))
            designate(seq.intermediate - '-' + 1, Latin1Set);
        break;
    case ' ':
        if (f == 'F' || f == 'G')
            mends.eightBitControls = f == 'G';
        break;
    case '#': // a line attribute: text after it may reach a half column
        feedTo(end);
        updateHalfColumns();
        break;
    default:
        break;
    }
}

void TerminalEmulator::Private::designate(int g, char set)
{
    mends.charsets.designation[g] = set;
    if (g == mends.charsets.left)
        updateCharacterSets();
}

void TerminalEmulator::Private::setProtection(bool on)
{
    if (on)
        screen.pen.attributes |= TerminalCell::Protected;
    else
        screen.pen.attributes &= ~TerminalCell::Protected;
    // ED and EL need a look only while SPA's protection is in force.
    scanner.setInterestingFinals(interestingFinals());
}

void TerminalEmulator::Private::mendSequence(const Sequence &sequence, const char *end)
{
    seq = sequence;
    const char f = seq.final;
    if (seq.leader == '?') {
        if (f == 'h' || f == 'l')
            privateModes(end, f == 'h');
        else if (f == 'n')
            decStatus(end);
        else if ((f == 'J' || f == 'K') && mends.protectMode == ProtectMode::Iso)
            erase(end);
        else if (f == 'p' && seq.intermediate == '$' && seq.intermediates == 1)
            reportDecMode(end);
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
        // XTVERSION: the terminal's name and version.
        else if (f == 'q' && seq.arg(0, 0) == 0 && !seq.intermediate && replaceSequence(end))
            answer("\x1bP", '\x90', ">|Quellmark(" QUELLMARK_VERSION ")", true);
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
            QByteArray reset = "\x1b[4l\x1b[?6l\x1b[?69l\x1b[r\x1b[0m\x1b[?25h\x1b[?1l\x1b>";
            reset += "\x1b[" + QByteArray::number(at.row + 1) + ';' + QByteArray::number(at.col + 1) + 'H';
            inject(reset.constData());
            mends.saved = {};
            resetTracking(false);
        } else if (seq.intermediate == '"' && f == 'q') { // DECSCA
            feedTo(end);
            mends.protectMode = ProtectMode::Dec;
            setProtection(seq.arg(0, 0) == 1);
        } else if (seq.intermediate == ' ' && (f == '@' || f == 'A')) { // SL, SR
            feedTo(end);
            screen.shiftColumns(std::max(seq.arg(0, 1), 1) * (f == '@' ? 1 : -1)); // in the margins
        } else if (seq.intermediate == '$' && f == 'p' && replaceSequence(end)) { // DECRQM, an ANSI mode
            reportAnsiMode(seq.arg(0, 0));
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
        const quint64 before = mends.scrollRects;
        feedTo(end);
        if (mends.scrollRects != before)
            inject("\r");
        break;
    }
    case 'J':
    case 'K':
    case 'X': // ECH as well
        if (mends.protectMode == ProtectMode::Iso)
            erase(end);
        break;
    case 't':
        windowOperation(end);
        break;
    case 'c':
        if (seq.arg(0, 0) == 0 && replaceSequence(end))
            answer("\x1b[", '\x9b', "?62;22c", false);
        break;
    case 'h':
    case 'l':
        for (int i = 0; i < seq.count; ++i)
            if (seq.args[i] == 12) // SRM
                mends.localEcho = f == 'l';
        // libvterm sets or resets only the first of these modes.
        if (seq.count > 0 && seq.args[0] == 4) // IRM
            mends.insertMode = f == 'h';
        if (seq.count > 0 && seq.args[0] == 20) // LNM
            lane.newlineMode = f == 'h';
        break;
    case 'n':
        if (seq.arg(0, 0) == 6) {
            scanner.passBefore(); // the glyph before may be the one at the edge
            if ((mends.originMode || (wrapPending() && mends.lastGlyphWidth == 2)) && replaceSequence(end))
                reportPosition(false);
        }
        break;
    case 'r': {
        // Whole in this write: read as marginsPassOver reads it.
        const std::string_view whole = scanner.sequenceText(end);
        if (whole.size() >= 3 && std::ptrdiff_t(whole.size() - 3) <= MarginParameterBytes
            && whole.find_first_not_of("0123456789:;<=>?", 2) == whole.size() - 1) {
            const MarginsRequest request = marginsRequest(whole.data() + 2, whole.data() + whole.size() - 1);
            if (request.kind == MarginsRequest::Ignored)
                replaceSequence(end);
            else if (request.kind == MarginsRequest::Set)
                screen.setTopBottomMargins(request.top, request.bottom);
            break;
        }
        // Cut by a write or holding controls: kept in the same form.
        QByteArray text;
        for (int i = 0; i < std::min(seq.count, 2); ++i)
            text += (i ? ";" : "") + (seq.args[i] < 0 ? QByteArray() : QByteArray::number(seq.args[i]));
        const MarginsRequest request = marginsRequest(text.constData(), text.constData() + text.size());
        if (request.kind != MarginsRequest::Set) {
            replaceSequence(end);
            break;
        }
        screen.setTopBottomMargins(request.top, request.bottom);
        break;
    }
    case 's':
        if (!screen.leftRightMarginMode()) {
            // SCOSC: the cursor is saved as by DECSC.
            if (seq.count == 0 && replaceSequence(end))
                saveCursor();
        } else {
            const int left = std::clamp(seq.arg(0, 1) - 1, 0, columns);
            screen.setLeftRightMargins(left, std::clamp(seq.arg(1, columns), left, columns));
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

// ED, EL and ECH (and the selective forms) while SPA's protection holds.
void TerminalEmulator::Private::erase(const char *end)
{
    scanner.passBefore();
    mends.isoErase = true;
    feedTo(end);
    mends.isoErase = false;
}

// The VT220 status reports libvterm does not answer.
void TerminalEmulator::Private::decStatus(const char *end)
{
    const int which = seq.arg(0, 0);
    if (which == 6) {
        if (replaceSequence(end))
            reportPosition(true);
        return;
    }
    // The locator's status (55, and 53 as vttest asks it): no locator,
    // as xterm answers both; its type (56): none that can be named.
    const char *reply = which == 15 ? "?13n"
        : which == 25               ? "?20n"
        : which == 26               ? "?27;1;0;0n"
        : which == 53 || which == 55 ? "?53n"
        : which == 56                ? "?57;0n"
                                     : nullptr;
    if (reply && replaceSequence(end))
        answer("\x1b[", '\x9b', reply, false);
}

// DECRPM for an ANSI mode, as xterm answers: 1 set, 2 reset, 4 reset for
// good, 0 a mode it does not know.
void TerminalEmulator::Private::reportAnsiMode(int mode)
{
    int value = 0;
    switch (mode) {
    case 2: value = 2; break;                  // KAM: the keyboard is never locked
    case 4: value = mends.insertMode ? 1 : 2; break; // IRM
    case 12: value = mends.localEcho ? 2 : 1; break; // SRM
    case 20: value = lane.newlineMode ? 1 : 2; break; // LNM
    case 1: case 3: case 5: case 7: case 10: case 11: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
        value = 4;
        break;
    default: break;
    }
    answer("\x1b[", '\x9b', QByteArray::number(mode) + ';' + QByteArray::number(value) + "$y", false);
}

// DECRPM for the DEC modes the kit keeps itself, as xterm answers them;
// libvterm answers for its own, and 0 for a mode neither knows.
void TerminalEmulator::Private::reportDecMode(const char *end)
{
    const int mode = seq.arg(0, 0);
    int value = 0;
    switch (mode) {
    case 3: value = 2; break;  // DECCOLM never takes 132 columns
    case 9: value = mends.x10Mouse ? 1 : 2; break;
    case 47:
    case 1049: value = screen.isAlternate() ? 1 : 2; break;
    case 1048: value = 1; break; // a DECRC without DECSC has the defaults to go back to
    default: return;
    }
    if (replaceSequence(end))
        answer("\x1b[", '\x9b', '?' + QByteArray::number(mode) + ';' + QByteArray::number(value) + "$y", false);
}

// CSI 22 t and CSI 23 t push and pop the title (0 or 2: the window's
// title; 1: the icon's, which the kit does not keep, so the title
// stays). Every other window operation is libvterm's, which runs none.
void TerminalEmulator::Private::windowOperation(const char *end)
{
    const int op = seq.arg(0, 0);
    if ((op != 22 && op != 23) || !replaceSequence(end))
        return;
    const int which = seq.arg(1, 0);
    if (op == 22) {
        if (mends.savedTitles.size() == MaxSavedTitles)
            mends.savedTitles.erase(mends.savedTitles.begin());
        // An icon-only entry keeps the title below it, as xterm's does.
        mends.savedTitles.push_back(which == 1 && !mends.savedTitles.empty() ? mends.savedTitles.back() : title);
    } else if (!mends.savedTitles.empty()) {
        const QString pushed = mends.savedTitles.back();
        mends.savedTitles.pop_back();
        if (which != 1)
            setTitle(pushed);
    }
}

// Each mode of a list goes to libvterm on its own, so that every one
// applies, and the kit acts on its own in order.
void TerminalEmulator::Private::privateModes(const char *end, bool set)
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
void TerminalEmulator::Private::privateMode(int mode, bool set, const char *end)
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
        if (!screen.leftRightMarginMode())
            inject("\x1b[?69h\x1b[s\x1b[?69l");
        else
            inject("\x1b[s");
        inject("\x1b[H\x1b[2J");
        screen.setTopBottomMargins(0, rows);
        screen.setLeftRightMargins(0, columns);
        break;
    case 6:
        pass(mode);
        mends.originMode = set;
        break;
    case 7: {
        const bool wasPending = wrapPending() && !mends.glyphInHalfColumn; // the kit's wrap needs nothing
        pass(mode);
        autowrapChanged(set, wasPending);
        break;
    }
    case 9:
        // X10's mode, in xterm's way: it takes the place of any other
        // tracking, and a reset of it, or of any other, ends all.
        pass(mode);
        inject("\x1b[?1000l");
        mends.x10Mouse = set;
        if (set)
            mouseMode = TerminalMouseMode::Click;
        break;
    case 1000:
    case 1002:
    case 1003:
        pass(mode);
        mends.x10Mouse = false;
        break;
    case 1005:
    case 1006:
    case 1015:
        pass(mode);
        // As libvterm: the last form set applies; any reset, X10's.
        mends.mouseEncoding = set ? mode : 0;
        break;
    case 69:
        pass(mode);
        screen.setLeftRightMarginMode(set);
        break;
    case 47:
        if (end)
            break; // libvterm has it already and ignores it
        mends.keepAlternate = true;
        pass(1047);
        mends.keepAlternate = false;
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
        if (set && !screen.isAlternate())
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

// xterm's wrap after a glyph in the last column waits whether autowrap is
// on or not; libvterm keeps one only while autowrap is on.
bool TerminalEmulator::Private::wrapPending()
{
    if (!lane.pendingWrapMaybe || lane.pendingWrapUnknown)
        return false;
    VTermPos at;
    vterm_state_get_cursorpos(state, &at);
    return at.row == mends.lastGlyph.row && at.col == mends.lastGlyph.col
        && mends.lastGlyph.col + mends.lastGlyphWidth >= rowWidth(at.row);
}

// DECAWM changed with a glyph in the last column and the cursor on it:
// set, libvterm is shown the glyph again (not drawn) so that the next
// one wraps; reset, its wrap ends, and the next glyph takes that column.
void TerminalEmulator::Private::autowrapChanged(bool set, bool wrapWasPending)
{
    const bool changed = set != lane.autowrap;
    lane.autowrap = set;
    updateCharacterSets(); // without autowrap the text is looked at
    if (!changed || !wrapWasPending)
        return;
    if (!set) {
        inject(backOntoLastGlyph());
        lane.pendingWrapMaybe = true; // xterm's wrap waits still, for DECAWM set
        return;
    }
    replayGlyph(mends.lastGlyph.row, mends.lastGlyph.col);
}

TerminalEmulator::Private::MarginsRequest TerminalEmulator::Private::marginsRequest(const char *params, const char *end) const
{
    if (std::any_of(params, end, [](char c) { return TermKitDetail::TerminalGrammar::isLeader(static_cast<unsigned char>(c)); }))
        return {};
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
    if (bottom <= top)
        return {MarginsRequest::Ignored};
    return {MarginsRequest::Set, top - 1, bottom};
}

// CPR and DECXCPR in origin mode count from the margins, as xterm's do;
// DECXCPR names the page too, always the first. After a wide character
// at the edge, xterm's cursor is in the last column, libvterm's on the
// character's first half.
void TerminalEmulator::Private::reportPosition(bool dec)
{
    const int row = cursorRow - (mends.originMode ? screen.region().startRow : 0) + 1;
    const int past = wrapPending() && mends.lastGlyphWidth == 2 ? 1 : 0;
    const int column = cursorColumn + past - (mends.originMode ? screen.region().startColumn : 0) + 1;
    const QByteArray position = QByteArray::number(row) + ';' + QByteArray::number(column);
    answer("\x1b[", '\x9b', dec ? '?' + position + ";1R" : position + 'R', false);
}

// Conceal and faint are ours; libvterm keeps the rest of the pen. A
// colour in the colon form with a colour space field, empty or not,
// loses the field on the way to libvterm, which would take it for red.
void TerminalEmulator::Private::penAttributes(const char *end)
{
    const std::string_view text = scanner.sequenceText(end);
    if ((seq.subArgs || colourOutOfRange()) && !text.empty() && replaceSequence(end)) {
        const QByteArray mended = withoutColoursOutOfRange(withoutColourSpace(QByteArray(text.data(), qsizetype(text.size()))));
        if (!mended.isEmpty())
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
    const std::uint16_t before = screen.pen.attributes;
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
    screen.pen.attributes = (screen.pen.attributes & ~ours) | (after & ours);
}

// Whether a colour of the SGR (semicolon form) has a value past 255.
bool TerminalEmulator::Private::colourOutOfRange() const
{
    for (int i = 0; i + 2 < seq.count; ++i) {
        const int a = seq.args[i];
        if ((a != 38 && a != 48 && a != 58) || (seq.subArgs & (1u << i)))
            continue;
        const int values = seq.args[i + 1] == 5 ? 1 : seq.args[i + 1] == 2 ? 3 : 0;
        for (int k = 0; k < values && i + 2 + k < seq.count; ++k)
            if (seq.args[i + 2 + k] > 255)
                return true;
        i += 1 + values;
    }
    return false;
}

// ESC [ ... m without the colours that have a value past 255, which
// xterm ignores (libvterm takes them modulo 256); empty when nothing is
// left of it.
QByteArray TerminalEmulator::Private::withoutColoursOutOfRange(const QByteArray &sgr)
{
    auto tooLarge = [](const QByteArray &v) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        return !v.isEmpty() && (!ok || n > 255);
    };
    auto isColour = [](const QByteArray &v) { return v == "38" || v == "48" || v == "58"; };
    const QList<QByteArray> parameters = sgr.mid(2, sgr.size() - 3).split(';');
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const QByteArray &p = parameters[i];
        if (p.contains(':')) {
            const QList<QByteArray> sub = p.split(':');
            const int values = !isColour(sub[0]) ? 0 : sub.value(1) == "5" ? 1 : sub.value(1) == "2" ? 3 : 0;
            bool bad = false;
            for (qsizetype k = 2; k < 2 + values && k < sub.size(); ++k)
                bad |= tooLarge(sub[k]);
            if (!bad)
                kept.append(p);
            continue;
        }
        const int values = !isColour(p) || i + 1 >= parameters.size() ? 0
            : parameters[i + 1] == "5"                              ? 1
            : parameters[i + 1] == "2"                              ? 3
                                                                    : 0;
        if (values == 0 || i + 1 + values >= parameters.size()) {
            kept.append(p);
            continue;
        }
        bool bad = false;
        for (qsizetype k = i + 2; k < i + 2 + values; ++k)
            bad |= tooLarge(parameters[k]);
        if (!bad)
            kept.append(parameters.mid(i, 2 + values));
        i += 1 + values;
    }
    return kept.isEmpty() ? QByteArray() : "\x1b[" + kept.join(';') + 'm';
}

// ESC [ ... m with every "38:2:cs:r:g:b" (and 48, 58) as "38:2:r:g:b".
QByteArray TerminalEmulator::Private::withoutColourSpace(const QByteArray &sgr)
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
