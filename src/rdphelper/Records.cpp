#include "Records.h"

namespace qmrdp {

namespace {

bool write_header(std::FILE *out, char type, std::uint32_t length)
{
    const unsigned char header[5] = {static_cast<unsigned char>(type), static_cast<unsigned char>(length >> 24),
                                     static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length)};
    return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

bool write_u32(std::FILE *out, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
}

} // namespace

bool record(std::FILE *out, char type, std::string_view text)
{
    if (text.size() > UINT32_MAX)
        return false;
    if (!write_header(out, type, static_cast<std::uint32_t>(text.size())))
        return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        return false;
    return std::fflush(out) == 0;
}

bool frame_record(std::FILE *out, const std::uint8_t *pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t stride)
{
    if (!pixels || width < 1 || width > kMaxFrameSide || height < 1 || height > kMaxFrameSide
        || stride < width * 4)
        return false;
    const std::size_t row = std::size_t(width) * 4;
    if (!write_header(out, 'F', static_cast<std::uint32_t>(row * height + 8)) || !write_u32(out, width)
        || !write_u32(out, height))
        return false;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (std::fwrite(pixels + std::size_t(y) * stride, 1, row, out) != row)
            return false;
    }
    return std::fflush(out) == 0;
}

} // namespace qmrdp
