#pragma once
// One login that the ssh and scp runs of a transfer share, through a control
// socket of its own in the private runtime folder (RuntimeFolder). The run
// given the master's options (SSHArguments::sharedLoginOptions) becomes the
// master when it finds none: it logs in, its ssh getting the password
// through the askpass as every run's does, then stays in the background
// while later runs speak through it; they never ask, and a run that finds
// it gone logs in itself, under the same rule.
//
//   closed -> open() -> open (a socket path and a log, no master yet)
//          -> the master's run logged in -> runs speak through it
//   close(): "ssh -O exit" to a master that is there -> closed
//   gone (destroyed while open): the master ends by itself
//          SSHArguments::sharedLoginSeconds after its last run, or at
//          endAll()
//
// The master logs to a private file with no name (its stderr is gone once
// it is in the background), which ssh opens through this process'
// descriptor ("/proc/PID/fd/N"): a connection lost under a later run is
// told in the master's words, and nothing of the log is left once the last
// of us (this object, the master) has gone, however it went.
//
// A login serves one server with one set of ssh options: keepOnlyFor()
// closes it for any other (the same-server rule). A runtime folder that is
// not ours, or one whose path leaves no room for the socket's, leaves the
// login closed: every run then logs in itself. GUI thread only.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

#include "SSHArguments.h"

class SharedLogin
{
public:
    SharedLogin() = default;
    SharedLogin(const SharedLogin &) = delete;
    SharedLogin &operator=(const SharedLogin &) = delete;
    // Lets the login go without a word: runs still speaking through it go on.
    ~SharedLogin() = default;

    // A socket path and a log for server and its ssh arguments, unless one
    // is open already.
    void open(const QUuid &server, const QStringList &sshArguments);
    // Closes a login open for another server, or for the same one with other
    // ssh options; none (a profile that gives no ssh arguments) closes any.
    void keepOnlyFor(const QUuid &server, const std::optional<QStringList> &sshArguments);
    // Asks a master that is there to end (on a run that outlives this
    // object; a master that was killed leaves its socket, which goes too)
    // and forgets the login: the next open() makes a new one.
    void close();
    bool isOpen() const { return !m_controlPath.isEmpty(); }
    // Asks every master of ours that may be there to end, those of logins
    // let go included, whatever still speaks through them, and waits a
    // moment for them: at the application's end, no login of ours stays.
    static void endAll();

    // The options that come first in a run's arguments; none while closed.
    QStringList options(SSHArguments::SharedLoginRole role) const
    {
        return SSHArguments::sharedLoginOptions(m_controlPath, role);
    }
    // Where the master's run logs (BackgroundClient::setLogFile); empty
    // while closed or when no log could be made.
    QString logPath() const;
    // Everything logged so far counts as read.
    void markLogRead();
    // What the master logged since the last read, as text.
    QString loggedSinceRead();

    // The longest socket path given: a socket's path holds 108 bytes, and
    // ssh adds a suffix while making it.
    static constexpr qsizetype controlPathLimit = 80;

private:
    QString m_controlPath;
    QUuid m_server;
    QStringList m_sshArguments;
    std::unique_ptr<QFile> m_log;
    qint64 m_logOffset = 0; // how much of the log was read
};
