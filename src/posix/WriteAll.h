#pragma once
// Writes every byte to a descriptor, going on after a signal and after a
// short write; false once the descriptor takes no more (errno says why).
// Plain C++, beside the descriptor type.

#include <cerrno>
#include <string_view>
#include <unistd.h>

inline bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}
