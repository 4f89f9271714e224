#include "Records.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace qmrdp {

namespace {

bool write_header(std::FILE *out, char type, std::uint32_t length)
{
    const unsigned char header[5] = {static_cast<unsigned char>(type), static_cast<unsigned char>(length >> 24),
                                     static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length)};
    return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

constexpr int kRowsPerWrite = 512; // below IOV_MAX with the header

void put_u32(unsigned char *at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// Every byte of the parts, resuming after a short write; false on an error.
bool write_all(int fd, iovec *parts, int count)
{
    while (count > 0) {
        const ssize_t written = ::writev(fd, parts, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        std::size_t left = static_cast<std::size_t>(written);
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char *>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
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
    // Straight from the surface to the descriptor, a batch of rows per call:
    // a frame is megabytes, and a copy through the stream's buffer plus a
    // call for every row cost more than the rest of the record.
    if (std::fflush(out) != 0)
        return false;
    const std::size_t row = std::size_t(width) * 4;
    const std::uint32_t length = static_cast<std::uint32_t>(row * height + 8);
    unsigned char header[13] = {'F'};
    put_u32(header + 1, length);
    put_u32(header + 5, width);
    put_u32(header + 9, height);
    iovec parts[kRowsPerWrite + 1];
    parts[0] = {header, sizeof header};
    int count = 1;
    if (stride == row) {
        parts[count++] = {const_cast<std::uint8_t *>(pixels), row * height};
        return write_all(fileno(out), parts, count);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        parts[count++] = {const_cast<std::uint8_t *>(pixels) + std::size_t(y) * stride, row};
        if (count == kRowsPerWrite + 1 || y + 1 == height) {
            if (!write_all(fileno(out), parts, count))
                return false;
            count = 0;
        }
    }
    return true;
}

} // namespace qmrdp
