#pragma once
// Reads the helper's records on a thread of its own and hands them to the
// GUI thread in stream order. Frames are never queued: a frame that comes
// while the previous one still waits to be taken replaces it, so a slow GUI
// never makes the helper block on a full pipe. When the stream ends (or
// breaks) the reader closes its end and reaps the helper.
//
// Lives on the GUI thread; its signals are emitted from the reading thread
// and reach GUI-thread receivers queued, in the order of the stream.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

class RDPRecordReader : public QObject {
    Q_OBJECT
public:
    // Shared by the reading thread and its owner; deleted on the GUI thread.
    static std::shared_ptr<RDPRecordReader> start(int fd, pid_t pid);

    // After this nothing more is emitted; the thread still reads to the end.
    void cancel() { m_cancelled = true; }
    // The frame waiting under this epoch, taken; nothing when a newer frame
    // (announced by its own frameReady) replaced it or it was taken.
    std::optional<QImage> takeFrame(quint64 epoch);
    // Every F record read, shown or not.
    qint64 framesRead() const { return m_framesRead; }

Q_SIGNALS:
    // A C, E or S record.
    void recordArrived(char type, const QByteArray &payload);
    // A frame waits; epoch counts the other records read before it.
    void frameReady(quint64 epoch);
    // The stream ended at a record boundary.
    void finished();
    // A read failed, a record was cut or malformed, or a frame was no image.
    void broken();

private:
    RDPRecordReader() = default;
    void run(int fd);

    std::atomic<bool> m_cancelled = false;
    std::atomic<qint64> m_framesRead = 0;
    std::mutex m_mutex;
    std::optional<QImage> m_frame;
    quint64 m_frameEpoch = 0;
};
