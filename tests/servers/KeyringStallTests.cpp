// The keyring wait against a real Secret Service that stops answering:
// this program starts a session bus and gnome-keyring of its own and
// freezes the keyring (SIGSTOP) to stand for one that waits for an unlock
// nobody gives, then lets it answer again (SIGCONT). The bus is private
// because a frozen keyring would hold up every other test's calls. Before
// that bus exists, the first case runs with no bus at all.

#include "KeychainStore.h"
#include "KeyringDeletions.h"
#include "KeyringNotice.h"
#include "KeyringWait.h"
#include "Profiles.h"
#include "ServerStore.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QString current = QString::fromLatin1(KeychainStore::service);
const QString legacy = QString::fromLatin1(KeychainStore::legacyService);

// A session bus with gnome-keyring on it, both ours; this process talks to
// it from start() on.
class OwnKeyring {
public:
    ~OwnKeyring()
    {
        if (m_keyring.state() != QProcess::NotRunning)
            ::kill(pid_t(m_keyring.processId()), SIGCONT);
        for (QProcess *p : {&m_keyring, &m_bus}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    }

    bool isRunning() const { return m_keyring.state() == QProcess::Running; }

    // Empty when the keyring answers on its bus, else why not.
    QString start()
    {
        for (const char *tool : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-send"}) {
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                return QString::fromLatin1(tool) + u" is missing"_s;
        }
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(u"run"_s)
            || !QFile::setPermissions(m_dir.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return u"no folder for the keyring"_s;
        m_bus.start(u"/usr/bin/dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address"_s});
        if (!m_bus.waitForStarted(5000))
            return u"dbus-daemon did not start"_s;
        QElapsedTimer clock;
        clock.start();
        while (!m_bus.canReadLine() && clock.elapsed() < 5000)
            m_bus.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (m_address.isEmpty())
            return u"dbus-daemon gave no address"_s;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DISPLAY"_s);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        env.insert(u"HOME"_s, m_dir.path());
        env.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"data"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"run"_s));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(u"/usr/bin/gnome-keyring-daemon"_s,
                        {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!m_keyring.waitForStarted(5000))
            return u"gnome-keyring-daemon did not start"_s;
        m_keyring.write("test"); // the login keyring's password, so it starts unlocked
        m_keyring.closeWriteChannel();
        if (!QTest::qWaitFor([this] { return secretsServiceIsUp(); }, 10000))
            return u"gnome-keyring never came onto the bus"_s;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        return {};
    }

    void freeze() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(m_keyring.processId()), SIGCONT); }

private:
    bool secretsServiceIsUp()
    {
        QProcess ask;
        ask.start(u"/usr/bin/dbus-send"_s, {u"--bus="_s + m_address, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s,
                                            u"/"_s, u"org.freedesktop.DBus.NameHasOwner"_s,
                                            u"string:org.freedesktop.secrets"_s});
        return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

ServerProfile remembered() { return TestSupport::rememberingProfile(u"stall"_s); }

// What the keyring holds, told apart from no answer.
QString held(const ServerProfile &p, const QString &service)
{
    const auto read = KeychainStore::readPassword(KeychainStore::systemBackend(), p, service);
    if (!read)
        return u"<no answer: "_s + read.error().description() + u">"_s;
    return read->value_or(u"<none>"_s);
}

void store(const ServerProfile &p, const QString &service, const QString &password)
{
    QCOMPARE(KeychainStore::systemBackend().write(service, uuidText(p.id), password), 0);
}

} // namespace

class KeyringStallTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noBusFailsAtOnceAndTheNextStartDeletes();
    void stoppedLookupIsAskedAgainOnceTheKeyringAnswers();
    void stoppedDeletionIsCarriedOutOnceTheKeyringAnswers_data();
    void stoppedDeletionIsCarriedOutOnceTheKeyringAnswers();

private:
    void needKeyring()
    {
        if (!m_keyring.isRunning()) {
            const QString why = m_keyring.start();
            QM_REQUIRE_PEER(why.isEmpty(), qPrintable(why));
        }
    }

    OwnKeyring m_keyring;
};

// No session bus: every call fails at once (no notice), the profile is
// saved without its password, and the deletions wait in their file until a
// start that finds the keyring.
void KeyringStallTests::noBusFailsAtOnceAndTheNextStartDeletes()
{
    if (m_keyring.isRunning())
        QSKIP("runs only before this program starts its bus");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"TovikSSH/servers.json"_s);
    const QString deletions = dir.filePath(u"TovikSSH/keyring-deletions.json"_s);
    const ServerProfile p = remembered();
    int seen = 0;
    {
        const auto poll = TestSupport::whenKeyringNoticeShows(TestSupport::stopWaiting, &seen);
        ServerStore noBus(path);
        QVERIFY(noBus.save(p, u"pw"_s));
        QCOMPARE(noBus.lastError(), u"钥匙串操作失败（7）。密码没有保存；连接时 ssh 会在终端里询问密码。"_s);
        QCOMPARE(noBus.password(p), std::nullopt);
        noBus.remove(p);
        QCOMPARE(KeyringDeletions(deletions).items(), KeychainStore::itemsOf(p));
        ServerStore nextStartStillNoBus(path);
        // The start's deletions are tried while it is made; what they queued runs now.
        QCoreApplication::processEvents();
        QCOMPARE(KeyringDeletions(deletions).items().size(), 2);
    }
    QCOMPARE(seen, 0);

    needKeyring();
    store(p, current, u"left behind"_s);
    store(p, legacy, u"older"_s);
    ServerStore nextStart(path);
    QTRY_COMPARE(KeyringDeletions(deletions).items(), QList<KeychainItem>());
    QCOMPARE(held(p, current), u"<none>"_s);
    QCOMPARE(held(p, legacy), u"<none>"_s);
}

// "停止等待" on a keyring that does not answer: one notice only (the older
// service is not read behind the stopped call), later asks answer at once,
// and once the keyring answers the views are told and the saved password
// comes.
void KeyringStallTests::stoppedLookupIsAskedAgainOnceTheKeyringAnswers()
{
    needKeyring();
    QTemporaryDir dir;
    const ServerProfile p = remembered();
    store(p, current, u"saved 密码"_s);
    ServerStore s(dir.filePath(u"TovikSSH/servers.json"_s));
    QVERIFY(s.save(p));
    QSignalSpy passwords(&s, &ServerStore::passwordsChanged);
    int seen = 0;
    const auto poll = TestSupport::whenKeyringNoticeShows(TestSupport::stopWaiting, &seen);

    m_keyring.freeze();
    QCOMPARE(s.password(p), std::nullopt);
    QCOMPARE(seen, 1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(s.password(p), std::nullopt);
    QVERIFY(clock.elapsed() < KeyringWait::noticeDelayMilliseconds);
    QCOMPARE(seen, 1);

    m_keyring.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(passwords.size() >= 1, 15000);
    QCOMPARE(s.password(p), u"saved 密码"_s);
    QCOMPARE(seen, 1);
    KeychainStore::deletePassword(KeychainStore::systemBackend(), p);
}

// Removing a profile, or saving it with "记住密码" off, while the keyring
// does not answer: the user stops once, and the items go when it answers.
void KeyringStallTests::stoppedDeletionIsCarriedOutOnceTheKeyringAnswers_data()
{
    QTest::addColumn<bool>("byRemoving");
    QTest::newRow("remove") << true;
    QTest::newRow("save with 记住密码 off") << false;
}

void KeyringStallTests::stoppedDeletionIsCarriedOutOnceTheKeyringAnswers()
{
    QFETCH(bool, byRemoving);
    needKeyring();
    QTemporaryDir dir;
    const QString deletions = dir.filePath(u"TovikSSH/keyring-deletions.json"_s);
    ServerProfile p = remembered();
    store(p, current, u"current"_s);
    store(p, legacy, u"older"_s);
    ServerStore s(dir.filePath(u"TovikSSH/servers.json"_s));
    QVERIFY(s.save(p));
    int seen = 0;
    const auto poll = TestSupport::whenKeyringNoticeShows(TestSupport::stopWaiting, &seen);

    m_keyring.freeze();
    if (byRemoving) {
        s.remove(p);
    } else {
        p.rememberPassword = false;
        QVERIFY(s.save(p));
    }
    QCOMPARE(seen, 1);
    QCOMPARE(KeyringDeletions(deletions).items(), KeychainStore::itemsOf(p));

    m_keyring.thaw();
    QTRY_COMPARE_WITH_TIMEOUT(KeyringDeletions(deletions).items(), QList<KeychainItem>(), 15000);
    QCOMPARE(seen, 1);
    QCOMPARE(held(p, current), u"<none>"_s);
    QCOMPARE(held(p, legacy), u"<none>"_s);
}

QTEST_MAIN(KeyringStallTests)
#include "KeyringStallTests.moc"
