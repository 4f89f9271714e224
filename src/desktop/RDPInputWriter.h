#pragma once
// The one writer of the helper's standard input: lines are written in the
// order they were handed over, on a thread of its own, so the GUI never
// waits on a full pipe. Closing is queued behind every pending line. A
// write that fails (the helper is gone) is dropped, as are later ones.

#include "FileDescriptor.h"

#include <QByteArray>
#include <functional>
#include <memory>

class RDPInputWriter {
public:
    // Called on the writer's thread after each line went into the pipe,
    // with that line (never for a secret one); for measurements.
    using Observer = std::function<void(const QByteArray &line)>;

    RDPInputWriter(FileDescriptor fd, Observer observer = {});
    // Closes (behind the pending lines) unless close() was called.
    ~RDPInputWriter();
    RDPInputWriter(const RDPInputWriter &) = delete;
    RDPInputWriter &operator=(const RDPInputWriter &) = delete;

    void write(QByteArray line);
    // A line holding a secret: its bytes are wiped once written or dropped.
    void writeSecret(QByteArray line);
    void close();
    void setObserver(Observer observer);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
