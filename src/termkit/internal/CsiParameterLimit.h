#pragma once
// libvterm 0.1.4 keeps the parameters of a control sequence in an array of
// 16 and writes past its end when a sequence has more, so any program could
// crash the terminal with "\e[;;;;;;;;;;;;;;;;m". This filter cuts every
// control sequence to its first 16 parameters before libvterm sees it, as
// xterm ignores the parameters past its own limit; a parameter keeps the
// digits up to the largest value, libvterm would wrap it to 31 bits. It keeps its state
// across writes, so a sequence split between two reads is cut the same way.
//
// It also marks where a repeat request (CSI b) ends, with its count:
// libvterm runs it as a loop stepping by the last glyph's width, which is 0
// before any glyph and after a lone combining mark, and that loop never
// ends. The caller decides at each mark whether there is a glyph to repeat. A repeat that does not
// come right after a graphic character (after a control, a sequence or a
// string) is cancelled here, as xterm repeats nothing then: CAN takes the
// place of its final byte, and it is not marked.
//
//     CsiParameterLimit limit;
//     const std::string_view bytes = limit.filter(data, length);
//     vterm_input_write(vt, bytes.data(), bytes.size());

#include "TerminalGrammar.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TermKitDetail {

class CsiParameterLimit
{
public:
    static constexpr int maxParameters = TermKitDetail::TerminalGrammar::MaxParameters;
    // The largest parameter value passed on (as TerminalOutputScanner reads it).
    static constexpr int maxValue = TermKitDetail::TerminalGrammar::MaxValue;

    // The bytes to hand on: data itself when nothing was cut, else a copy
    // that stays valid until the next call.
    std::string_view filter(const char *data, std::size_t length);
    // A repeat request: the offset of its final byte into the last result,
    // and how many times it asks for (its first parameter, 1 for 0 or none;
    // 0 for a sequence with a leader or an intermediate, which is no repeat).
    struct Repeat {
        std::size_t final = 0;
        int count = 0;
        bool operator==(const Repeat &) const = default;
    };
    const std::vector<Repeat> &repeatFinals() const { return m_repeats; }
    // The same for each screen alignment test (ESC # 8), whose glyphs do
    // not change the width that a repeat steps by.
    const std::vector<std::size_t> &alignmentFinals() const { return m_alignments; }
    // Offsets of text from 0xC0 on (a character that may be a combining
    // mark) right after an escape or control sequence or a BEL, where no cursor
    // move came after the text before: libvterm reads it apart from the
    // glyph before the sequence, and loses a mark there when that glyph is
    // in the last column.
    const std::vector<std::size_t> &textAfterSequences() const { return m_textAfterSequences; }
    // Offsets just past each control after which xterm has no wrap
    // pending, wherever the cursor goes: CR, BS, LF, VT and FF in the text,
    // IND, NEL and RI. libvterm ends its own only when the cursor moves,
    // which it does not on a row one glyph fills or at the bottom margin.
    const std::vector<std::size_t> &wrapEndingControls() const { return m_wrapEndingControls; }
    // A cursor move (TerminalGrammar::endsPendingWrap) came after the last
    // text: libvterm has no wrap pending, though the cursor may not have
    // moved.
    bool wrapEnded() const { return m_wrapEnded; }
    // No sequence is open: bytes of the kit's own can go in now.
    bool atGround() const { return m_state == State::Ground; }
    // Whether the output so far ends with a graphic character, for what
    // does not pass this filter (the emulator's direct lane, a sequence the
    // kit drops).
    void setAfterGraphic(bool after) { m_afterGraphic = after; }
    // The same for a sequence at the end, and for a cursor move after the
    // last glyph.
    void setAfterSequence(bool after) { m_afterSequence = after; }
    void setWrapEnded(bool ended) { m_wrapEnded = ended; }

private:
    enum class State { Ground, Escape, Sequence };
    State m_state = State::Ground;
    int m_separators = 0;
    bool m_hash = false; // the escape's last intermediate was "#"
    bool m_intermediate = false; // the sequence has had an intermediate
    int m_value = 0; // of the parameter being read
    int m_firstValue = 0; // of the sequence's first parameter, once a separator came
    bool m_parameters = false; // the sequence has had a digit, ';' or ':'
    bool m_afterGraphic = false;  // the last byte ended a graphic character
    bool m_graphicBefore = false; // ... before the open sequence began
    bool m_afterSequence = false; // the last byte ended an escape or control sequence, or was BEL
    bool m_wrapEnded = false;     // a cursor move came after the last glyph
    bool m_inString = false;      // in the text of a string (OSC, DCS): no glyphs
    bool m_plainSequence = false; // the open one has no leader or intermediate
    std::string m_cut;
    std::vector<Repeat> m_repeats;
    std::vector<std::size_t> m_alignments;
    std::vector<std::size_t> m_textAfterSequences;
    std::vector<std::size_t> m_wrapEndingControls;
};

} // namespace TermKitDetail
