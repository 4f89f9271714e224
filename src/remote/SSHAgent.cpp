/*
 * Fetches the key list from an ssh agent over its Unix socket with blocking calls, each preceded
 * by a poll. One clock, started after connecting, runs through the send and both reads, so
 * answerLimitMs bounds them together. A failure at any step gives no list, and holds() counts that
 * as the key not being held.
 */
#include "SSHAgent.h"

#include "FileDescriptor.h"
#include "SSHWireString.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SSHAgent {

namespace {

constexpr char requestIdentities = 11;
constexpr char identitiesAnswer = 12;
// More than any agent's list of keys.
constexpr quint32 answerSizeLimit = 256 * 1024;

bool waitFor(int fd, short events, const QElapsedTimer &clock)
{
    for (;;) {
        // Each poll gets only what is left: after 300 ms spent earlier, 700 remain. An interrupted
        // poll goes round again with the shorter rest.
        const qint64 left = answerLimitMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool readExactly(int fd, char *data, std::size_t size, const QElapsedTimer &clock)
{
    while (size > 0) {
        if (!waitFor(fd, POLLIN, clock))
            return false;
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the agent closed the connection before the answer was whole.
        if (n <= 0)
            return false;
        // A stream may deliver the answer in pieces, so the loop goes on behind what has arrived.
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

std::optional<QList<QByteArray>> publicKeys(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, which leaves room for the ending zero byte that
    // the cleared address already holds.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    // A big-endian length of 1, then the one byte it counts.
    const char request[5] = {0, 0, 0, 1, requestIdentities};
    // MSG_NOSIGNAL turns a closed connection into an error; otherwise SIGPIPE could end the
    // application.
    if (!waitFor(socket.get(), POLLOUT, clock) || ::send(socket.get(), request, sizeof request, MSG_NOSIGNAL) != 5)
        return std::nullopt;
    char header[4];
    if (!readExactly(socket.get(), header, sizeof header, clock))
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(header);
    // Checked before the buffer is allocated; a size of at least 1 also makes answer[0] below
    // valid.
    if (size == 0 || size > answerSizeLimit)
        return std::nullopt;
    QByteArray answer(qsizetype(size), Qt::Uninitialized);
    if (!readExactly(socket.get(), answer.data(), size, clock) || answer[0] != identitiesAnswer || answer.size() < 5)
        return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(answer.constData() + 1);
    qsizetype at = 5;
    QList<QByteArray> keys;
    // An entry is a key blob followed by a comment, which is read only to get past it. If count
    // promises more entries than the answer holds, the whole list is dropped, not returned short.
    for (quint32 i = 0; i < count; ++i) {
        const auto key = SSHWireString::take(answer, at);
        if (!key || !SSHWireString::take(answer, at))
            return std::nullopt;
        keys << *key;
    }
    return keys;
}

bool holds(const QByteArray &publicKey)
{
    const auto keys = publicKeys(qEnvironmentVariable("SSH_AUTH_SOCK"));
    return keys && keys->contains(publicKey);
}

} // namespace SSHAgent
