#include "PtyReader.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace TermKitDetail {

namespace {

// A flood's buffers are given back once the terminal has been idle this long;
// at once, a flood that the GUI thread keeps up with would grow them anew
// each time it catches up.
constexpr int IdleReleaseMs = 2000;

} // namespace

PtyReader::PtyReader(QObject *parent) : QObject(parent)
{
    m_gatherTimer.setSingleShot(true);
    m_gatherTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gatherTimer, &QTimer::timeout, this, &PtyReader::deliver);
    m_idleRelease.setSingleShot(true);
    connect(&m_idleRelease, &QTimer::timeout, this, &PtyReader::releaseIdleBuffers);
}

PtyReader::~PtyReader()
{
    stop();
}

std::expected<void, QString> PtyReader::start(int masterFd)
{
    stop();
    FileDescriptor wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    m_masterFd = masterFd;
    m_taken.clear();
    m_takenAt = 0;
    m_endReported = false;
    m_chainRunning = false;
    m_idleSince.invalidate();
    {
        std::lock_guard lock(m_lock);
        m_buffer.clear();
        m_deliveryPosted = false;
        m_threadEnded = false;
        m_stop = false;
    }
    // The thread takes no signal: the application's handlers run where they
    // always did.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::error_code threadError;
    try {
        m_thread = std::thread(&PtyReader::run, this, masterFd, wakeFd.get());
    } catch (const std::system_error &e) {
        threadError = e.code();
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (threadError) {
        m_masterFd = -1;
        return std::unexpected(QString::fromStdString(threadError.message()));
    }
    m_wake = std::move(wakeFd);
    return {};
}

// Reads the master as the kernel hands it over, until EOF or EIO or until
// stopped. Above the cap it waits for the owning thread to take what is
// there; the owning thread is woken only when the buffer goes from empty to
// not empty, and takes it all at once.
void PtyReader::run(int masterFd, int wakeFd)
{
    ::pthread_setname_np(::pthread_self(), "pty reader");
    std::vector<char> scratch(SliceBytes);
    bool full = false;
    bool drained = true; // the last read found nothing: wait in poll
    for (;;) {
        ssize_t n = -1;
        if (drained || full) {
            // A negative descriptor is left out: a full reader must not spin
            // on the hang-up that poll reports whatever it was asked.
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {full ? -1 : masterFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                quint64 count = 0;
                ssize_t ignored = ::read(wakeFd, &count, sizeof count);
                (void)ignored;
                std::lock_guard lock(m_lock);
                if (m_stop)
                    return;
                full = m_buffer.size() >= BufferCap;
            }
            if (ready > 0 && (full || fds[1].revents == 0))
                continue;
            drained = ready < 0;
        }
        // While the child writes, read again at once: a poll before every
        // read doubled the system calls of a flood of short lines.
        if (!drained) {
            n = ::read(masterFd, scratch.data(), scratch.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                drained = errno == EAGAIN;
                continue;
            }
        }
        // n <= 0: EOF, or EIO on the pty once every holder of the other side
        // has closed it (or poll itself failed): the end of the output.
        bool posting = false;
        {
            std::lock_guard lock(m_lock);
            // What was read is kept even when stopping: a forced end still
            // shows it, in its place.
            if (n > 0)
                m_buffer.insert(m_buffer.end(), scratch.data(), scratch.data() + n);
            if (m_stop)
                return;
            if (n <= 0)
                m_threadEnded = true;
            full = m_buffer.size() >= BufferCap;
            posting = !m_deliveryPosted;
            m_deliveryPosted = true;
        }
        if (posting)
            QMetaObject::invokeMethod(this, &PtyReader::deliver, Qt::QueuedConnection);
        if (n <= 0)
            return;
    }
}

bool PtyReader::isFull()
{
    std::lock_guard lock(m_lock);
    return m_buffer.size() >= BufferCap;
}

std::size_t PtyReader::bufferedBytes()
{
    std::lock_guard lock(m_lock);
    return m_buffer.size();
}

void PtyReader::wake()
{
    if (!m_wake)
        return;
    const quint64 one = 1;
    ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
    (void)ignored;
}

// Returns at once: the thread leaves its poll when woken.
void PtyReader::stopThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    wake();
    m_thread.join();
}

void PtyReader::stop()
{
    // The thread is gone before its descriptors are closed, so that it can
    // never read one that was closed or reused.
    stopThread();
    m_wake.reset();
    m_masterFd = -1;
    {
        std::lock_guard lock(m_lock);
        m_buffer = {};
    }
    m_taken = {};
    m_takenAt = 0;
    m_idleRelease.stop();
    m_gatherTimer.stop();
}

void PtyReader::endNow()
{
    {
        std::lock_guard lock(m_lock);
        if (m_threadEnded || m_masterFd < 0)
            return;
    }
    stopThread();
    std::vector<char> rest;
    std::vector<char> scratch(SliceBytes);
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::read(m_masterFd, scratch.data(), scratch.size());
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
        if (n > 0)
            rest.insert(rest.end(), scratch.data(), scratch.data() + n);
    }
    {
        std::lock_guard lock(m_lock);
        m_buffer.insert(m_buffer.end(), rest.begin(), rest.end());
        m_threadEnded = true;
    }
    post();
}

void PtyReader::post()
{
    {
        std::lock_guard lock(m_lock);
        if (std::exchange(m_deliveryPosted, true))
            return;
    }
    QMetaObject::invokeMethod(this, &PtyReader::deliver, Qt::QueuedConnection);
}

// One slice per turn of the event loop, posted again while anything is
// left, so that a flood cannot starve the GUI.
void PtyReader::deliver()
{
    if (!m_chainRunning) {
        m_chainRunning = true;
        // Output again right after the last: a flood of small reads (short
        // lines come a few bytes a read). A moment's wait gathers it into
        // one chunk; parsed a read at a time, it took twice the CPU.
        if (m_idleSince.isValid() && m_idleSince.elapsed() < GatherMs) {
            m_gatherTimer.start(GatherMs);
            return;
        }
    }
    if (m_takenAt >= m_taken.size()) {
        m_taken.clear();
        m_takenAt = 0;
        bool wasFull = false;
        bool finished = false;
        {
            std::lock_guard lock(m_lock);
            wasFull = m_buffer.size() >= BufferCap;
            m_taken.swap(m_buffer);
            finished = m_threadEnded;
            if (m_taken.empty())
                m_deliveryPosted = false;
        }
        if (wasFull)
            wake();
        if (m_taken.empty()) {
            m_chainRunning = false;
            m_idleSince.start();
            if (m_taken.capacity() > std::size_t(SliceBytes))
                m_idleRelease.start(IdleReleaseMs);
            if (finished && !m_endReported) {
                stopThread(); // it has returned: only the join is left
                m_endReported = true;
                Q_EMIT ended();
            }
            return;
        }
    }
    const std::size_t n = std::min(std::size_t(SliceBytes), m_taken.size() - m_takenAt);
    const QByteArray slice(m_taken.data() + m_takenAt, qsizetype(n));
    m_takenAt += n;
    const QPointer<PtyReader> alive(this);
    Q_EMIT output(slice);
    if (alive)
        QMetaObject::invokeMethod(this, &PtyReader::deliver, Qt::QueuedConnection);
}

// An idle terminal keeps no flood's buffers.
void PtyReader::releaseIdleBuffers()
{
    if (m_takenAt < m_taken.size())
        return;
    m_taken = {};
    m_takenAt = 0;
    std::lock_guard lock(m_lock);
    if (m_buffer.empty())
        m_buffer = {};
}

} // namespace TermKitDetail
