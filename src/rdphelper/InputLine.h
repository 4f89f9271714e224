#pragma once
// The input lines of a session: "K code down", "U unit down", "M flags x y",
// and "V shown": 1 while the application shows the desktop, 0 while it
// does not (the server may then stop drawing for it).

#include <cstdint>
#include <optional>
#include <string_view>

namespace qmrdp {

struct InputLine {
    enum class Kind { Key, Unicode, Mouse, View };
    Kind kind = Kind::Key;
    std::uint32_t first = 0;  // scan code, code unit, pointer flags or shown
    std::uint32_t second = 0; // down for K and U, x for M
    std::uint32_t third = 0;  // y for M
    bool operator==(const InputLine &) const = default;
};

// Gives nothing for a line the session must end on: an unknown first byte,
// too few numbers or a number out of its range. Text after the last number
// is ignored.
std::optional<InputLine> parse_input_line(std::string_view line);

} // namespace qmrdp
