#pragma once
// Reads the helper's records on a thread of its own and hands them to the
// GUI thread in stream order. A C, E or S record is handed over alone: the
// thread reads on only once the GUI thread has handled it, so a helper that
// writes faster than the GUI handles waits on its full pipe instead of
// filling the application's memory. Frames are never queued: a frame that
// comes while the previous one still waits to be taken replaces it. While
// frames are not wanted (no view shows them) they are not even made into
// images; the newest is kept as it came. When the stream ends (or breaks)
// the reader closes its end and reaps the helper.
//
// Lives on the GUI thread; recordArrived is emitted on the GUI thread, the
// other signals from the reading thread (they reach GUI-thread receivers
// queued, in the order of the stream).

#include "FileDescriptor.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

class RDPRecordReader : public QObject {
    Q_OBJECT
public:
    // Shared by the reading thread and its owner; deleted on the GUI thread.
    static std::shared_ptr<RDPRecordReader> start(FileDescriptor fd, pid_t pid);

    // After this nothing more is emitted; the thread still reads to the end.
    void cancel();
    // The frame waiting under this epoch, taken; nothing when a newer frame
    // (announced by its own frameReady) replaced it or it was taken.
    std::optional<QImage> takeFrame(quint64 epoch);
    // Whether frames are made into images and announced (at first they are).
    // Switched on again, the newest frame read meanwhile is given back as
    // an image; nothing when none came or it is no image.
    std::optional<QImage> setFramesWanted(bool wanted);
    // Every F record read, shown or not, and every other record read.
    qint64 framesRead() const { return m_framesRead; }
    qint64 recordsRead() const { return m_recordsRead; }

Q_SIGNALS:
    // A C, E or S record; the next is read once every receiver returned.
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
    // Waits until the GUI thread handled the record, or the reader is cancelled.
    void handOver(char type, QByteArray payload);

    std::atomic<bool> m_cancelled = false;
    std::atomic<qint64> m_framesRead = 0;
    std::atomic<qint64> m_recordsRead = 0;
    std::mutex m_mutex;
    std::condition_variable m_handled;
    bool m_waiting = false;
    bool m_framesWanted = true;
    std::optional<QByteArray> m_heldFrame;
    std::optional<QImage> m_frame;
    quint64 m_frameEpoch = 0;
};
