#include "SentPicture.h"

#include <algorithm>
#include <cstring>

namespace qmrdp {

void SentPicture::damage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    const std::int64_t right = std::int64_t(x) + width;
    const std::int64_t bottom = std::int64_t(y) + height;
    if (!has_area_) {
        left_ = x;
        top_ = y;
        right_ = right;
        bottom_ = bottom;
        has_area_ = true;
        return;
    }
    left_ = std::min<std::int64_t>(left_, x);
    top_ = std::min<std::int64_t>(top_, y);
    right_ = std::max(right_, right);
    bottom_ = std::max(bottom_, bottom);
}

void SentPicture::damage_all() { all_ = true; }

bool SentPicture::changed(const std::uint8_t *pixels, std::uint32_t width, std::uint32_t height,
                          std::uint32_t stride)
{
    const std::size_t row = std::size_t(width) * 4;
    const bool whole = all_ || width != width_ || height != height_ || copy_.size() != row * height;
    const bool area = has_area_;
    all_ = false;
    has_area_ = false;
    if (!pixels || width == 0 || height == 0 || stride < row)
        return whole || area;
    if (whole) {
        copy_.resize(row * height);
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(copy_.data() + y * row, pixels + std::size_t(y) * stride, row);
        width_ = width;
        height_ = height;
        return true;
    }
    if (!area)
        return false;
    const std::int64_t left = std::clamp<std::int64_t>(left_, 0, width);
    const std::int64_t right = std::clamp<std::int64_t>(right_, 0, width);
    const std::int64_t top = std::clamp<std::int64_t>(top_, 0, height);
    const std::int64_t bottom = std::clamp<std::int64_t>(bottom_, 0, height);
    if (left >= right || top >= bottom)
        return false;
    const std::size_t offset = std::size_t(left) * 4;
    const std::size_t span = std::size_t(right - left) * 4;
    bool differs = false;
    for (std::int64_t y = top; y < bottom; ++y) {
        const std::uint8_t *now = pixels + std::size_t(y) * stride + offset;
        std::uint8_t *kept = copy_.data() + std::size_t(y) * row + offset;
        if (std::memcmp(now, kept, span) != 0) {
            std::memcpy(kept, now, span);
            differs = true;
        }
    }
    return differs;
}

} // namespace qmrdp
