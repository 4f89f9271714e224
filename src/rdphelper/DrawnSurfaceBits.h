#pragma once
// The surface-bits commands whose pictures the drawing surface still holds,
// so that a command repeating one of them is not decoded again. Some servers
// send the whole unchanged screen many times a second; decoding each copy
// costs the helper a good part of a core for a picture that never changes.
//
//   DrawnSurfaceBits drawn;
//   if (drawn.holds(command))  // same codec, place, size and bytes as one held
//       return TRUE;           // the surface shows it already: skip the decode
//   decode(command);
//   drawn.add(command);        // forgets the commands it drew over
//   ...
//   drawn.forget();            // anything else drew, or the surface was resized
//
// Only stateless codecs qualify (uncompressed and NSCodec): their pixels
// follow from the command alone. A held command keeps a copy of its bytes;
// the copies stay within kMaxHeldBytes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace qmrdp {

struct SurfaceBits {
    std::uint16_t codec = 0;
    std::uint8_t bpp = 0;
    std::uint32_t left = 0, top = 0;
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> data;
};

class DrawnSurfaceBits {
public:
    static constexpr std::uint16_t kCodecNone = 0x00;
    static constexpr std::uint16_t kCodecNSCodec = 0x01;
    static constexpr std::size_t kMaxHeldBytes = std::size_t(32) << 20;
    static constexpr std::size_t kMaxHeld = 256;

    // The surface holds exactly what this command would draw.
    bool holds(const SurfaceBits &command) const;
    // The command was drawn: held commands it overlaps no longer show whole.
    void add(const SurfaceBits &command);
    // Something drew that is not a held command: nothing is known to show.
    void forget();

    std::size_t held() const { return held_.size(); }

private:
    struct Held {
        std::uint16_t codec;
        std::uint8_t bpp;
        std::uint32_t left, top, width, height;
        std::vector<std::uint8_t> data;
    };
    std::deque<Held> held_;
    std::size_t bytes_ = 0;
};

} // namespace qmrdp
