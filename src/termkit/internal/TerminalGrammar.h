#pragma once
// Internal to termkit: libvterm 0.1.4's reading of the child's output, as
// the kit relies on it, in one place: where an escape sequence, a control
// sequence or a string ends, how long a UTF-8 character is, and the limits
// of a control sequence's parameters. Every part of the kit that looks at
// the bytes before libvterm does asks here; tst_termkit_terminal_grammar holds each
// rule against libvterm itself, and the strings libvterm does not know
// (SOS, PM, APC) against what the kit shows of them.

#include <cstddef>

namespace TermKitDetail::TerminalGrammar {

// libvterm keeps 16 parameters of a control sequence and writes past its
// array with more; the kit passes on no more than these.
inline constexpr int MaxParameters = 16;
// The largest parameter value the kit passes on (libvterm would wrap a
// larger one to 31 bits); digits that would go past it are dropped.
inline constexpr int MaxValue = 0xffff;

// CAN and SUB end any sequence or string, which is then not run.
constexpr bool cancels(unsigned char c) { return c == 0x18 || c == 0x1a; }
// After ESC: these start a string, OSC and DCS.
constexpr bool startsString(unsigned char c) { return c == ']' || c == 'P'; }
// Right after ESC (controls may come between, intermediates may not):
// these start SOS, PM and APC. libvterm 0.1.4 knows none of them (ESC X,
// ESC ^ and ESC _ are escape sequences to it, and the text after them is
// shown); xterm shows nothing of them, and neither does the kit, which
// never hands them on. Only CAN, SUB and ESC end them (BEL does not), and
// nothing inside them acts.
constexpr bool startsHiddenString(unsigned char c) { return c == 'X' || c == '^' || c == '_'; }
// After ESC and any intermediates: the final byte of an escape sequence
// (a "[" or a string's introducer aside), and what else ends one.
constexpr bool isEscapeFinal(unsigned char c) { return c >= 0x30 && c <= 0x7e; }
constexpr bool endsEscape(unsigned char c) { return isEscapeFinal(c) || cancels(c); }
constexpr bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
// Digits, ';', ':' and the leaders '<' '=' '>' '?'.
constexpr bool isParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
// A parameter proper: a digit, ';' or ':'.
constexpr bool isParameter(unsigned char c) { return c >= 0x30 && c <= 0x3b; }
constexpr bool isLeader(unsigned char c) { return c >= 0x3c && c <= 0x3f; }
constexpr bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
// Inside a control sequence: a byte at which libvterm gives the sequence
// up (and drops that byte): one from 0x80 on, a parameter byte after an
// intermediate, a leader after a parameter.
constexpr bool abandonsControlSequence(unsigned char c, bool afterIntermediate, bool afterParameter)
{
    return c >= 0x80 || (afterIntermediate && isParameterByte(c)) || (afterParameter && isLeader(c));
}
// The final of a control sequence (without leader or intermediates) after
// which libvterm has no wrap pending, even where the cursor stays: the
// cursor moves.
constexpr bool endsPendingWrap(unsigned char final)
{
    switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H':
    case 'a': case 'd': case 'e': case 'f': case 'j': case 'k': case '`':
        return true;
    default:
        return false;
    }
}
// Inside a string: BEL ends it, as do CAN and SUB; ESC \ too.
constexpr bool endsString(unsigned char c) { return c == 0x07 || cancels(c); }

// The bytes of a UTF-8 character that starts with b, as libvterm's decoder
// counts them (its five- and six-byte forms, and the overlong 0xC0 and 0xC1,
// included); 1 for any other byte.
constexpr int utf8Length(unsigned char b)
{
    return b < 0xc0 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : b < 0xf8 ? 4 : b < 0xfc ? 5 : b < 0xfe ? 6 : 1;
}
constexpr bool isContinuation(unsigned char b) { return (b & 0xc0) == 0x80; }
// Where a UTF-8 character that the bytes from..end stop in the middle of
// begins; null when they end with a whole one (or with no UTF-8 at all).
const char *unfinishedCharacter(const char *from, const char *end);

// Where the escape sequence, control sequence or string that starts at p
// (an ESC) ends: just past its last byte, which for a control sequence
// given up is the byte that gave it up; null when the bytes end first.
// interrupted: another ESC ended it, which is not part of it.
const char *sequenceEnd(const char *p, const char *end, bool &interrupted);

} // namespace TermKitDetail::TerminalGrammar
