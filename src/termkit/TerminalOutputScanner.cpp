#include "TerminalOutputScanner.h"

#include "TerminalGrammar.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace TermKitDetail {

using namespace TermKitDetail::TerminalGrammar;

namespace {

// The first byte at or after p that is not a parameter byte (0x30-0x3F).
const char *skipParameters(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi8(char(0xf0));
    const __m128i digits = _mm_set1_epi8(0x30);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int inside = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), digits));
        if (inside != 0xffff)
            return p + __builtin_ctz(unsigned(~inside));
        p += 16;
    }
#endif
    while (p < end && static_cast<unsigned char>(*p - 0x30) < 0x10)
        ++p;
    return p;
}

// The next ESC, SO or SI at or after p.
const char *findSpecial(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i esc = _mm_set1_epi8(0x1b);
    const __m128i shift = _mm_set1_epi8(0x0e);
    const __m128i low = _mm_set1_epi8(char(0xfe));
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(_mm_and_si128(v, low), shift));
        const int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == 0x1b || (*p & 0xfe) == 0x0e)
            return p;
    return end;
}

// Whether SGR parameters may hold 2, 8, 22 or 28 as a parameter of their
// own (a colour's 8 may be taken for one: the full parse tells them
// apart), sub-parameters, whose colour form the kit mends, a value past
// 255 or a colour without its kind at the end.
[[gnu::always_inline]] inline bool mayHoldKitAttributes(const char *params, const char *end, const char *bufferEnd)
{
    const std::ptrdiff_t n = end - params;
    if (n == 0)
        return false;
    // A colour without its kind at the end, which the kit drops.
    if (n >= 2 && params[n - 1] == '8' && (params[n - 2] == '3' || params[n - 2] == '4') && (n == 2 || params[n - 3] == ';'))
        return true;
#ifdef __SSE2__
    if (n < 32 && bufferEnd - params >= 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(params));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(params + 16));
        auto bits = [&](char c) {
            return quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_set1_epi8(c))))
                | (quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_set1_epi8(c)))) << 16);
        };
        const quint32 inside = (1u << n) - 1;
        const quint32 colons = bits(':') & inside;
        const quint32 separators = (bits(';') & inside) | colons;
        const quint32 eights = bits('8') & inside;
        const quint32 twos = bits('2') & inside;
        const quint32 starts = (separators << 1) | 1;
        const quint32 ends = (separators >> 1) | (1u << (n - 1));
        const quint32 lastDigit = eights | twos; // 8 or 2, alone or after a 2
        const quint32 leadingZeros = bits('0') & starts & ~ends; // "08" is 8
        const quint32 leaders = (bits('<') | bits('=') | bits('>') | bits('?')) & inside; // taken apart byte by byte
        // A value past 255 (a colour's, which the kit drops): four digits
        // or more, or three from 256 on.
        auto above = [&](__m128i half, char c) {
            return quint32(_mm_movemask_epi8(_mm_cmpgt_epi8(half, _mm_set1_epi8(c))));
        };
        const quint32 digit = ((above(low, '/') & ~above(low, '9')) | ((above(high, '/') & ~above(high, '9')) << 16)) & inside;
        const quint32 over2 = (above(low, '2') | (above(high, '2') << 16)) & digit;
        const quint32 over5 = (above(low, '5') | (above(high, '5') << 16)) & digit;
        const quint32 fives = bits('5') & inside;
        const quint32 threeDigits = starts & digit & (digit >> 1) & (digit >> 2);
        const quint32 large = threeDigits & ((digit >> 3) | over2 | (twos & ((over5 >> 1) | ((fives >> 1) & (over5 >> 2)))));
        return colons | leadingZeros | leaders | large | (lastDigit & starts & ends)
            | (twos & starts & (lastDigit >> 1) & (ends >> 1));
    }
#else
    Q_UNUSED(bufferEnd);
#endif
    return std::memchr(params, '8', std::size_t(n)) || std::memchr(params, '2', std::size_t(n))
        || std::memchr(params, ':', std::size_t(n));
}

} // namespace

// A parameter byte of a control sequence: digits, ';', ':' or a leader.
void TerminalOutputScanner::Sequence::add(unsigned char c)
{
    if (isLeader(c)) {
        if (count == 0 && !intermediate)
            leader = char(c);
        return;
    }
    if (count == 0)
        count = 1, args[0] = -1;
    if (c <= '9') {
        if (!inSub && count <= Sequence::MaxArgs) {
            // As CsiParameterLimit passes it on: digits past the largest value go.
            int &a = args[count - 1];
            const int next = (a < 0 ? 0 : a * 10) + int(c - '0');
            if (next <= MaxValue)
                a = next;
        }
    } else if (c == ';') {
        if (count < Sequence::MaxArgs)
            args[count] = -1;
        ++count;
        inSub = false;
    } else if (count <= Sequence::MaxArgs) { // ':'
        subArgs |= 1u << (count - 1);
        inSub = true;
    }
}


std::size_t TerminalOutputScanner::heldCompletion(const char *data, std::size_t length) const
{
    std::size_t k = 0;
    if (static_cast<unsigned char>(m_held.front()) >= 0x80) {
        // A character goes on with its last bytes. One that the next byte
        // shows unfinished goes on with the whole write, as it would in a
        // longer one: the text after it is not cut from it.
        const std::size_t want = std::size_t(std::max<qsizetype>(utf8Length(static_cast<unsigned char>(m_held.front())) - m_held.size(), 0));
        while (k < length && k < want && isContinuation(static_cast<unsigned char>(data[k])))
            ++k;
        return k == want || k == length ? k : length;
    }
    if (m_heldString) {
        // A string goes on to its terminator (ESC and the byte after it).
        const std::size_t room = std::size_t(MaxHeldString) + 1 - std::size_t(m_held.size());
        while (k < length && k < room) {
            const unsigned char c = static_cast<unsigned char>(data[k++]);
            if (endsString(c))
                break;
            if (c == 0x1b) {
                k += k < length;
                break;
            }
        }
        return k;
    }
    while (k < length && k < std::size_t(MaxHeldSequence)) {
        const unsigned char c = static_cast<unsigned char>(data[k++]);
        if (isFinal(c) || endsString(c) || c == 0x1b)
            break;
    }
    return k;
}

void TerminalOutputScanner::write(const char *data, std::size_t length)
{
    // A held sequence is completed from the first bytes of this write, up
    // to the byte that may end it; the rest is scanned where it is, not
    // copied behind the held bytes.
    while (!m_held.isEmpty() && length > 0) {
        const std::size_t k = heldCompletion(data, length);
        m_heldString = false;
        QByteArray joined = std::exchange(m_held, {});
        joined.append(data, qsizetype(k));
        scanAndFeed(joined.constData(), std::size_t(joined.size()));
        data += k;
        length -= k;
    }
    if (length > 0)
        scanAndFeed(data, length);
}

// The next ESC, SO or SI at or after p that needs a closer look: whole
// control sequences that the kit leaves to libvterm are passed over here,
// block by block, without a chain from one sequence to the next.
const char *TerminalOutputScanner::skipToAttention(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i esc = _mm_set1_epi8(0x1b);
    const __m128i shift = _mm_set1_epi8(0x0e);
    const __m128i low = _mm_set1_epi8(char(0xfe));
    const __m128i high = _mm_set1_epi8(char(0xf0));
    const __m128i digits = _mm_set1_epi8(0x30);
    const bool kitPenOn = m_handler.everySgrMatters();
    // 64 bytes a block, each sequence looked at with 48 bytes in reach.
    while (end - p >= 112) {
        quint64 escs = 0;
        unsigned shifts = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            shifts |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, low), shift)));
            escs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, esc)))) << (16 * i);
        }
        if (shifts)
            return findSpecial(p, end);
        while (escs) {
            const char *e = p + __builtin_ctzll(escs);
            escs &= escs - 1;
            if (e[1] != '[')
                return e;
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + 2));
            const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + 18));
            const quint32 params = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(w, high), digits)))
                | (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(w2, high), digits))) << 16);
            if (params == 0xffffffffu)
                return e;
            const int n = __builtin_ctz(~params);
            const unsigned char f = static_cast<unsigned char>(e[2 + n]);
            if (!isFinal(f))
                return e;
            if (f == 'r' && n <= 16 && (n == 0 || !isLeader(static_cast<unsigned char>(e[2])))) {
                if (!m_handler.marginsPassOver(e + 2, e + 2 + n))
                    return e;
                continue;
            }
            if (interestingFinal(f) && (f != 'm' || kitPenOn || mayHoldKitAttributes(e + 2, e + 2 + n, end)))
                return e;
        }
        p += 64;
    }
#endif

    return findSpecial(p, end);
}

// Most sequences arrive whole and hold no control bytes: they are looked
// at here in one go, and passed over at once unless the kit acts on
// them. Returns the end of the sequence at p (an ESC), or null to have
// it scanned byte by byte.
const char *TerminalOutputScanner::wholeSequence(const char *p, const char *end)
{
    const char *q = p + 1;
    if (q == end)
        return nullptr;
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c != '[') {
        if (!isEscapeFinal(c) || startsString(c) || startsHiddenString(c))
            return nullptr;
        switch (c) {
        case '7': case '8': case 'c': case 'n': case 'o': case '~': case '}': case '|':
        case 'N': case 'O': case 'V': case 'W':
            m_start = p;
            m_interrupts = false;
            m_seq.reset();
            m_seq.final = char(c);
            m_handler.escapeSequence(m_seq, q + 1);
            break;
        default:
            break;
        }
        return q + 1;
    }
    const char *const params = ++q;
    q = skipParameters(q, end);
    const char *const intermediates = q;
    // A leader byte after a parameter ends the sequence there, for libvterm:
    // scanned byte by byte.
    for (const char *a = params; a < intermediates; ++a)
        if (isLeader(static_cast<unsigned char>(*a)) && a > params && isParameter(static_cast<unsigned char>(a[-1])))
            return nullptr;
    while (q < end && isIntermediate(static_cast<unsigned char>(*q)))
        ++q;
    if (q == end)
        return nullptr;
    const unsigned char f = static_cast<unsigned char>(*q);
    if (!isFinal(f))
        return nullptr;
    // Sequences with intermediates are rare, and some are the kit's.
    if (!interestingFinal(f) && intermediates == q)
        return q + 1;
    if (f == 'm' && intermediates == q && !m_handler.everySgrMatters()
        && !mayHoldKitAttributes(params, intermediates, end))
        return q + 1; // nothing of the kit's to start or end
    m_start = p;
    m_interrupts = false;
    m_seq.reset();
    m_seq.csi = true;
    for (const char *a = params; a < intermediates; ++a)
        m_seq.add(static_cast<unsigned char>(*a));
    m_seq.count = std::min(m_seq.count, Sequence::MaxArgs);
    if (intermediates < q) {
        m_seq.intermediate = q[-1];
        m_seq.intermediates = int(q - intermediates);
    }
    m_seq.final = char(f);
    m_handler.controlSequence(m_seq, q + 1);
    return q + 1;
}

// A control byte inside an escape or control sequence: ESC starts
// another, CAN and SUB cancel, SO and SI still shift.
void TerminalOutputScanner::controlInSequence(unsigned char c, const char *after)
{
    if (c == 0x1b)
        startSequence(after - 1, true);
    else if (cancels(c))
        m_scan = Scan::Ground;
    else if (c == 0x0e || c == 0x0f)
        m_handler.shift(char(c), after), m_shiftInSequence = true;
}

// Long runs of text (printable ASCII and UTF-8) between p and end, which holds text,
// controls and whole control sequences the handler left to the parser
// (ESC [ parameters final, as skipToAttention passes over them).
void TerminalOutputScanner::offerPlainText(const char *p, const char *end)
{
    auto printable = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; };
    while (end - p >= MinPlainText) {
        const void *escape = std::memchr(p, 0x1b, std::size_t(end - p));
        const char *const textEnd = escape ? static_cast<const char *>(escape) : end;
        while (textEnd - p >= MinPlainText) {
            while (p < textEnd && !printable(*p))
                ++p;
            const char *run = p;
            while (p < textEnd && printable(*p))
                ++p;
            while (p - run >= MinPlainText) {
                passTo(run);
                const char *done = m_handler.plainText(run, p);
                if (done <= run)
                    break;
                run = done;
            }
        }
        if (textEnd == end)
            break;
        p = skipParameters(textEnd + 2, end) + 1;
    }
}

void TerminalOutputScanner::startSequence(const char *at, bool interrupts)
{
    m_interrupts = interrupts;
    m_scan = Scan::Escape;
    m_start = at;
    m_seq.reset();
    m_shiftInSequence = false;
}

void TerminalOutputScanner::scanAndFeed(const char *p, std::size_t length)
{
    const char *const end = p + length;
    m_fed = p;
    if (m_scan == Scan::Escape || m_scan == Scan::Csi)
        m_start = nullptr; // an oversized sequence from the last write: tracked, not replaced
    // A held sequence that broke into another is scanned again as such.
    if (std::exchange(m_heldInterrupts, false) && p < end && *p == 0x1b)
        startSequence(p++, true);
    while (p < end) {
        switch (m_scan) {
        case Scan::Ground: {
            const char *special = m_textMatters ? findSpecial(p, end) : skipToAttention(p, end);
            if (m_textMatters) [[unlikely]]
                m_handler.text(p, special, end);
            else if (special - p >= MinPlainText)
                offerPlainText(p, special);
            p = special;
            if (p == end)
                break;
            if (*p == 0x1b) {
                if (const char *after = wholeSequence(p, end))
                    p = after;
                else
                    startSequence(p++, false);
            } else {
                ++p;
                m_handler.shift(p[-1], p);
            }
            break;
        }
        case Scan::Escape: {
            const unsigned char c = static_cast<unsigned char>(*p++);
            if (c == '[') {
                // libvterm drops what came between the ESC and the "[".
                m_scan = Scan::Csi;
                m_seq.csi = true;
                m_seq.intermediate = 0;
                m_seq.intermediates = 0;
            } else if (startsString(c)) {
                m_scan = Scan::String;
                m_stringFrom = m_start;
                m_stringKind = char(c);
                m_stringStart.clear();
            } else if (startsHiddenString(c) && m_seq.intermediates == 0) {
                // SOS, PM, APC: libvterm is told the escape is over (any
                // control in it has run) and gets nothing of the string.
                passTo(p - 1);
                inject("\x18", 1);
                skipTo(p);
                m_scan = Scan::HiddenString;
            } else if (isIntermediate(c)) {
                m_seq.intermediate = char(c);
                ++m_seq.intermediates;
            } else if (isEscapeFinal(c)) {
                m_seq.final = char(c);
                m_scan = Scan::Ground;
                m_handler.escapeSequence(m_seq, p);
            } else {
                controlInSequence(c, p);
            }
            break;
        }
        case Scan::Csi: {
            const unsigned char c = static_cast<unsigned char>(*p++);
            if (abandonsControlSequence(c, m_seq.intermediate, m_seq.count > 0)) {
                m_scan = Scan::Ground; // where libvterm gives the sequence up
            } else if (isParameterByte(c)) {
                m_seq.add(c);
            } else if (isIntermediate(c)) {
                m_seq.intermediate = char(c);
                ++m_seq.intermediates;
            } else if (isFinal(c)) {
                m_seq.final = char(c);
                m_seq.count = std::min(m_seq.count, Sequence::MaxArgs);
                m_scan = Scan::Ground;
                m_handler.controlSequence(m_seq, p);
            } else {
                controlInSequence(c, p);
            }
            break;
        }
        case Scan::String: {
            const char *const from = p;
            while (p < end && *p != 0x1b && !endsString(static_cast<unsigned char>(*p)) && (*p & 0xfe) != 0x0e)
                ++p;
            if (m_stringKind == ']' && m_stringStart.size() < MaxStringStart)
                m_stringStart.append(from, std::min<std::size_t>(std::size_t(p - from), MaxStringStart - m_stringStart.size()));
            if (p == end)
                break;
            if ((*p & 0xfe) == 0x0e) {
                // libvterm shifts inside a string as well.
                ++p;
                m_handler.shift(p[-1], p);
                m_shiftInSequence = true;
                break;
            }
            m_scan = *p == 0x1b ? Scan::StringEscape : Scan::Ground;
            m_start = p++;
            if (*m_start == 0x07)
                m_handler.stringEnded(m_stringKind, m_stringStart, 0x07, p);
            break;
        }
        case Scan::HiddenString:
            while (p < end && *p != 0x1b && !cancels(static_cast<unsigned char>(*p)))
                ++p;
            skipTo(p);
            if (p == end)
                break;
            if (*p == 0x1b) {
                m_scan = Scan::HiddenStringEscape;
                m_start = p++;
            } else {
                skipTo(++p); // CAN or SUB ends it
                m_scan = Scan::Ground;
            }
            break;
        case Scan::HiddenStringEscape:
            if (*p == '\\') {
                skipTo(++p);
                m_scan = Scan::Ground;
            } else {
                // libvterm is at ground: the ESC begins a sequence of its own.
                startSequence(p - 1, false);
            }
            break;
        case Scan::StringEscape:
            if (*p == '\\') {
                ++p;
                m_scan = Scan::Ground;
                m_handler.stringEnded(m_stringKind, m_stringStart, '\\', p);
            } else {
                startSequence(p - 1, true);
            }
            break;
        }
    }
    // A sequence with a shift in it is not scanned again: the handler has
    // seen the shift once.
    if ((m_scan == Scan::Escape || m_scan == Scan::Csi) && m_start && end - m_start <= MaxHeldSequence
        && !m_shiftInSequence) {
        passTo(m_start);
        m_held = QByteArray(m_start, qsizetype(end - m_start));
        m_heldInterrupts = m_interrupts;
        m_scan = Scan::Ground; // scanned again, whole, with the next write
    } else if ((m_scan == Scan::String || m_scan == Scan::StringEscape) && m_stringFrom && end - m_stringFrom <= MaxHeldString
               && !m_shiftInSequence) {
        // libvterm 0.1.4 loses a string that comes in two writes (a title
        // cut by a read): it is held back and scanned whole with the next.
        passTo(m_stringFrom);
        m_held = QByteArray(m_stringFrom, qsizetype(end - m_stringFrom));
        m_heldString = true;
        m_heldInterrupts = m_interrupts;
        m_scan = Scan::Ground;
    } else if (m_scan == Scan::HiddenStringEscape) {
        // An ESC at the end of SOS, PM or APC: its terminator or a new
        // sequence; the rest of the string is gone.
        m_held = QByteArray(m_start, 1);
        m_scan = Scan::HiddenString;
    } else if (m_scan == Scan::HiddenString) {
        // Nothing of it goes on.
    } else if (m_scan == Scan::StringEscape) {
        // An ESC at the end of a string: a terminator or a new sequence.
        passTo(m_start);
        m_held = QByteArray(m_start, 1);
        m_scan = Scan::String;
    } else if (const char *tail = unfinishedCharacter(m_fed, end); m_scan == Scan::Ground && tail) {
        // libvterm 0.1.4 garbles a character whose bytes come in two
        // writes after text in the first: the parser gets it whole.
        passTo(tail);
        m_held = QByteArray(tail, qsizetype(end - tail));
    } else {
        passTo(end);
    }
    m_fed = nullptr;
    m_start = nullptr;
    m_stringFrom = nullptr;
}


void TerminalOutputScanner::inject(const char *bytes)
{
    output(bytes, std::strlen(bytes));
}

} // namespace TermKitDetail
