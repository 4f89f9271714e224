// Frame throughput of QuellmarkRDP against a shadow server whose screen never
// rests (an xterm listing files in a loop): F records per second and MB/s
// over 20 seconds, and the CPU time the helper spent on them.

#include "BenchRdpServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kSeconds = 20;

quint32 be32(const QByteArray &b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
        | quint32(quint8(b[at + 3]));
}

// Splits the record stream as it comes, keeping only the counts.
struct RecordCounter {
    QByteArray pending;
    qint64 skip = 0;
    qint64 frames = 0;
    qint64 frameBytes = 0;
    char lastType = 0;
    QByteArray seen; // the types of every record but F, in order

    void feed(const QByteArray &data)
    {
        qsizetype at = 0;
        while (at < data.size()) {
            if (skip > 0) {
                const qint64 n = qMin<qint64>(skip, data.size() - at);
                skip -= n, at += n;
                continue;
            }
            pending += data.at(at++);
            if (pending.size() == 5) {
                lastType = pending[0];
                skip = be32(pending, 1);
                if (lastType == 'F')
                    ++frames, frameBytes += 5 + skip;
                else
                    seen += lastType;
                pending.clear();
            }
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    BenchRdpServer server;
    if (!server.started()) {
        out << "bench_rdphelper: the shadow server did not start\n";
        return 1;
    }
    const QByteArray port = QByteArray::number(server.port());
    const QString xdotool = QStringLiteral("/usr/bin/xdotool");
    server.onDisplay(xdotool, {QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100")});
    server.onDisplay(xdotool, {QStringLiteral("type"), QStringLiteral("while :; do ls -l /usr/bin; done")});
    server.onDisplay(xdotool, {QStringLiteral("key"), QStringLiteral("Return")});

    QProcess helper;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("HOME"), QDir::homePath());
    env.insert(QStringLiteral("WLOG_LEVEL"), QStringLiteral("OFF"));
    env.insert(QStringLiteral("OPENSSL_CONF"), QStringLiteral("/dev/null"));
    helper.setProcessEnvironment(env);
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(QStringLiteral(QM_HELPER), {});
    helper.waitForStarted(5000);
    const QByteArray user = qEnvironmentVariable("QM_RDP_USER", QStringLiteral("qmtest")).toUtf8();
    const QByteArray password = qEnvironmentVariable("QM_RDP_PASSWORD", QStringLiteral("Rdp-Pass1")).toUtf8();
    helper.write("C " + QByteArray("127.0.0.1").toBase64() + ' ' + port + ' ' + user.toBase64() + ' '
                 + password.toBase64() + '\n');

    RecordCounter counter;
    const auto pumpUntil = [&](auto done, int ms) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired() && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(50);
            counter.feed(helper.readAllStandardOutput());
        }
        return done();
    };
    bool ok = pumpUntil([&] { return counter.seen.contains('C'); }, 20000);
    if (ok) {
        helper.write("T 1\n");
        ok = pumpUntil([&] { return counter.seen.contains('S'); }, 20000);
    }
    if (!ok) {
        out << "bench_rdphelper: no session (records " << counter.seen << ")\n";
        return 1;
    }

    const double cpuStart = BenchRdpServer::cpuSecondsOf(helper.processId());
    const qint64 framesStart = counter.frames, bytesStart = counter.frameBytes;
    QElapsedTimer clock;
    clock.start();
    pumpUntil([] { return false; }, kSeconds * 1000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpuEnd = BenchRdpServer::cpuSecondsOf(helper.processId());
    const qint64 frames = counter.frames - framesStart, bytes = counter.frameBytes - bytesStart;

    helper.closeWriteChannel();
    helper.waitForFinished(20000);

    out << QStringLiteral("window            %1 s\n").arg(seconds, 0, 'f', 1);
    out << QStringLiteral("F records         %1 (%2 per s)\n").arg(frames).arg(frames / seconds, 0, 'f', 1);
    out << QStringLiteral("frame data        %1 MB/s\n").arg(bytes / seconds / 1e6, 0, 'f', 1);
    out << QStringLiteral("helper CPU        %1 s in the window (%2 % of one core)\n")
               .arg(cpuEnd - cpuStart, 0, 'f', 2)
               .arg(100 * (cpuEnd - cpuStart) / seconds, 0, 'f', 1);
    out << QStringLiteral("helper exit       %1\n").arg(helper.exitCode());
    return 0;
}
