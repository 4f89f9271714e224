#pragma once
// The askpass asks the user itself, on its controlling terminal, as ssh's
// own reader does: the question, then one line read with echo off (or on
// for a yes/no question), the terminal's settings put back afterwards, also
// when a signal ends the program.

#include <optional>
#include <string>
#include <string_view>

namespace TerminalQuestion {

// The question as the terminal shows it: printable text, tabs and line
// feeds; a carriage return starts a new line instead of overwriting the
// line (a hop must not hide the "(USER@HOST) " that ssh put before its
// text), and other control bytes (escape sequences too) are left out.
std::string shown(std::string_view question);

// The line the user typed, without its line end; nothing when there is no
// terminal or the input ended first.
std::optional<std::string> ask(std::string_view question, bool echo);

} // namespace TerminalQuestion
