#pragma once
// What the kernel knows of a local client's TCP connections (Linux /proc).
// nc keeps running after the server has closed its end, until its own input
// ends; the program reads here that the server is gone.
//
//     if (ClientSocketState::peerClosed(ncPid))
//         endTheSession();
//
// peerClosed(): the process has at least one TCP socket, every one of them
// had the peer's FIN (CLOSE-WAIT) and none holds received bytes the process
// has not read yet. Anything unreadable answers false.

#include <QByteArray>
#include <QSet>

namespace ClientSocketState {

bool peerClosed(qint64 pid);

// The rule over one table in the format of /proc/net/tcp or tcp6, for the
// given socket inodes; found counts the inodes it listed.
bool peerClosedIn(const QByteArray &table, const QSet<quint64> &inodes, int &found);

} // namespace ClientSocketState
