#include "RDPInputWriter.h"

#include "SecretWipe.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

struct Line {
    QByteArray bytes;
    bool secret = false;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

struct RDPInputWriter::Shared {
    FileDescriptor fd;
    Observer observer;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Line> lines;
    bool closing = false;

    void run()
    {
        bool broken = false;
        for (;;) {
            Line line;
            Observer notify;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return closing || !lines.empty(); });
                if (lines.empty())
                    break;
                line = std::move(lines.front());
                lines.pop_front();
                notify = observer;
            }
            if (!broken)
                broken = !writeAll(fd.get(), line.bytes);
            if (line.secret)
                SecretWipe::wipe(line.bytes);
            else if (!broken && notify)
                notify(line.bytes);
        }
        fd.reset();
    }
};

RDPInputWriter::RDPInputWriter(FileDescriptor fd, Observer observer) : m_shared(std::make_shared<Shared>())
{
    m_shared->fd = std::move(fd);
    m_shared->observer = std::move(observer);
    // Detached: it ends by itself once the close is reached, and a write
    // to a stopped helper fails as soon as that helper is gone.
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

RDPInputWriter::~RDPInputWriter() { close(); }

void RDPInputWriter::write(QByteArray line)
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closing)
        return;
    m_shared->lines.push_back({std::move(line), false});
    m_shared->wake.notify_one();
}

void RDPInputWriter::writeSecret(QByteArray line)
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closing) {
        SecretWipe::wipe(line);
        return;
    }
    m_shared->lines.push_back({std::move(line), true});
    m_shared->wake.notify_one();
}

void RDPInputWriter::setObserver(Observer observer)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->observer = std::move(observer);
}

void RDPInputWriter::close()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->closing = true;
    m_shared->wake.notify_one();
}
