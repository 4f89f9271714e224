#include "TerminalOutputPieces.h"

#include "TerminalGrammar.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace TermKitDetail {

namespace Grammar = TermKitDetail::TerminalGrammar;

namespace {

// Whether a control sequence (its bytes after "ESC [") is one that
// libvterm ends a pending wrap with even where the cursor stays.
bool cancelsWrap(const char *from, const char *to)
{
    for (const char *q = from; q < to; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (Grammar::isLeader(c) || Grammar::isIntermediate(c))
            return false;
        if (c >= 0x40)
            return Grammar::endsPendingWrap(c);
    }
    return false;
}

// The end of the escape, control sequence or string at p (an ESC), or
// null; interrupted: it ended where another ESC begins.
const char *escapeEnd(const char *p, const char *end, bool &interrupted)
{
    const char *q = Grammar::sequenceEnd(p, end, interrupted);
    // libvterm gives a control sequence up at a byte from 0x80 on, and what
    // follows is text: it goes along, marks and all.
    if (q && static_cast<unsigned char>(q[-1]) >= 0x80)
        while (q < end && static_cast<unsigned char>(*q) >= 0x20 && *q != 0x7f)
            ++q;
    return q;
}

} // namespace

const char *TerminalOutputPieces::pieceEnd(const char *p, const char *end)
{
    const auto b = static_cast<unsigned char>(*p);
    if (b == 0x1b) {
        // A sequence that another ESC breaks into goes with that one.
        bool interrupted = true;
        while (interrupted && p)
            p = escapeEnd(p, end, interrupted);
        return p;
    }
    if (b >= 0x20 && b != 0x7f) {
        // Text from a non-ASCII character runs to the next ASCII; text
        // from ASCII (a glyph that a combining mark may follow) takes
        // the non-ASCII after it along.
        const bool ascii = b < 0x80;
        const char *q = p;
        for (; q < end; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            if (c < 0x20 || c == 0x7f || (!ascii && c < 0x80))
                break;
        }
        if (q < end || !(static_cast<unsigned char>(q[-1]) & 0x80))
            return q;
        // An unfinished character at the end waits for the rest.
        const char *tail = Grammar::unfinishedCharacter(p, end);
        if (!tail)
            return end;
        return tail == p ? nullptr : tail;
    }
    return p + 1;
}

const char *TerminalOutputPieces::asciiRunEnd(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Signed: bytes from 0x80 on are below 0x20 too.
        const int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
        if (stop)
            return p + __builtin_ctz(unsigned(stop));
        p += 16;
    }
#endif

    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x7f)
        ++p;
    return p;
}


char32_t TerminalOutputPieces::wideCharacter(const char *p, const char *end)
{
    if (end - p < 3)
        return 0;
    const auto b = static_cast<unsigned char>(p[0]), b1 = static_cast<unsigned char>(p[1]),
               b2 = static_cast<unsigned char>(p[2]);
    if (b < 0xe3 || b > 0xef || (b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80)
        return 0;
    const char32_t c = (char32_t(b & 0x0f) << 12) | (char32_t(b1 & 0x3f) << 6) | char32_t(b2 & 0x3f);
    // CJK punctuation (without its combining tone marks), kana without
    // their combining marks, ideographs, Hangul syllables, full-width forms.
    const bool wide = (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x303e) || (c >= 0x3041 && c <= 0x3096)
        || (c >= 0x30a0 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7a3)
        || (c >= 0xff01 && c <= 0xff60);
    return wide ? c : 0;
}

bool TerminalOutputPieces::endsPendingWrap(const char *piece, const char *end)
{
    if (piece == end || *piece != 0x1b)
        return false;
    // Of a chain of sequences that broke into each other, the last counts.
    const char *last = piece;
    for (const char *q = piece; q < end; ++q)
        if (*q == 0x1b)
            last = q;
    return end - last >= 3 && last[1] == '[' && cancelsWrap(last + 2, end);
}

} // namespace TermKitDetail
