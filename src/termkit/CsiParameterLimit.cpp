#include "CsiParameterLimit.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace TermKitDetail {

using namespace TermKitDetail::TerminalGrammar;

namespace {

// A byte of text that ends a graphic character: printable ASCII or the
// last byte of a UTF-8 character (the guard in front leaves no other
// bytes from 0x80 on). NUL and DEL are no characters to xterm.
constexpr bool isGraphic(unsigned char c) { return c >= 0x20 && c != 0x7f; }

// BS, LF, VT, FF and CR.
constexpr bool endsWrapAnywhere(unsigned char c) { return c >= 0x08 && c <= 0x0d && c != 0x09; }

} // namespace

std::string_view CsiParameterLimit::filter(const char *data, std::size_t length)
{
    const char *p = data;
    const char *const end = data + length;
    const char *keptFrom = data; // start of the bytes not yet copied
    bool cutting = false;
    // The bytes up to `to` that are kept go into the copy.
    auto copyTo = [&](const char *to) {
        if (!cutting) {
            m_cut.assign(data, std::size_t(to - data));
            cutting = true;
        } else {
            m_cut.append(keptFrom, std::size_t(to - keptFrom));
        }
    };
    std::size_t removed = 0; // bytes cut so far, to place the repeat marks
    m_repeats.clear();
    m_alignments.clear();
    m_textAfterSequences.clear();
    m_wrapEndingControls.clear();
    while (p < end) {
        switch (m_state) {
        case State::Ground: {
            const void *escape = std::memchr(p, 0x1b, std::size_t(end - p));
            const char *const textEnd = escape ? static_cast<const char *>(escape) : end;
            if (textEnd > p) {
                for (const char *t = p; t < textEnd; ++t)
                    if (endsWrapAnywhere(static_cast<unsigned char>(*t)))
                        m_wrapEndingControls.push_back(std::size_t(t + 1 - data) - removed);
                // A string's text up to its BEL, CAN or SUB draws nothing.
                const char *drawn = p;
                if (m_inString) {
                    const char *stop = std::find_if(p, textEnd, [](char c) { return endsString(static_cast<unsigned char>(c)); });
                    drawn = stop < textEnd ? stop + 1 : textEnd;
                    m_inString = stop == textEnd;
                }
                if (m_afterSequence && !m_wrapEnded && static_cast<unsigned char>(*p) >= 0xc0)
                    m_textAfterSequences.push_back(std::size_t(p - data) - removed);
                // BEL (alone, or at the end of a string) splits the text for
                // libvterm as a sequence does, and moves nothing.
                for (const char *bell = p, *from = p;
                     (bell = static_cast<const char *>(std::memchr(bell, 0x07, std::size_t(textEnd - bell))));) {
                    const char *shown = std::max(from, drawn);
                    if (m_wrapEnded && shown < bell && std::any_of(shown, bell, [](char c) { return isGraphic(static_cast<unsigned char>(c)); }))
                        m_wrapEnded = false;
                    from = ++bell;
                    if (bell < textEnd && static_cast<unsigned char>(*bell) >= 0xc0 && !m_wrapEnded)
                        m_textAfterSequences.push_back(std::size_t(bell - data) - removed);
                }
                m_afterSequence = textEnd[-1] == 0x07;
                m_afterGraphic = isGraphic(static_cast<unsigned char>(textEnd[-1]));
                // A glyph may leave a wrap pending again (controls alone do not).
                if (m_wrapEnded)
                    m_wrapEnded = std::none_of(drawn, textEnd, [](char c) { return isGraphic(static_cast<unsigned char>(c)); });
            }
            if (!escape) {
                p = end;
                break;
            }
            p = textEnd + 1;
            m_state = State::Escape;
            m_inString = false;
            m_hash = false;
            m_graphicBefore = std::exchange(m_afterGraphic, false);
            break;
        }
        case State::Escape: {
            const unsigned char c = static_cast<unsigned char>(*p++);
            // libvterm passes over controls, intermediates and stray bytes
            // here and still starts a control sequence at a later "["
            // ("\e([" and "\e\n[" included); only a final byte, CAN or
            // SUB ends the escape.
            if (c == '[') {
                m_state = State::Sequence;
                m_plainSequence = true;
                m_separators = 0;
                m_value = 0;
                m_intermediate = false;
                m_parameters = false;
            } else if (endsEscape(c)) {
                if (c == '8' && m_hash)
                    m_alignments.push_back(std::size_t(p - 1 - data) - removed);
                else if (c == 'D' || c == 'E' || c == 'M')
                    m_wrapEndingControls.push_back(std::size_t(p - data) - removed);
                m_state = State::Ground;
                // A string's text is no text after a sequence.
                m_afterSequence = !startsString(c);
                m_inString = startsString(c);
            } else if (c == 0x1b) {
                m_hash = false;
                m_graphicBefore = false;
            } else if (isIntermediate(c)) {
                m_hash = c == '#';
            }
            break;
        }
        case State::Sequence: {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (abandonsControlSequence(c, m_intermediate, m_parameters)) {
                m_state = State::Ground;
                m_afterSequence = true;
                ++p;
                break;
            }
            m_intermediate |= isIntermediate(c);
            m_parameters |= isParameter(c);
            m_plainSequence &= !isIntermediate(c) && !isLeader(c);
            if (isParameterByte(c)) {
                if ((c == ';' || c == ':') && m_separators < maxParameters) {
                    if (m_separators == 0)
                        m_firstValue = m_value;
                    ++m_separators;
                }
                bool tooLarge = false;
                if (c >= '0' && c <= '9') {
                    // A digit that would take the value past maxValue goes:
                    // libvterm keeps 31 bits of any value.
                    tooLarge = m_value * 10 + (c - '0') > maxValue;
                    if (!tooLarge)
                        m_value = m_value * 10 + (c - '0');
                } else {
                    m_value = 0;
                }
                if (m_separators >= maxParameters || tooLarge) {
                    // The 16th separator and all parameter bytes after it go,
                    // and digits past the largest value.
                    copyTo(p);
                    keptFrom = ++p;
                    ++removed;
                    break;
                }
                ++p;
            } else if (c == 0x1b) {
                m_state = State::Escape;
                m_hash = false;
                m_graphicBefore = false;
                ++p;
            } else if (cancels(c) || isFinal(c)) {
                // Any final "b": what libvterm takes for a leader or an
                // intermediate after a cut is not worth second-guessing, and a
                // CAN in place of a sequence it would ignore changes nothing.
                if (c == 'b' && m_graphicBefore) {
                    m_repeats.push_back({std::size_t(p - data) - removed,
                                         m_plainSequence ? std::max(m_separators == 0 ? m_value : m_firstValue, 1) : 0});
                } else if (c == 'b') {
                    // Not right after a graphic character: xterm repeats
                    // nothing, and libvterm would repeat its last glyph.
                    copyTo(p);
                    m_cut.push_back('\x18');
                    keptFrom = p + 1;
                }
                m_state = State::Ground; // cancelled, or the final byte
                m_afterSequence = true;
                m_wrapEnded |= m_plainSequence && endsPendingWrap(c);
                ++p;
            } else {
                ++p; // controls run inside a sequence; intermediates stay in it
            }
            break;
        }
        }
    }
    if (!cutting)
        return {data, length};
    m_cut.append(keptFrom, std::size_t(end - keptFrom));
    return m_cut;
}

} // namespace TermKitDetail
