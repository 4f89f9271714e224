#pragma once
// Drives the scripted stand-in helper from a test: writes its script, reads
// what it noted, and makes RDP sessions whose runtime starts it.

#include "RDPDesktopRuntime.h"
#include "RemoteDesktopMakers.h"
#include "TerminalSession.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

namespace ScriptedHelper {

// Ample, on an idle machine, for the stand-in to start and note its pid, or
// to note a line written to it: a test that checks that nothing was started
// or written waits this long.
inline constexpr int noteMilliseconds = 100;

inline QString program() { return TestSupport::binaryDir() + QStringLiteral("/tests/bin/qm_scripted_helper"); }
inline QString folder() { return QDir::homePath() + QStringLiteral("/scripted-helper"); }

inline QByteArray noted(const QString &name)
{
    QFile f(folder() + u'/' + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines it has read so far.
inline QList<QByteArray> input()
{
    QList<QByteArray> lines = noted(QStringLiteral("input")).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A fresh folder with this script; what an earlier run noted is gone.
inline void script(const QByteArrayList &lines)
{
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    QFile f(folder() + QStringLiteral("/script"));
    f.open(QIODevice::WriteOnly);
    f.write(lines.join('\n') + '\n');
}

inline QByteArray hex(const QByteArray &bytes) { return bytes.toHex(); }

inline ServerProfile profile(const QString &host = QStringLiteral("rdp.example.test"), std::int64_t port = 3389)
{
    ServerProfile p;
    p.name = QStringLiteral("Windows");
    p.connectionProtocol = ConnectionProtocol::rdp;
    p.host = host;
    p.port = port;
    p.username = QStringLiteral("Administrator");
    return p;
}

// A port on 127.0.0.1 that takes connections: a runtime without a password
// probes its server's port before it asks for one.
inline std::int64_t listeningPort()
{
    static QTcpServer *server = [] {
        auto *s = new QTcpServer;
        s->listen(QHostAddress::LocalHost);
        QObject::connect(s, &QTcpServer::newConnection, s, [s] {
            while (QTcpSocket *c = s->nextPendingConnection())
                c->deleteLater();
        });
        return s;
    }();
    return server->serverPort();
}

// A port on 127.0.0.1 that refuses connections (it was free a moment ago).
inline std::int64_t closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

inline ServerProfile reachableProfile() { return profile(QStringLiteral("127.0.0.1"), listeningPort()); }

// A session whose RDP runtime starts the given program, pins in its own file.
struct Tab {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> pins;
    std::unique_ptr<TerminalSession> session;

    explicit Tab(const ServerProfile &profile = ScriptedHelper::profile(),
                 std::optional<QString> password = QStringLiteral("Pa55 wörd"), const QString &helper = program())
    {
        pins = std::make_unique<QSettings>(dir.path() + QStringLiteral("/pins.ini"), QSettings::IniFormat);
        session = std::make_unique<TerminalSession>(
            profile, password, std::nullopt, TerminalCommandMaker{},
            RemoteDesktopMakers::install(SessionRuntimeMakers::standard(), helper, pins.get()));
        session->setReconnectTick(std::chrono::milliseconds(1));
    }
    RDPDesktopRuntime *runtime() const { return qobject_cast<RDPDesktopRuntime *>(session->rdpRuntime()); }
    TerminalSession *operator->() const { return session.get(); }
};

} // namespace ScriptedHelper
