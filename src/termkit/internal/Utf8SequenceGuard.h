#pragma once
// libvterm 0.1.4 keeps an unfinished UTF-8 character pending in its decoder
// when something other than its next byte comes (a control, an escape, a
// write whose text starts in ASCII), and shows the replacement character
// late, on another line, or never, depending on where the writes were cut.
// This filter decides before libvterm sees it: a character is handed on
// once it is complete, an unfinished one becomes the one invalid byte 0xFF
// (shown as U+FFFD where it stood, as xterm does) as soon as the byte after
// it tells. A C1 control written as UTF-8 (U+0080 to U+009F) is dropped.
// It keeps the bytes of an unfinished character across calls.
//
//     Utf8SequenceGuard guard;
//     const std::string_view bytes = guard.filter(data, length);
//     vterm_input_write(vt, bytes.data(), bytes.size());

#include <cstddef>
#include <string>
#include <string_view>

namespace TermKitDetail {

class Utf8SequenceGuard
{
public:
    // The bytes to hand on: data itself when nothing was held or changed,
    // else a copy that stays valid until the next call.
    std::string_view filter(const char *data, std::size_t length);
    // How many bytes at the start of the last result end a character that
    // an earlier call began (0xFF standing for an unfinished one).
    std::size_t carried() const { return m_carried; }
    // The start of an unfinished character waits for its next bytes.
    bool holding() const { return !m_held.empty(); }

private:
    std::string m_held; // the start of an unfinished character
    std::size_t m_carried = 0;
    std::string m_in;
    std::string m_out;
};

} // namespace TermKitDetail
