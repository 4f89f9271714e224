#pragma once
// The askpass asks the user itself, on its controlling terminal, as ssh's
// own reader does: the question, then one line read with echo off (or on
// for a yes/no question), the terminal's settings put back afterwards, also
// when a signal ends the program.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace TerminalQuestion {

// The question as the terminal shows it: printable text, tabs and line
// feeds; a carriage return starts a new line instead of overwriting the
// line (a hop must not hide the "(USER@HOST) " that ssh put before its
// text), and other control bytes (escape sequences too) are left out.
std::string shown(std::string_view question);

// A question that is not the client's own (a hop's), for a terminal
// columns wide: a fresh line, the mark in reverse video (which no question
// can print, its control bytes being left out), then the question as one
// line, every run of blanks, tabs, line feeds and carriage returns one
// blank. It wraps to at most markedRows rows; what does not fit keeps its
// end, after "…". So the mark stays on the screen whatever the hop sends,
// and a yes/no question about a hop's key still shows its fingerprint.
// Every character but ASCII is counted two columns wide: the line errs
// short.
inline constexpr std::size_t markedRows = 4;
std::string markedLine(std::string_view mark, std::string_view question, std::size_t columns);

// The line the user typed, without its line end; nothing when there is no
// terminal or the input ended first. With a mark, the question shows as
// markedLine() does.
std::optional<std::string> ask(std::string_view question, bool echo, std::string_view mark = {});

} // namespace TerminalQuestion
