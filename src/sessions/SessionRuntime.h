#pragma once
// What a TerminalSession runs from one connect to the next disconnect: the
// terminal runtime (ssh or nc in a terminal view) or the remote-desktop
// runtime. A runtime keeps its session weakly together with the session's
// generation at its creation, and reports back only through
// TerminalSession::markReady(), markTerminated() and fail(), each of which
// ignores an older generation.

#include <QObject>
#include <QString>

class SessionRuntime : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Called once, right after the session stored the runtime.
    virtual void start() = 0;
    // Ends the run from this side; reports nothing to the session. May be
    // called more than once.
    virtual void stop() = 0;
    // Types text into the child when one runs; the default ignores it.
    virtual void send(const QString &text);
};

// The remote-desktop side of an RDP tab, which the desktop subsystem
// provides; the session asks it only what its header shows.
class RemoteDesktopRuntime : public SessionRuntime {
    Q_OBJECT
public:
    using SessionRuntime::SessionRuntime;

    // Waiting for the user to type the Windows password.
    virtual bool needsPassword() const = 0;
    // A server certificate waits for the user's decision.
    virtual bool hasPendingCertificate() const = 0;

Q_SIGNALS:
    // needsPassword() or hasPendingCertificate() changed.
    void promptChanged();
};
