#include "RDPRecordReader.h"

#include "RDPHelperProcess.h"
#include "RDPWire.h"

#include <thread>
#include <unistd.h>

std::shared_ptr<RDPRecordReader> RDPRecordReader::start(int fd, pid_t pid)
{
    std::shared_ptr<RDPRecordReader> reader(new RDPRecordReader, [](RDPRecordReader *r) { r->deleteLater(); });
    std::thread([reader, fd, pid] {
        reader->run(fd);
        ::close(fd);
        RDPHelperLaunch::reap(pid);
    }).detach();
    return reader;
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
            if (!m_cancelled)
                Q_EMIT recordArrived(record.type, record.payload);
            continue;
        }
        ++m_framesRead;
        if (m_cancelled)
            continue;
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
        }
        if (announce && !m_cancelled)
            Q_EMIT frameReady(epoch);
    }
}
