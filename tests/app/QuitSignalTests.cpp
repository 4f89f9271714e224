// The real program, offscreen: SIGTERM and SIGINT end it through its event
// loop (exit status 0), not by the default action of the signal.

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace Qt::StringLiterals;

class QuitSignalTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalQuitsCleanly_data();
    void signalQuitsCleanly();
};

void QuitSignalTests::signalQuitsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void QuitSignalTests::signalQuitsCleanly()
{
    QFETCH(int, signalNumber);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TestSupport::binaryDir() + u"/bin/Quellmark"_s, {});
    QVERIFY(program.waitForStarted());
    // Signal once the program catches the signal (its SigCgt mask says so);
    // from then on an early signal waits for the event loop.
    const auto catches = [&] {
        QFile status(u"/proc/"_s + QString::number(program.processId()) + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")) {
                const qulonglong mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
                return ((mask >> (signalNumber - 1)) & 1) != 0;
            }
        }
        return false;
    };
    QVERIFY(QTest::qWaitFor(catches, 20000));
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), signalNumber);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(QuitSignalTests)
#include "QuitSignalTests.moc"
