#pragma once
// Reads standard input one byte at a time: nothing beyond the current line is
// ever taken from the descriptor, so a poll of it sees every line not yet
// handled.

#include <cstddef>
#include <sys/types.h>

namespace qmrdp {

inline constexpr std::size_t kLineBufferSize = 16384;

// Reads one line, its line feed included, into buffer (capacity bytes, the
// last kept for a NUL). Gives the length read, or -1 at end of input, on a
// read error, or when no line feed came within capacity - 1 bytes.
ssize_t read_line(int fd, char *buffer, std::size_t capacity);

} // namespace qmrdp
