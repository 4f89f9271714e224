#include "DrawnSurfaceBits.h"

#include <algorithm>
#include <cstring>

namespace qmrdp {

namespace {

bool stateless(std::uint16_t codec)
{
    return codec == DrawnSurfaceBits::kCodecNone || codec == DrawnSurfaceBits::kCodecNSCodec;
}

bool overlaps(std::uint64_t left, std::uint64_t top, std::uint64_t width, std::uint64_t height, const SurfaceBits &c)
{
    return left < std::uint64_t(c.left) + c.width && std::uint64_t(c.left) < left + width
        && top < std::uint64_t(c.top) + c.height && std::uint64_t(c.top) < top + height;
}

} // namespace

bool DrawnSurfaceBits::holds(const SurfaceBits &command) const
{
    if (!stateless(command.codec) || command.width == 0 || command.height == 0)
        return false;
    return std::any_of(held_.begin(), held_.end(), [&](const Held &h) {
        return h.codec == command.codec && h.bpp == command.bpp && h.left == command.left && h.top == command.top
            && h.width == command.width && h.height == command.height && h.data.size() == command.data.size()
            && (h.data.empty() || std::memcmp(h.data.data(), command.data.data(), h.data.size()) == 0);
    });
}

void DrawnSurfaceBits::add(const SurfaceBits &command)
{
    for (auto it = held_.begin(); it != held_.end();) {
        if (overlaps(it->left, it->top, it->width, it->height, command)) {
            bytes_ -= it->data.size();
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    if (!stateless(command.codec) || command.width == 0 || command.height == 0
        || command.data.size() > kMaxHeldBytes)
        return;
    while (!held_.empty() && (held_.size() >= kMaxHeld || bytes_ + command.data.size() > kMaxHeldBytes)) {
        bytes_ -= held_.front().data.size();
        held_.pop_front();
    }
    held_.push_back({command.codec, command.bpp, command.left, command.top, command.width, command.height,
                     std::vector<std::uint8_t>(command.data.begin(), command.data.end())});
    bytes_ += command.data.size();
}

void DrawnSurfaceBits::forget()
{
    held_.clear();
    bytes_ = 0;
}

} // namespace qmrdp
