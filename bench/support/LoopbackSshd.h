#pragma once
// A loopback sshd of a benchmark's own, from tests/fixtures/, with its host
// key trusted through the program's own known_hosts (XDG_DATA_HOME must
// point into the benchmark's temporary folder first). Stopped with the
// object or by stop().

#include "HostKeyStore.h"
#include "ServerProfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>

namespace BenchSupport {

inline QString fixture(const QString &name) { return QStringLiteral(QM_SOURCE_DIR "/tests/fixtures/") + name; }

inline QString runForOutput(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    *ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// A fresh folder for a benchmark's files (mode 0700, made by mkdtemp) with
// XDG_DATA_HOME inside it, so our own known_hosts never lands in the
// user's; empty when it cannot be made. Call before the application object.
inline QString temporaryRoot(const QString &name)
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + u'/' + name + QStringLiteral(".XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return {};
    }
    const QString root = QFile::decodeName(pattern);
    QDir().mkpath(root + QStringLiteral("/data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    return root;
}

class LoopbackSshd {
public:
    // Makes the test account, starts sshd in dir and trusts its key.
    explicit LoopbackSshd(const QString &dir) : m_dir(dir), m_keyFile(dir + QStringLiteral("/client_key"))
    {
        bool ok = false;
        runForOutput(fixture(QStringLiteral("account")), {}, &ok);
        const QString port = ok ? runForOutput(fixture(QStringLiteral("sshd")), {QStringLiteral("start"), dir}, &ok)
                                : QString();
        m_user = qEnvironmentVariable("QM_TEST_USER", QStringLiteral("qmtest"));
        m_account = ::getpwnam(m_user.toLocal8Bit().constData());
        if (!ok || port.isEmpty() || !m_account)
            return;
        m_port = port.toInt();
        const QStringList key = readText(dir + QStringLiteral("/hostkey.pub")).split(u' ');
        if (key.size() < 2)
            return;
        const auto record = HostKeyStore::parseScan(
            QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(port, key[0], key[1]).toUtf8(), 0,
            QStringLiteral("127.0.0.1"), m_port);
        m_ready = record && HostKeyStore::trust(*record).has_value();
    }
    ~LoopbackSshd() { stop(); }

    // Before the folder goes; once is enough.
    void stop()
    {
        if (m_dir.isEmpty())
            return;
        bool ok = false;
        runForOutput(fixture(QStringLiteral("sshd")), {QStringLiteral("stop"), m_dir}, &ok);
        m_dir.clear();
    }

    bool isReady() const { return m_ready; }
    const passwd *account() const { return m_account; }
    // The test account on this sshd, logging in with the fixture's key.
    ServerProfile keyProfile() const
    {
        ServerProfile profile;
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = m_port;
        profile.username = m_user;
        profile.identityFile = m_keyFile;
        return profile;
    }

private:
    QString m_dir;
    QString m_keyFile;
    QString m_user;
    const passwd *m_account = nullptr;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace BenchSupport
