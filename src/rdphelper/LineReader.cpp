#include "LineReader.h"

#include <cerrno>
#include <unistd.h>

namespace qmrdp {

ssize_t read_line(int fd, char *buffer, std::size_t capacity)
{
    if (capacity < 2)
        return -1;
    std::size_t length = 0;
    while (length < capacity - 1) {
        char c;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        buffer[length++] = c;
        if (c == '\n') {
            buffer[length] = '\0';
            return static_cast<ssize_t>(length);
        }
    }
    buffer[length] = '\0';
    return -1;
}

} // namespace qmrdp
