// The monitor on the background runner, with a stand-in for ssh that
// prints scripted samples, prompts and exit statuses.

#include "ChildProcesses.h"
#include "ServerMetricsParser.h"
#include "ServerMonitor.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What fake-ssh is told: how long "late" waits before its sample, and how
// long its second password prompt waits for an answer.
constexpr std::chrono::milliseconds fakeLateDelay = 500ms;

QByteArray seconds(std::chrono::milliseconds time) { return QByteArray::number(double(time.count()) / 1000.0); }

QString fakeSsh() { return TestSupport::sourceDir() + u"/tests/monitoring/fake-ssh"_s; }

ServerProfile passwordProfile()
{
    ServerProfile p;
    p.name = u"fake"_s;
    p.host = u"127.0.0.1"_s;
    p.port = 2222;
    p.username = u"qmtest"_s;
    return p;
}

ServerProfile keyProfile()
{
    ServerProfile p = passwordProfile();
    p.identityFile = u"/nonexistent/id_ed25519"_s;
    return p;
}

QString block(const QString &cpu)
{
    return u"__TOVIK_STATS__"_s + cpu + u"\t2048\t4096\n__TOVIK_CORE__0\t"_s + cpu + u"\n__TOVIK_END__\n"_s;
}

QList<double> cpuHistory(const ServerMonitor &monitor)
{
    QList<double> values;
    for (const auto &sample : monitor.history().samples())
        values.append(sample.metrics.cpuUsage);
    return values;
}

} // namespace

class MonitorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { qunsetenv("QM_FAKE_SSH"); }
    void blocksAsTheyArrive();
    void blocksCutFromChunks();
    void modelAndCoresCarriedOver();
    void floodInOneRead();
    void samplesAtMostAFewASecond();
    void passwordAnsweredOnceAtThePrompt();
    void keyProfileNeverAnswered();
    void characterSplitBetweenWrites();
    void staleRunChangesNothing();
    void shouldReportFailure_data();
    void shouldReportFailure();
    void exitStatusOfARun_data();
    void exitStatusOfARun();
    void endedRunSaidAndStartedAgain();
    void refusalAfterASampleNotRepeated();
    void changedHostKeyStopsTheMonitor();
    void restartDelays();
    void hostileBlocks();
    void endlessControlSequence();
    void endlessCharacter();
    void stopKeepsOrClears();
    void outputBound();
    void outputBoundAcrossReads_data();
    void outputBoundAcrossReads();
    void launchFailure();
    void refusedProfile();
    void deletingTheMonitorEndsTheRun();

private:
    void startFake(ServerMonitor &monitor, const char *mode, const ServerProfile &profile = passwordProfile(),
                   const std::optional<QString> &password = std::nullopt)
    {
        qputenv("QM_FAKE_SSH", mode);
        qputenv("QM_FAKE_LATE_SECONDS", seconds(fakeLateDelay));
        monitor.setClientProgram(fakeSsh());
        monitor.start(profile, password);
    }
};

void MonitorTests::blocksAsTheyArrive()
{
    ServerMonitor monitor;
    QSignalSpy history(&monitor, &ServerMonitor::historyChanged);
    startFake(monitor, "samples");
    QVERIFY(monitor.isLoading());
    QVERIFY(!monitor.errorMessage());
    // Two blocks and a third's start in one write: they came at one time,
    // the newer is the sample.
    QTRY_COMPARE(monitor.history().samples().size(), 1);
    QCOMPARE(cpuHistory(monitor), QList<double>({20}));
    QVERIFY(!monitor.isLoading());
    QVERIFY(monitor.lastUpdated());
    QVERIFY(monitor.rawOutput().startsWith(u"__TOVIK_STATS__30.0\t1\t2\n__TOVIK_EN"_s));
    // The END line completed by the next write.
    QTRY_COMPARE(monitor.history().samples().size(), 2);
    QCOMPARE(monitor.metrics().cpuUsage, 30.0);
    QCOMPARE(monitor.metrics().memoryTotal, 2048);
    QCOMPARE(monitor.metrics().cpuModel, u"Fake CPU"_s);
    QCOMPARE(monitor.metrics().cpuCores, 4);
    QCOMPARE(monitor.rawOutput(), QString());
    QVERIFY(monitor.isRunning());
    monitor.stop(false);
    QVERIFY(!monitor.isRunning());
    // stop() ends the stand-in's process too.
    QTRY_COMPARE(ChildProcesses::countContaining(u"fake-ssh"_s), 0);
}

void MonitorTests::blocksCutFromChunks()
{
    ServerMonitor monitor;
    monitor.setMinimumSampleInterval(0ms);
    monitor.receiveOutput(block(u"1"_s));
    monitor.receiveOutput(block(u"2"_s) + u"__TOVIK_STATS__3\t1\t1\n__TOVIK_E"_s);
    QCOMPARE(cpuHistory(monitor), QList<double>({1, 2}));
    QCOMPARE(monitor.rawOutput(), u"__TOVIK_STATS__3\t1\t1\n__TOVIK_E"_s);
    monitor.receiveOutput(u"ND__"_s);
    QCOMPARE(monitor.history().samples().size(), 2);
    monitor.receiveOutput(u"\n__TOVIK_ST"_s);
    QCOMPARE(cpuHistory(monitor), QList<double>({1, 2, 3}));
    QCOMPARE(monitor.rawOutput(), u"__TOVIK_ST"_s);
    // A block the parser rejects goes without a trace; the figures stay.
    monitor.receiveOutput(u"ATS__only\ttwo\n__TOVIK_END__\n"_s);
    QCOMPARE(monitor.history().samples().size(), 3);
    QCOMPARE(monitor.metrics().cpuUsage, 3.0);
    QCOMPARE(monitor.rawOutput(), QString());
}

void MonitorTests::modelAndCoresCarriedOver()
{
    ServerMonitor monitor;
    monitor.setMinimumSampleInterval(0ms);
    monitor.receiveOutput(u"__TOVIK_META__Xeon\t8\n"_s + block(u"1"_s));
    monitor.receiveOutput(block(u"2"_s));
    QCOMPARE(monitor.metrics().cpuModel, u"Xeon"_s);
    QCOMPARE(monitor.metrics().cpuCores, 8);
    QCOMPARE(monitor.history().samples().last().metrics.cpuModel, u"Xeon"_s);
    monitor.receiveOutput(u"__TOVIK_META__\t8\n"_s + block(u"3"_s));
    QCOMPARE(monitor.metrics().cpuModel, QString());
}

// Three hundred samples in one read arrive at one time: the newest is the
// sample, and the processor line of the first still counts; the next read
// adds the next sample.
void MonitorTests::floodInOneRead()
{
    ServerMonitor monitor;
    monitor.setMinimumSampleInterval(0ms);
    QString flood = u"__TOVIK_META__Xeon\t8\n"_s;
    for (int i = 1; i <= 300; ++i)
        flood += block(QString::number(i));
    monitor.receiveOutput(flood + u"__TOVIK_STATS__"_s);
    QCOMPARE(cpuHistory(monitor), QList<double>{300});
    QCOMPARE(monitor.metrics().cpuUsage, 300.0);
    QCOMPARE(monitor.metrics().cpuModel, u"Xeon"_s);
    QCOMPARE(monitor.metrics().cpuCores, 8);
    QCOMPARE(monitor.rawOutput(), u"__TOVIK_STATS__"_s);
    monitor.receiveOutput(u"301\t1048576\t2097152\n__TOVIK_END__\n"_s + block(u"302"_s));
    QCOMPARE(cpuHistory(monitor), (QList<double>{300, 302}));
    QCOMPARE(monitor.metrics().cpuModel, u"Xeon"_s);
}

// A server that prints samples without a pause: the first is taken, the
// ones that follow within the interval give way to the newest, which comes
// at the interval's end; a processor line in one given up still counts.
void MonitorTests::samplesAtMostAFewASecond()
{
    ServerMonitor monitor;
    const std::chrono::milliseconds interval = 300ms;
    monitor.setMinimumSampleInterval(interval);
    QSignalSpy samples(&monitor, &ServerMonitor::historyChanged);
    monitor.receiveOutput(block(u"1"_s));
    monitor.receiveOutput(u"__TOVIK_META__Xeon\t8\n"_s + block(u"2"_s));
    for (int i = 3; i <= 50; ++i)
        monitor.receiveOutput(block(QString::number(i)));
    QCOMPARE(cpuHistory(monitor), QList<double>{1});
    QVERIFY(monitor.hasHeldBlock());
    QTRY_COMPARE(cpuHistory(monitor), (QList<double>{1, 50}));
    QCOMPARE(samples.size(), 2);
    QCOMPARE(monitor.metrics().cpuModel, u"Xeon"_s);
    QCOMPARE(monitor.metrics().cpuCores, 8);
    QVERIFY(!monitor.hasHeldBlock());
    // A held block goes with the run.
    monitor.receiveOutput(block(u"51"_s));
    QVERIFY(monitor.hasHeldBlock());
    monitor.stop(false);
    QVERIFY(!monitor.hasHeldBlock());
    QTest::qWait(int(2 * interval.count()));
    QCOMPARE(cpuHistory(monitor), (QList<double>{1, 50}));
}

void MonitorTests::passwordAnsweredOnceAtThePrompt()
{
    ServerMonitor monitor;
    startFake(monitor, "prompt", passwordProfile(), u"s3cret"_s);
    QTRY_VERIFY(monitor.lastUpdated());
    QCOMPARE(monitor.metrics().cpuModel, u"s3cret"_s);
    QVERIFY(monitor.didSendPassword());
    // The second question gets nothing and ends the run, saying why.
    QTRY_VERIFY(monitor.errorMessage() && monitor.errorMessage()->contains(u"密码不正确"_s));
    QCOMPARE(monitor.history().samples().size(), 1);
    QVERIFY(!monitor.rawOutput().contains(u"again"_s));
    monitor.stop(false);
}

void MonitorTests::keyProfileNeverAnswered()
{
    ServerMonitor monitor;
    startFake(monitor, "prompt", keyProfile(), u"s3cret"_s);
    // The runner ends a run at a prompt it will not answer, and says why.
    QTRY_VERIFY(!monitor.isRunning());
    QVERIFY(!monitor.didSendPassword());
    QVERIFY(!monitor.lastUpdated());
    QVERIFY(!monitor.isLoading());
    QVERIFY(monitor.errorMessage());
    QVERIFY2(monitor.errorMessage()->contains(u"密码"_s), qPrintable(*monitor.errorMessage()));
    QVERIFY(!monitor.errorMessage()->contains(u"s3cret"_s));
}

void MonitorTests::characterSplitBetweenWrites()
{
    ServerMonitor monitor;
    startFake(monitor, "split");
    QTRY_VERIFY(monitor.lastUpdated());
    // The character cut in two arrives whole; the colour sequence is gone.
    QCOMPARE(monitor.metrics().cpuModel, u"数"_s);
    QCOMPARE(monitor.metrics().cpuCores, 3);
}

void MonitorTests::staleRunChangesNothing()
{
    ServerMonitor monitor;
    startFake(monitor, "late");
    monitor.stop(false);
    QTest::qWait(int(2 * fakeLateDelay.count()));
    QVERIFY(!monitor.lastUpdated());
    QVERIFY(!monitor.isLoading());

    // A later start replaces the run: its output and its end change nothing.
    startFake(monitor, "late");
    startFake(monitor, "sleep");
    QTest::qWait(int(2 * fakeLateDelay.count()));
    QVERIFY(!monitor.lastUpdated());
    QVERIFY(monitor.isLoading());

    qputenv("QM_FAKE_STATUS", "1");
    startFake(monitor, "exit");
    startFake(monitor, "sleep");
    // The stale run ends at once; it gets as long as a late sample.
    QTest::qWait(int(fakeLateDelay.count()));
    QVERIFY(!monitor.errorMessage());
    QVERIFY(monitor.isLoading());
}

void MonitorTests::shouldReportFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sampled");
    QTest::addColumn<bool>("report");
    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("15") << 15 << false << false;
    QTest::newRow("1") << 1 << false << true;
    QTest::newRow("255") << 255 << false << true;
    QTest::newRow("-1") << -1 << false << true;
    QTest::newRow("1 after a sample") << 1 << true << false;
}

void MonitorTests::shouldReportFailure()
{
    QFETCH(int, status);
    QFETCH(bool, sampled);
    QFETCH(bool, report);
    const std::optional<QDateTime> last = sampled ? std::optional(QDateTime::currentDateTime()) : std::nullopt;
    QCOMPARE(ServerMonitor::shouldReportFailure(status, last), report);
}

void MonitorTests::exitStatusOfARun_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("keyFile");
    QTest::addColumn<QString>("message");
    const QString hint = u" 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s;
    QTest::newRow("1") << QByteArray("1") << false << u"监控连接失败（退出码 1）"_s;
    QTest::newRow("2, the unsupported server") << QByteArray("2") << false << u"监控连接失败（退出码 2）"_s;
    QTest::newRow("255, password") << QByteArray("255") << false << u"监控连接失败（退出码 255）"_s;
    QTest::newRow("255, key file") << QByteArray("255") << true << u"监控连接失败（退出码 255）"_s + hint;
    QTest::newRow("1, key file") << QByteArray("1") << true << u"监控连接失败（退出码 1）"_s;
    QTest::newRow("0") << QByteArray("0") << false << QString();
    QTest::newRow("15") << QByteArray("15") << false << QString();
}

void MonitorTests::exitStatusOfARun()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, keyFile);
    QFETCH(QString, message);
    ServerMonitor monitor;
    qputenv("QM_FAKE_STATUS", status);
    startFake(monitor, "exit", keyFile ? keyProfile() : passwordProfile());
    QTRY_VERIFY(!monitor.isLoading());
    QTRY_VERIFY(!monitor.isRunning());
    QCOMPARE(monitor.errorMessage().value_or(QString()), message);
    QCOMPARE(monitor.metrics(), ServerMetrics());
}

// A live run that ends says so, keeps its figures and starts again after
// its delay, longer each time; stop() ends the waiting.
void MonitorTests::endedRunSaidAndStartedAgain()
{
    ServerMonitor monitor;
    startFake(monitor, "one");
    QTRY_VERIFY(monitor.isRestartScheduled());
    QCOMPARE(monitor.errorMessage(), std::optional(u"监控已停止（退出码 1），2 秒后重新连接。"_s));
    QCOMPARE(monitor.metrics().cpuUsage, 7.0);
    QCOMPARE(monitor.history().samples().size(), 1);
    QVERIFY(!monitor.isLoading());

    // The new run's sample joins the same history; its end waits longer.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.history().samples().size(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.errorMessage(), std::optional(u"监控已停止（退出码 1），4 秒后重新连接。"_s),
                              15000);
    QVERIFY(monitor.isRestartScheduled());
    monitor.stop(false);
    QVERIFY(!monitor.isRestartScheduled());
    QCOMPARE(monitor.history().samples().size(), 2);
}

void MonitorTests::refusalAfterASampleNotRepeated()
{
    ServerMonitor monitor;
    startFake(monitor, "oneprompt");
    QTRY_VERIFY(!monitor.isRunning());
    QVERIFY(monitor.errorMessage());
    QVERIFY2(monitor.errorMessage()->contains(u"密码"_s), qPrintable(*monitor.errorMessage()));
    QVERIFY(!monitor.isRestartScheduled());
    QCOMPARE(monitor.metrics().cpuUsage, 7.0);
}

// ssh's end over a changed host key would end every new run the same way:
// the monitor says why and stops, as the tab and the file manager do.
void MonitorTests::changedHostKeyStopsTheMonitor()
{
    ServerMonitor monitor;
    startFake(monitor, "changedkey");
    QTRY_VERIFY(!monitor.isRunning());
    QTRY_COMPARE(monitor.errorMessage(), std::optional(u"主机指纹不匹配，请先核对服务器身份再重连。"_s));
    QVERIFY(!monitor.isRestartScheduled());
    QCOMPARE(monitor.metrics().cpuUsage, 7.0);
}

void MonitorTests::restartDelays()
{
    using std::chrono::milliseconds;
    QCOMPARE(ServerMonitor::restartDelay(0), milliseconds(2000));
    QCOMPARE(ServerMonitor::restartDelay(1), milliseconds(4000));
    QCOMPARE(ServerMonitor::restartDelay(4), milliseconds(32000));
    QCOMPARE(ServerMonitor::restartDelay(5), milliseconds(60000));
    QCOMPARE(ServerMonitor::restartDelay(1000), milliseconds(60000));
}

// A server that prints thousands of process or core records: five
// processes are kept, and a sample with more cores than any machine is
// refused with a sentence until an ordinary one comes.
void MonitorTests::hostileBlocks()
{
    ServerMonitor monitor;
    QList<std::optional<QString>> errors;
    connect(&monitor, &ServerMonitor::errorMessageChanged, this, [&] { errors << monitor.errorMessage(); });
    startFake(monitor, "hostile");
    QTRY_COMPARE_WITH_TIMEOUT(monitor.metrics().cpuUsage, 13.0, 20000);
    QCOMPARE(cpuHistory(monitor), QList<double>({11, 13}));
    const ServerMetrics flooded = monitor.history().samples().first().metrics;
    QCOMPARE(flooded.processes.size(), 5);
    QCOMPARE(flooded.processes.first().name, u"p0"_s);
    QCOMPARE(flooded.processes.last().name, u"p4"_s);
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.at(0),
             std::optional(ServerMetricsParser::failureText(ServerMetricsParser::ParseFailure::tooManyCores)));
    QVERIFY(!monitor.errorMessage());
}

// An escape sequence that never ends holds nothing back for ever: the
// sample after a megabyte of its digits arrives.
void MonitorTests::endlessControlSequence()
{
    ServerMonitor monitor;
    startFake(monitor, "longcsi");
    QTRY_COMPARE_WITH_TIMEOUT(monitor.metrics().cpuUsage, 7.0, 20000);
    QCOMPARE(monitor.rawOutput(), QString());
}

// One letter with millions of combining marks is one character: the tail
// is still bounded in code units.
void MonitorTests::endlessCharacter()
{
    ServerMonitor monitor;
    startFake(monitor, "marks");
    QTRY_VERIFY_WITH_TIMEOUT(monitor.rawOutput().endsWith(u"x\n"_s), 30000);
    QVERIFY2(monitor.rawOutput().size() <= ServerMonitor::outputUnitLimit,
             qPrintable(QString::number(monitor.rawOutput().size())));
    QVERIFY(monitor.rawOutput().size() >= ServerMonitor::outputUnitsKept);
    QVERIFY(!monitor.rawOutput().front().isLowSurrogate());
}

void MonitorTests::stopKeepsOrClears()
{
    ServerMonitor monitor;
    startFake(monitor, "samples");
    QTRY_COMPARE(monitor.history().samples().size(), 2);
    monitor.receiveOutput(u"half a block"_s);
    const ServerMetrics shown = monitor.metrics();
    const auto last = monitor.lastUpdated();
    monitor.stop(false);
    QCOMPARE(monitor.metrics(), shown);
    QCOMPARE(monitor.lastUpdated(), last);
    QCOMPARE(monitor.history().samples().size(), 2);
    QVERIFY(!monitor.isLoading());

    // A new run starts from nothing, before its first sample.
    startFake(monitor, "sleep");
    QCOMPARE(monitor.metrics(), ServerMetrics());
    QVERIFY(!monitor.lastUpdated());
    QVERIFY(monitor.history().isEmpty());
    QCOMPARE(monitor.rawOutput(), QString());
    QVERIFY(monitor.isLoading());
    monitor.stop(true);
    QVERIFY(!monitor.isLoading());
}

void MonitorTests::outputBound()
{
    ServerMonitor monitor;
    monitor.receiveOutput(QString(1'000'000, u'a'));
    QCOMPARE(monitor.rawOutput().size(), 1'000'000);
    monitor.receiveOutput(u"b"_s);
    QCOMPARE(monitor.rawOutput().size(), 500'000);
    QVERIFY(monitor.rawOutput().endsWith(u"ab"_s));

    // Characters, not code units: 600,000 letters with a combining accent
    // are 1,200,000 code units but stay whole; 1,000,001 of them are cut
    // to 500,000, each kept with its accent.
    ServerMonitor accents;
    accents.receiveOutput(QString(u"e\u0301"_s).repeated(600'000));
    QCOMPARE(accents.rawOutput().size(), 1'200'000);
    accents.receiveOutput(QString(u"e\u0301"_s).repeated(400'001));
    QCOMPARE(accents.rawOutput().size(), 1'000'000);
    QVERIFY(accents.rawOutput().startsWith(u"e\u0301"_s));

    // Chunk by chunk the tail stays within the bound, and a block still
    // completes after a cut.
    ServerMonitor chunks;
    chunks.setMinimumSampleInterval(0ms);
    for (int i = 0; i < 300; ++i)
        chunks.receiveOutput(QString(10'000, u'x'));
    QVERIFY(chunks.rawOutput().size() <= 1'000'000);
    chunks.receiveOutput(block(u"4"_s));
    QCOMPARE(chunks.metrics().cpuUsage, 4.0);
    QCOMPARE(chunks.rawOutput(), QString());
}

void MonitorTests::outputBoundAcrossReads_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("readSize");
    // Reads that split characters (and surrogate pairs) at their seams.
    QTest::newRow("letter and accent") << u"e\u0301"_s << 9'999;
    QTest::newRow("emoji with a skin tone") << u"\U0001F44D\U0001F3FD"_s << 65'537;
    QTest::newRow("flags") << u"\U0001F1E8\U0001F1F3"_s << 4'097;
    QTest::newRow("plain letters") << u"a"_s << 70'000;
}

// Read by read, past the bound the tail is exactly its last 500,000
// characters, each whole, however the reads cut them.
void MonitorTests::outputBoundAcrossReads()
{
    QFETCH(QString, character);
    QFETCH(int, readSize);
    ServerMonitor monitor;
    const QString text = character.repeated(ServerMonitor::outputLimit + 1);
    for (qsizetype at = 0; at < text.size(); at += readSize)
        monitor.receiveOutput(text.mid(at, readSize));
    QCOMPARE(monitor.rawOutput().size(), ServerMonitor::outputKept * character.size());
    QVERIFY(monitor.rawOutput().startsWith(character));
    // On from there: the next cut comes after as many again.
    const QString more = character.repeated(ServerMonitor::outputLimit - ServerMonitor::outputKept);
    for (qsizetype at = 0; at < more.size(); at += readSize)
        monitor.receiveOutput(more.mid(at, readSize));
    QCOMPARE(monitor.rawOutput().size(), ServerMonitor::outputLimit * character.size());
    monitor.receiveOutput(character);
    QCOMPARE(monitor.rawOutput().size(), ServerMonitor::outputKept * character.size());
    QVERIFY(monitor.rawOutput().startsWith(character));
}

void MonitorTests::launchFailure()
{
    ServerMonitor monitor;
    monitor.setClientProgram(u"/nonexistent/ssh"_s);
    monitor.start(passwordProfile(), std::nullopt);
    QVERIFY(!monitor.isLoading());
    QVERIFY(monitor.errorMessage());
    QVERIFY(!monitor.errorMessage()->isEmpty());
    QVERIFY(!monitor.isRunning());
}

void MonitorTests::refusedProfile()
{
    ServerProfile bad = passwordProfile();
    bad.host = u"-oProxyCommand=touch /tmp/x"_s;
    ServerMonitor monitor;
    monitor.setClientProgram(fakeSsh());
    monitor.start(bad, std::nullopt);
    QVERIFY(!monitor.isLoading());
    QVERIFY(monitor.errorMessage());
    QVERIFY(!monitor.isRunning());
}

void MonitorTests::deletingTheMonitorEndsTheRun()
{
    auto *monitor = new ServerMonitor;
    startFake(*monitor, "sleep");
    QVERIFY(monitor->isRunning());
    QTRY_COMPARE(ChildProcesses::countContaining(u"fake-ssh"_s), 1);
    delete monitor;
    QTRY_COMPARE(ChildProcesses::countContaining(u"fake-ssh"_s), 0);
}

QTEST_GUILESS_MAIN(MonitorTests)
#include "MonitorTests.moc"
