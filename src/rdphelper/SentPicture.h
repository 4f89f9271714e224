#pragma once
// What the last F record showed, so that a round whose paints left the
// desktop as it was writes no frame. Servers repaint unchanged tiles and
// end a paint with nothing drawn many times a second; a whole frame for
// each would cost both sides a good part of a core on a still desktop.
//
//   SentPicture sent;
//   sent.damage_all();                      // the first frame, a resize
//   sent.damage(x, y, w, h);                // each paint's invalid area
//   if (sent.changed(pixels, w, h, stride)) // compares the damaged rows only
//       frame_record(...);
//
// changed() keeps a copy of what it compared, so the next call compares
// against the picture the application has now.

#include <cstdint>
#include <vector>

namespace qmrdp {

class SentPicture {
public:
    // A painted area in desktop pixels; parts outside the desktop are ignored.
    void damage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // The whole desktop is to be sent, whatever it holds.
    void damage_all();
    // Something was damaged since the last changed().
    bool damaged() const { return all_ || has_area_; }

    // True when the damaged area of these pixels differs from the last
    // picture (or everything is damaged, or the size changed); false when
    // the damage redrew what was there. Clears the damage either way.
    bool changed(const std::uint8_t *pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride);

private:
    std::vector<std::uint8_t> copy_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool all_ = true;
    bool has_area_ = false;
    std::int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0; // right and bottom exclusive
};

} // namespace qmrdp
