#include "RDPRecordReader.h"

#include "RDPHelperLaunch.h"
#include "RDPWire.h"

#include <thread>

std::shared_ptr<RDPRecordReader> RDPRecordReader::start(FileDescriptor fd, pid_t pid)
{
    std::shared_ptr<RDPRecordReader> reader(new RDPRecordReader, [](RDPRecordReader *r) { r->deleteLater(); });
    std::thread([reader, fd = std::move(fd), pid]() mutable {
        reader->run(fd.get());
        fd.reset();
        RDPHelperLaunch::reap(pid);
    }).detach();
    return reader;
}

void RDPRecordReader::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_handled.notify_all();
}

std::optional<QImage> RDPRecordReader::takeFrame(quint64 epoch)
{
    std::lock_guard lock(m_mutex);
    if (!m_frame || m_frameEpoch != epoch)
        return std::nullopt;
    std::optional<QImage> frame = std::move(m_frame);
    m_frame.reset();
    return frame;
}

std::optional<QImage> RDPRecordReader::setFramesWanted(bool wanted)
{
    std::optional<QByteArray> held;
    {
        std::lock_guard lock(m_mutex);
        m_framesWanted = wanted;
        if (wanted && m_heldFrame) {
            held.swap(m_heldFrame);
            // An image still waiting is older than the frame held after it.
            m_frame.reset();
        }
    }
    if (!held)
        return std::nullopt;
    return RDPWire::image(std::move(*held));
}

void RDPRecordReader::handOver(char type, QByteArray payload)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting = true;
    }
    // Runs on the GUI thread; never at all when the reader is deleted first,
    // which only happens once this thread has let go of it.
    QMetaObject::invokeMethod(
        this,
        [this, type, payload = std::move(payload)] {
            if (!m_cancelled)
                Q_EMIT recordArrived(type, payload);
            std::lock_guard lock(m_mutex);
            m_waiting = false;
            m_handled.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_handled.wait(lock, [this] { return !m_waiting || m_cancelled; });
}

void RDPRecordReader::run(int fd)
{
    quint64 epoch = 0;
    for (;;) {
        auto next = RDPWire::next(fd);
        if (!next) {
            if (!m_cancelled)
                Q_EMIT broken();
            return;
        }
        if (!*next) {
            if (!m_cancelled)
                Q_EMIT finished();
            return;
        }
        RDPWire::Record &record = **next;
        if (record.type != 'F') {
            ++epoch;
            ++m_recordsRead;
            if (!m_cancelled)
                handOver(record.type, std::move(record.payload));
            continue;
        }
        ++m_framesRead;
        if (m_cancelled)
            continue;
        if (!RDPWire::frameSize(record.payload)) {
            Q_EMIT broken();
            return;
        }
        {
            // Not shown: kept as it came, made into an image only if it
            // is still the newest when a view wants it.
            std::lock_guard lock(m_mutex);
            if (!m_framesWanted) {
                m_heldFrame = std::move(record.payload);
                continue;
            }
        }
        std::optional<QImage> frame = RDPWire::image(std::move(record.payload));
        if (!frame) {
            if (!m_cancelled)
                Q_EMIT broken();
            return;
        }
        bool announce = false;
        {
            std::lock_guard lock(m_mutex);
            // The frame still waiting was announced under the same epoch:
            // that announcement takes this newer one instead.
            announce = !m_frame || m_frameEpoch != epoch;
            m_frame = std::move(frame);
            m_frameEpoch = epoch;
            m_heldFrame.reset();
        }
        if (announce && !m_cancelled)
            Q_EMIT frameReady(epoch);
    }
}
