// "ssh -G" through SSHConfigResolver, with the real ssh and a configuration
// file of the test's own (-F): what it prints arrives once, the environment
// given is the one a Match exec sees, and a Match exec that hangs is ended,
// with ssh, at the time limit or when the resolver is deleted.

#include "ChildProcesses.h"
#include "SSHConfigResolver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QStringList>)
Q_DECLARE_METATYPE(std::optional<SSHConfigResolver::Address>)

namespace {

// A small share of the time limit, the resolver's one timer: an answer that
// was still queued (a second one, or one after the delete) would be here.
constexpr int QuietMs = SSHConfigResolver::timeLimitMs / 50;

struct Answers {
    std::vector<std::optional<QString>> configs;
};

void watch(SSHConfigResolver &resolver, Answers &answers)
{
    QObject::connect(&resolver, &SSHConfigResolver::resolved,
                     [&answers](const std::optional<QString> &config) { answers.configs.push_back(config); });
}

QString writeConfig(const QTemporaryDir &dir, const QString &text)
{
    const QString path = dir.filePath(u"config"_s);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        return {};
    return path;
}

// The process a Match exec left its shell's pid in, once it is there.
pid_t waitForPid(const QString &path)
{
    QFile f(path);
    if (!QTest::qWaitFor([&] { return f.exists() && f.size() > 0; }, 10000) || !f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().toInt());
}

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

} // namespace

class ConfigResolverTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resolves_data();
    void resolves();
    void hangingMatchExecEndsAtTheTimeLimit();
    void deletingEndsSshQuietly();
};

void ConfigResolverTests::resolves_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<std::optional<QStringList>>("environment");
    QTest::addColumn<std::optional<SSHConfigResolver::Address>>("address"); // none: nothing resolved
    using Address = SSHConfigResolver::Address;
    const QString alias = u"Host alias\n  HostName 127.0.0.9\n  Port 2222\n"_s;
    const QString byEnvironment = u"Match exec \"test x$QM_PROBE = xyes\"\n  HostName 127.0.0.7\n"_s;
    const QStringList path{u"PATH=/usr/bin:/bin"_s};
    QTest::newRow("an alias") << alias << QStringList{u"alias"_s} << std::optional<QStringList>()
                              << std::optional(Address{u"127.0.0.9"_s, 2222});
    QTest::newRow("options after the configuration's") << alias << QStringList{u"-p"_s, u"2200"_s, u"alias"_s}
                                                        << std::optional<QStringList>()
                                                        << std::optional(Address{u"127.0.0.9"_s, 2200});
    QTest::newRow("a Match exec sees the environment given")
        << byEnvironment << QStringList{u"alias"_s} << std::optional(path + QStringList{u"QM_PROBE=yes"_s})
        << std::optional(Address{u"127.0.0.7"_s, 22});
    // The application's own has QM_PROBE=yes (set below).
    QTest::newRow("and not the application's") << byEnvironment << QStringList{u"alias"_s} << std::optional(path)
                                                << std::optional(Address{u"alias"_s, 22});
    QTest::newRow("the application's without one") << byEnvironment << QStringList{u"alias"_s}
                                                   << std::optional<QStringList>()
                                                   << std::optional(Address{u"127.0.0.7"_s, 22});
    QTest::newRow("an option ssh refuses") << alias << QStringList{u"-o"_s, u"NoSuchOption=1"_s, u"alias"_s}
                                           << std::optional<QStringList>() << std::optional<Address>();
}

void ConfigResolverTests::resolves()
{
    QFETCH(QString, config);
    QFETCH(QStringList, options);
    QFETCH(std::optional<QStringList>, environment);
    QFETCH(std::optional<SSHConfigResolver::Address>, address);
    qputenv("QM_PROBE", "yes");
    QTemporaryDir dir;
    const QString file = writeConfig(dir, config);
    QVERIFY(!file.isEmpty());
    SSHConfigResolver resolver(QStringList{u"-F"_s, file} + options, nullptr, environment);
    Answers answers;
    watch(resolver, answers);
    QTRY_VERIFY_WITH_TIMEOUT(!answers.configs.empty(), 10000);
    QTest::qWait(QuietMs);
    QCOMPARE(answers.configs.size(), std::size_t(1));
    const std::optional<QString> &printed = answers.configs.front();
    QCOMPARE(printed.has_value(), address.has_value());
    if (printed) {
        QCOMPARE(SSHConfigResolver::address(*printed), address);
        QVERIFY(printed->contains(u"\nuser "_s));
    }
    qunsetenv("QM_PROBE");
}

// Nothing after the time limit, and neither ssh nor the command its Match
// exec started is left running.
void ConfigResolverTests::hangingMatchExecEndsAtTheTimeLimit()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"exec.pid"_s);
    const QString file = writeConfig(dir, u"Match exec \"echo $$ > '%1'; exec sleep 60\"\n  HostName 127.0.0.7\n"_s.arg(pidFile));
    QElapsedTimer clock;
    clock.start();
    SSHConfigResolver resolver({u"-F"_s, file, u"alias"_s}, nullptr);
    Answers answers;
    watch(resolver, answers);
    const pid_t exec = waitForPid(pidFile);
    QVERIFY(exec > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!answers.configs.empty(), SSHConfigResolver::timeLimitMs + 10000);
    QCOMPARE(answers.configs.size(), std::size_t(1));
    QCOMPARE(answers.configs.front(), std::nullopt);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= SSHConfigResolver::timeLimitMs * 95 / 100 - 50,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ChildProcesses::countContaining(u"/usr/bin/ssh -G"_s), 0);
    QTRY_VERIFY_WITH_TIMEOUT(gone(exec), 5000);
}

void ConfigResolverTests::deletingEndsSshQuietly()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"exec.pid"_s);
    const QString file = writeConfig(dir, u"Match exec \"echo $$ > '%1'; exec sleep 60\"\n  HostName 127.0.0.7\n"_s.arg(pidFile));
    Answers answers;
    auto resolver = std::make_unique<SSHConfigResolver>(QStringList{u"-F"_s, file, u"alias"_s}, nullptr);
    watch(*resolver, answers);
    const pid_t exec = waitForPid(pidFile);
    QVERIFY(exec > 0);
    QCOMPARE(ChildProcesses::countContaining(u"/usr/bin/ssh -G"_s), 1);
    resolver.reset();
    QCOMPARE(ChildProcesses::countContaining(u"/usr/bin/ssh -G"_s), 0);
    QTRY_VERIFY_WITH_TIMEOUT(gone(exec), 5000);
    QTest::qWait(QuietMs);
    QVERIFY(answers.configs.empty());
}

QTEST_GUILESS_MAIN(ConfigResolverTests)
#include "ConfigResolverTests.moc"
