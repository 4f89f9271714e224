// The monitor against the real loopback sshd, which is this machine: the
// figures it samples are this machine's own.

#include "ChildProcesses.h"
#include "FixtureHostKey.h"
#include "ServerMonitor.h"
#include "TestSupport.h"

#include <QTcpServer>
#include <QtTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int sampleTimeout = 30000;

QString localCpuModel()
{
    QFile f(u"/proc/cpuinfo"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.contains("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).split(':').first()).remove(QRegularExpression(u"^[ \t]+"_s));
    }
    return {};
}

} // namespace

class PeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keyProfileSamplesThisMachine();
    void passwordAnsweredOnce();
    void closedPort_data();
    void closedPort();

private:
    ServerProfile passwordProfile() const { return TestSupport::profileFor(m_sshd, false); }
    ServerProfile keyProfile() const { return TestSupport::profileFor(m_sshd, true); }
    TestSupport::Sshd m_sshd;
};

void PeerTests::initTestCase()
{
    QM_REQUIRE_TRUSTED_SSHD(m_sshd);
}

void PeerTests::keyProfileSamplesThisMachine()
{
    ServerMonitor monitor;
    monitor.start(keyProfile(), std::nullopt);
    QVERIFY(monitor.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(monitor.history().samples().size() >= 2 || !monitor.isRunning(), sampleTimeout);
    QVERIFY2(monitor.history().samples().size() >= 2, qPrintable(monitor.errorMessage().value_or(u"ended"_s)));
    QVERIFY(!monitor.didSendPassword());
    QVERIFY(!monitor.isLoading());
    QVERIFY(!monitor.errorMessage());

    const ServerMetrics &m = monitor.metrics();
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    QCOMPARE(m.cpuCores, cores);
    QCOMPARE(m.coreUsages.size(), cores);
    QCOMPARE(m.cpuModel, localCpuModel());
    QVERIFY(m.cpuUsage >= 0 && m.cpuUsage <= 100);
    QVERIFY(m.memoryTotal > 0);
    QVERIFY(m.memoryUsed > 0 && m.memoryUsed <= m.memoryTotal);
    QVERIFY(!m.processes.isEmpty() && m.processes.size() <= 5);
    // Samples come a few seconds apart, paced by the script.
    const auto &samples = monitor.history().samples();
    QVERIFY(samples.at(0).timestamp.msecsTo(samples.at(1).timestamp) >= 2000);
    // Between blocks only an unfinished tail is kept.
    QVERIFY(monitor.rawOutput().size() < 4096);

    QCOMPARE(ChildProcesses::countContaining(u"/usr/bin/ssh"_s), 1);
    monitor.stop(false);
    QTRY_COMPARE(ChildProcesses::countContaining(u"/usr/bin/ssh"_s), 0);
    QVERIFY(monitor.history().samples().size() >= 2);
}

void PeerTests::passwordAnsweredOnce()
{
    ServerMonitor monitor;
    monitor.start(passwordProfile(), m_sshd.password);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.lastUpdated() || !monitor.isRunning(), sampleTimeout);
    QVERIFY2(monitor.lastUpdated(), qPrintable(monitor.errorMessage().value_or(u"ended"_s)));
    QVERIFY(monitor.didSendPassword());
    QCOMPARE(monitor.metrics().cpuCores, ::sysconf(_SC_NPROCESSORS_ONLN));
    monitor.stop(true);
    QVERIFY(monitor.history().isEmpty());
}

void PeerTests::closedPort_data()
{
    QTest::addColumn<bool>("keyFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("key file") << true
                              << u"监控连接失败（退出码 255） 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s;
    QTest::newRow("password") << false << u"监控连接失败（退出码 255）"_s;
}

void PeerTests::closedPort()
{
    QFETCH(bool, keyFile);
    QFETCH(QString, message);
    // A port that was just free: nothing listens there.
    int port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ServerProfile profile = keyFile ? keyProfile() : passwordProfile();
    profile.port = port;
    ServerMonitor monitor;
    monitor.start(profile, m_sshd.password);
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.isLoading(), sampleTimeout);
    QCOMPARE(monitor.errorMessage().value_or(QString()), message);
    QVERIFY(!monitor.lastUpdated());
    QCOMPARE(monitor.metrics(), ServerMetrics());
}

QTEST_GUILESS_MAIN(PeerTests)
#include "PeerTests.moc"
