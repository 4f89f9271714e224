#include "TerminalGrammar.h"

namespace TermKitDetail::TerminalGrammar {

const char *unfinishedCharacter(const char *from, const char *end)
{
    const char *p = end;
    while (p > from && end - p < 6) {
        const auto b = static_cast<unsigned char>(*--p);
        if (isContinuation(b))
            continue;
        return end - p < utf8Length(b) ? p : nullptr;
    }
    return nullptr;
}

const char *sequenceEnd(const char *p, const char *end, bool &interrupted)
{
    interrupted = false;
    // libvterm passes over controls and stray bytes inside an escape, and a
    // later "[" still starts a control sequence; only a final byte, CAN or
    // SUB ends the escape.
    const char *q = p + 1;
    bool intermediate = false;
    for (; q < end; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (c == '[' || startsString(c) || (!intermediate && startsHiddenString(c)))
            break;
        if (endsEscape(c))
            return q + 1;
        if (c == 0x1b) {
            interrupted = true;
            return q;
        }
        intermediate |= isIntermediate(c);
    }
    if (q == end)
        return nullptr;
    if (*q == '[') {
        bool intermediate = false;
        bool parameter = false;
        for (++q; q < end; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            if (isFinal(c) || cancels(c) || abandonsControlSequence(c, intermediate, parameter))
                return q + 1;
            if (c == 0x1b) {
                interrupted = true;
                return q;
            }
            parameter |= isParameter(c);
            intermediate |= isIntermediate(c);
        }
        return nullptr;
    }
    const bool hidden = startsHiddenString(static_cast<unsigned char>(*q));
    for (++q; q < end; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (hidden ? cancels(c) : endsString(c))
            return q + 1;
        if (c == 0x1b) {
            if (q + 1 == end)
                return nullptr;
            if (q[1] == '\\')
                return q + 2;
            interrupted = true;
            return q;
        }
    }
    return nullptr;
}

} // namespace TermKitDetail::TerminalGrammar
