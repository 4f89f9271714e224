#pragma once
// A download from a SilentServer on this port: it runs until cancelled, so
// a queue stays busy for as long as a test needs.

#include "TransferRequest.h"

#include <QDir>

inline TransferRequest silentDownload(quint16 port, const QString &name)
{
    TransferRequest r;
    r.server.name = QStringLiteral("silent");
    r.server.host = QStringLiteral("127.0.0.1");
    r.server.connectionProtocol = ConnectionProtocol::ssh;
    r.server.port = port;
    r.direction = TransferDirection::download;
    r.remotePaths = {QStringLiteral("/srv/") + name};
    r.localDestination = QDir::tempPath();
    return r;
}
