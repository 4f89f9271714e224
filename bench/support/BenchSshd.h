#pragma once
// What the benchmarks that talk to a loopback sshd share: one temporary
// root folder (our own store files included), the fixture sshd started in
// it, its host key trusted through HostKeyStore, and a key-file profile of
// the test account. Everything is stopped and removed by the destructor.

#include "HostKeyStore.h"
#include "ServerProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class BenchSshd
{
public:
    // Before the QCoreApplication: points XDG_DATA_HOME into the root.
    BenchSshd()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/qm-bench.XXXXXX"));
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return;
        }
        m_root = QFile::decodeName(pattern);
        QDir().mkpath(m_root + QStringLiteral("/data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root + QStringLiteral("/data")));
    }
    ~BenchSshd()
    {
        if (m_started)
            run(fixture(QStringLiteral("sshd")), {QStringLiteral("stop"), sshdDir()});
        if (!m_root.isEmpty())
            QDir(m_root).removeRecursively();
    }

    // Starts the sshd and trusts its key; false (with a line on stderr)
    // when that fails.
    bool start()
    {
        if (m_root.isEmpty())
            return false;
        bool ok = false;
        run(fixture(QStringLiteral("account")), {}, &ok);
        const QString port = ok ? run(fixture(QStringLiteral("sshd")), {QStringLiteral("start"), sshdDir()}, &ok)
                                : QString();
        m_started = ok;
        const QString user = qEnvironmentVariable("QM_TEST_USER", QStringLiteral("qmtest"));
        m_account = ::getpwnam(user.toLocal8Bit().constData());
        if (!ok || port.isEmpty() || !m_account) {
            std::fprintf(stderr, "could not start the loopback sshd\n");
            return false;
        }
        m_profile.host = QStringLiteral("127.0.0.1");
        m_profile.port = port.toInt();
        m_profile.username = user;
        m_profile.identityFile = sshdDir() + QStringLiteral("/client_key");
        QFile keyFile(sshdDir() + QStringLiteral("/hostkey.pub"));
        const QStringList key = keyFile.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(keyFile.readAll()).trimmed().split(u' ')
            : QStringList();
        const auto record = key.size() >= 2
            ? HostKeyStore::parseScan(QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(port, key[0], key[1]).toUtf8(), 0,
                                      m_profile.host, m_profile.port)
            : std::unexpected(HostKeyError::scanFailed);
        if (!record || !HostKeyStore::trust(*record) || ::chmod(QFile::encodeName(m_root).constData(), 0755) != 0) {
            std::fprintf(stderr, "could not trust the host key\n");
            return false;
        }
        return true;
    }

    // A folder under the root that the test account owns.
    bool makeAccountFolder(const QString &path) const
    {
        return QDir().mkpath(path)
            && ::chown(QFile::encodeName(path).constData(), m_account->pw_uid, m_account->pw_gid) == 0;
    }

    const QString &root() const { return m_root; }
    QString sshdDir() const { return m_root + QStringLiteral("/sshd"); }
    const ServerProfile &profile() const { return m_profile; }
    const passwd *account() const { return m_account; }

    static QString fixture(const QString &name) { return QStringLiteral(QM_SOURCE_DIR "/tests/fixtures/") + name; }

private:
    static QString run(const QString &program, const QStringList &args, bool *ok = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        const bool done = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QString m_root;
    bool m_started = false;
    const passwd *m_account = nullptr;
    ServerProfile m_profile;
};
