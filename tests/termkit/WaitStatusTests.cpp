// The reading of real wait statuses: children that exit with a code and
// children that a signal ends.

#include "WaitStatus.h"

#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How a forked child ends: exit with code, or raise signal (no core file).
int rawStatusOf(int code, int signal)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit limit = {};
        ::setrlimit(RLIMIT_CORE, &limit);
        if (signal) {
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

class WaitStatusTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
};

void WaitStatusTests::decode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("signal");
    QTest::newRow("exit 0") << 0 << 0;
    QTest::newRow("exit 1") << 1 << 0;
    QTest::newRow("exit 9, not a signal") << 9 << 0;
    QTest::newRow("exit 255") << 255 << 0;
    QTest::newRow("SIGTERM") << 0 << int(SIGTERM);
    QTest::newRow("SIGKILL") << 0 << int(SIGKILL);
    QTest::newRow("SIGABRT, no core") << 0 << int(SIGABRT);
}

void WaitStatusTests::decode()
{
    QFETCH(int, code);
    QFETCH(int, signal);
    const int raw = rawStatusOf(code, signal);
    if (signal) {
        QCOMPARE(WaitStatus::exitCode(raw), std::nullopt);
        QCOMPARE(WaitStatus::terminatingSignal(raw), std::optional(signal));
        QCOMPARE(WaitStatus::statusNumber(raw), signal);
    } else {
        QCOMPARE(WaitStatus::exitCode(raw), std::optional(code));
        QCOMPARE(WaitStatus::terminatingSignal(raw), std::nullopt);
        QCOMPARE(WaitStatus::statusNumber(raw), code);
    }
    // The flag of a core dump never turns a signal into a bigger number.
    if (signal) {
        const int withCore = raw | 0x80;
        QCOMPARE(WaitStatus::terminatingSignal(withCore), std::optional(signal));
        QCOMPARE(WaitStatus::statusNumber(withCore), signal);
    }
}

QTEST_GUILESS_MAIN(WaitStatusTests)
#include "WaitStatusTests.moc"
