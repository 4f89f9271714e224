#pragma once
// What every test program shares: where the loopback fixtures are, and a way
// to start a private sshd for tests that change their server.

#include "Pipes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QtTest>
#include <functional>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// scripts/test sets QM_PEERS_REQUIRED: there a missing fixture is a failure.
// Run by hand without the fixtures, a peer test skips and says why.
inline bool peersRequired() { return qEnvironmentVariableIntValue("QM_PEERS_REQUIRED") == 1; }

inline QString sourceDir() { return QStringLiteral(QM_SOURCE_DIR); }
inline QString binaryDir() { return QStringLiteral(QM_BINARY_DIR); }
inline QString fixture(const QString &name) { return sourceDir() + QStringLiteral("/tests/fixtures/") + name; }

// True under fixtures/isolated, whose HOME is a folder of the test's own;
// false when a program is started by hand in the account's real home.
inline bool homeIsTemporary()
{
    const passwd *account = getpwuid(getuid());
    return !account || !account->pw_dir
        || QDir(QDir::homePath()).canonicalPath() != QDir(QString::fromLocal8Bit(account->pw_dir)).canonicalPath();
}

inline QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

struct Sshd {
    QString dir;
    int port = 0;
    QString user;
    QString password;
    QString clientKey;      // private key file, mode 0600
    QString hostKeyPublic;  // "ssh-ed25519 AAAA... comment"
};

inline Sshd sshdAt(const QString &dir)
{
    Sshd s;
    s.dir = dir;
    s.port = readText(dir + QStringLiteral("/port")).toInt();
    s.user = qEnvironmentVariable("QM_TEST_USER", QStringLiteral("qmtest"));
    s.password = qEnvironmentVariable("QM_TEST_PASSWORD", QStringLiteral("Qm-Pass-1"));
    s.clientKey = dir + QStringLiteral("/client_key");
    s.hostKeyPublic = readText(dir + QStringLiteral("/hostkey.pub"));
    return s;
}

// The sshd that scripts/test starts for the whole run. Never change it:
// tests run in parallel.
inline std::optional<Sshd> sharedSshd()
{
    const QString dir = qEnvironmentVariable("QM_SSHD_DIR");
    if (dir.isEmpty() || !QFile::exists(dir + QStringLiteral("/port")))
        return std::nullopt;
    return sshdAt(dir);
}

// A private sshd for a test that rekeys or stops its server, or that logs
// in as root as well (with the same key).
class OwnSshd {
public:
    // Lets root log in as well, with the same key.
    bool startLettingRootIn()
    {
        m_rootToo = true;
        return start();
    }
    // extraConfig: lines added to its sshd_config (a Banner, ...).
    bool start(const QString &extraConfig = {})
    {
        if (!m_dir.isValid())
            return false;
        if (!extraConfig.isEmpty()) {
            QFile extra(m_dir.filePath(QStringLiteral("extra_config")));
            if (!extra.open(QIODevice::WriteOnly) || extra.write(extraConfig.toUtf8()) < 0)
                return false;
        }
        return run({QStringLiteral("start"), m_dir.path()});
    }
    bool rekey() { return run({QStringLiteral("rekey"), m_dir.path()}); }
    bool stop() { return run({QStringLiteral("stop"), m_dir.path()}); }
    // Stops the server and keeps its port bound without listening, so a
    // connection there is refused and no other test's server can take the
    // port while the test still expects the refusal.
    bool stopKeepingPortClosed()
    {
        if (!stop())
            return false;
        m_closedPort = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_closedPort < 0)
            return false;
        const int on = 1;
        ::setsockopt(m_closedPort, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(info().port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::bind(m_closedPort, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    Sshd info() const { return sshdAt(m_dir.path()); }
    // Its folder, for what the fixture reads at start (pam_auth).
    QString path() const { return m_dir.path(); }
    ~OwnSshd()
    {
        stop();
        if (m_closedPort >= 0)
            ::close(m_closedPort);
    }

private:
    bool run(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (m_rootToo) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QM_SSHD_ROOT"), QStringLiteral("1"));
            p.setProcessEnvironment(environment);
        }
        p.start(fixture(QStringLiteral("sshd")), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/qm-own-sshd.XXXXXX")};
    bool m_rootToo = false;
    int m_closedPort = -1;
};

struct RdpServer {
    int port = 0;
    QString user;
    QString password;
    QString display;
    QString dir;
};

inline std::optional<RdpServer> sharedRdp()
{
    const QString dir = qEnvironmentVariable("QM_RDP_DIR");
    if (dir.isEmpty() || !QFile::exists(dir + QStringLiteral("/port")))
        return std::nullopt;
    RdpServer r;
    r.dir = dir;
    r.port = readText(dir + QStringLiteral("/port")).toInt();
    r.user = qEnvironmentVariable("QM_RDP_USER", QStringLiteral("qmtest"));
    r.password = qEnvironmentVariable("QM_RDP_PASSWORD", QStringLiteral("Rdp-Pass1"));
    r.display = readText(dir + QStringLiteral("/display"));
    return r;
}

// scripts/test runs the tests inside a session bus with an unlocked
// gnome-keyring and says so with QM_KEYRING=1.
inline bool keyringAvailable() { return qEnvironmentVariableIntValue("QM_KEYRING") == 1; }

// Faults that root would not see (a mode-0000 file, a read-only folder):
// when this process is root, `body` runs in a forked child as the
// unprivileged test account (QM_TEST_USER, else qmtest), over `ownPaths`,
// which are first given to that account with everything inside them.
// `body` answers an empty text when all held, else what failed.
struct AccountRun {
    std::optional<QString> skipped; // why it could not run as the account
    QString failure;
};

inline AccountRun runAsTestAccount(const QStringList &ownPaths, const std::function<QString()> &body)
{
    if (geteuid() != 0)
        return {std::nullopt, body()};
    const QByteArray name = qEnvironmentVariable("QM_TEST_USER", QStringLiteral("qmtest")).toLocal8Bit();
    const passwd *account = getpwnam(name.constData());
    if (!account)
        return {QStringLiteral("running as root and there is no unprivileged account %1 to run this case as")
                    .arg(QString::fromLocal8Bit(name)),
                {}};
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    for (const QString &path : ownPaths) {
        QStringList all{path};
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        for (const QString &entry : all) {
            if (::lchown(QFile::encodeName(entry).constData(), uid, gid) != 0)
                return {std::nullopt, QStringLiteral("cannot give %1 to the test account").arg(entry)};
        }
    }
    int report[2];
    if (::pipe(report) != 0)
        return {std::nullopt, QStringLiteral("pipe failed")};
    const pid_t pid = ::fork();
    if (pid < 0)
        return {std::nullopt, QStringLiteral("fork failed")};
    if (pid == 0) {
        ::close(report[0]);
        QByteArray failure;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            failure = "cannot become the test account";
        else
            failure = body().toUtf8();
        if (!failure.isEmpty())
            (void)!::write(report[1], failure.constData(), size_t(failure.size()));
        ::_exit(failure.isEmpty() ? 0 : 1);
    }
    ::close(report[1]);
    QByteArray failure = drainPipe(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (failure.isEmpty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        failure = "the case ended abnormally as the test account";
    return {std::nullopt, QString::fromUtf8(failure)};
}

} // namespace TestSupport

// Runs the case as the test account (above); skips only without one.
#define QM_AS_TEST_ACCOUNT(paths, body)                                                          \
    do {                                                                                          \
        const TestSupport::AccountRun qmRun = TestSupport::runAsTestAccount(paths, body);         \
        if (qmRun.skipped)                                                                        \
            QSKIP(qPrintable(*qmRun.skipped));                                                    \
        QVERIFY2(qmRun.failure.isEmpty(), qPrintable(qmRun.failure));                             \
    } while (0)

// Fails under scripts/test, skips (with the reason) when run by hand.
#define QM_REQUIRE_PEER(ok, why)                                                                  \
    do {                                                                                          \
        if (!(ok)) {                                                                              \
            if (TestSupport::peersRequired())                                                     \
                QFAIL(why);                                                                       \
            else                                                                                  \
                QSKIP(why);                                                                       \
        }                                                                                         \
    } while (0)
