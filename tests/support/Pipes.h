#pragma once
// Reading a pipe to its end, for the tests and the fuzz drivers alike (no
// QtTest here).

#include <QByteArray>
#include <unistd.h>

namespace TestSupport {

// Everything the reading end of a pipe gives until its writer closes it;
// the end is closed afterwards.
inline QByteArray drainPipe(int fd)
{
    QByteArray all;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        all.append(chunk, n);
    ::close(fd);
    return all;
}

} // namespace TestSupport
