#pragma once
// Internal to termkit: how the child's output falls into the pieces that
// the emulator's direct lane hands to libvterm one at a time, cut where
// libvterm itself would end each: an escape or control sequence with the
// ones that break into it, a string with its terminator, a control, a run
// of text with any combining mark after it. Also the runs the lane draws.
//
//     const char *piece = TerminalOutputPieces::pieceEnd(p, end);
//     if (!piece) ... // the write ends first

#include <cstddef>

namespace TermKitDetail::TerminalOutputPieces {

// The end of the piece that starts at p; null when the write ends first.
const char *pieceEnd(const char *p, const char *end);
// Whether the piece (a sequence) ends a wrap libvterm keeps pending, even
// where the cursor stays (CUP, CUU and their kin do).
bool endsPendingWrap(const char *piece, const char *end);
// The first byte at or after p that is not printable ASCII.
const char *asciiRunEnd(const char *p, const char *end);
// The wide character at p (three bytes of UTF-8) from the blocks whose
// width libvterm agrees on, or 0.
char32_t wideCharacter(const char *p, const char *end);

} // namespace TermKitDetail::TerminalOutputPieces
