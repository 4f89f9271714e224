#pragma once
// The record stream to the application: a type letter, the payload length
// as 4 bytes big-endian, the payload. Each record is flushed whole.

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace qmrdp {

inline constexpr std::uint32_t kMaxFrameSide = 4096;

// Writes one record with a text payload and flushes; true only when every
// write and the flush succeeded.
bool record(std::FILE *out, char type, std::string_view text);

// Writes the pixels as one F record: width and height, then each row's first
// width * 4 bytes from the top, straight to the stream's descriptor (after
// flushing what the stream holds). False for sides outside 1 to 4096, a
// stride too small for the width, no pixels, or a failed write or flush.
bool frame_record(std::FILE *out, const std::uint8_t *pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t stride);

} // namespace qmrdp
