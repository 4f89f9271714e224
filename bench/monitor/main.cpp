// First a flood: a stand-in ssh prints 20,000 ordinary samples as fast as it
// can to the monitor and its pane, shown offscreen, and the longest stall of
// the event loop is reported (target < 16 ms, one frame), with the GUI
// thread's own CPU time between two ticks beside it.
//
// Then the hostile row: a stand-in prints what a server that means harm
// could (4,096 cores whose ids change from sample to sample, a processor
// model of 990,000 characters, figures out of every range), and then the
// pane moves on to an ordinary server, as a click on the next server in the
// sidebar does. The longest stall (target < 16 ms), the peak of resident
// memory and what stays after the move are reported.
//
// Then the junk row: lines that never end a block, at 64 KiB a second, so
// that the unfinished tail is cut at its bound every few seconds; the
// longest stall is reported (target < 16 ms).
//
// Then the server monitor against a loopback sshd of its own for 60 seconds (or
// the number of seconds given): samples received, this process's CPU time
// and resident memory growth, both extrapolated to an hour, the local ssh
// client's CPU time, and on the server's side the CPU time of the sampling
// script (its shell with every child it reaped) and of the sshd session,
// per sample. Everything lives in one temporary folder, removed at the end.

#include "BenchSshd.h"
#include "MonitoringPane.h"
#include "ServerMonitor.h"
#include "StallWatch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

double seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 statusKiB(const QString &field)
{
    for (const QString &line : readText(u"/proc/self/status"_s).split(u'\n')) {
        if (line.startsWith(field))
            return line.section(u' ', 1, -1, QString::SectionSkipEmpty).section(u' ', 0, 0).toLongLong();
    }
    return -1;
}

qint64 residentKiB() { return statusKiB(u"VmRSS:"_s); }

// CPU seconds of a process from /proc: its own time, and with
// withChildren the time of every child it has reaped.
double processCpu(const QString &pid, bool withChildren)
{
    const QString stat = readText(u"/proc/"_s + pid + u"/stat"_s);
    const QStringList f = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    if (f.size() < 15)
        return 0;
    // Fields after the name: state is 0, utime 11, stime 12, cutime 13, cstime 14.
    double ticks = f[11].toDouble() + f[12].toDouble();
    if (withChildren)
        ticks += f[13].toDouble() + f[14].toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Our own child /usr/bin/ssh, the monitor's client.
QString findClient()
{
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        const QString stat = readText(u"/proc/"_s + pid + u"/stat"_s);
        const QStringList f = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        if (f.size() > 1 && f[1] == self && readText(u"/proc/"_s + pid + u"/cmdline"_s).startsWith(u"/usr/bin/ssh"_s))
            return pid;
    }
    return {};
}

struct ServerSide {
    QString scriptPid;
    QString sessionPid;
};

// The account's shell that runs the script, and the sshd process that
// carries its session (its parent).
ServerSide findServerSide(uid_t uid)
{
    ServerSide side;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        const QString cmdline = readText(u"/proc/"_s + pid + u"/cmdline"_s);
        if (!cmdline.contains(u"__TOVIK_META__"_s) || cmdline.startsWith(u"/usr/bin/ssh"_s))
            continue;
        const QString status = readText(u"/proc/"_s + pid + u"/status"_s);
        bool mine = false;
        QString parent;
        for (const QString &line : status.split(u'\n')) {
            if (line.startsWith(u"Uid:"_s))
                mine = line.section(u'\t', 1, 1).toUInt() == uid;
            if (line.startsWith(u"PPid:"_s))
                parent = line.section(u'\t', 1, 1);
        }
        // Subshells of the script carry the same command line; the script's
        // own shell is the one whose parent is not one of them.
        if (mine && !readText(u"/proc/"_s + parent + u"/cmdline"_s).contains(u"__TOVIK_META__"_s)) {
            side.scriptPid = pid;
            side.sessionPid = parent;
        }
    }
    return side;
}

// The monitor's pane in a column of its own, in a scroll area as the window
// holds it (a pane taller than the column would otherwise grow the window,
// and with it a fresh backing store, at the first sample), painted once into
// its window: a grab alone paints into a pixmap of its own, and the window's
// first paint (its backing store, the fonts) then fell into the first
// sample's refresh, which in the real window comes long after the window
// was first shown.
void showPane(QWidget &window, ServerMonitor &monitor)
{
    window.resize(320, 900);
    auto *layout = new QVBoxLayout(&window);
    auto *pane = new MonitoringPane(&monitor, {});
    pane->setServer(ConnectionProtocol::ssh, true);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(pane);
    layout->addWidget(area);
    window.show();
    window.grab();
    QCoreApplication::processEvents();
    window.repaint();
}

// Runs the pane's monitor on a stand-in until a sample with the given usage
// arrives; false on a time-out.
bool runUntil(ServerMonitor &monitor, const QString &program, double lastUsage, int timeoutMs)
{
    monitor.setClientProgram(program);
    QEventLoop loop;
    bool arrived = false;
    QObject::connect(&monitor, &ServerMonitor::historyChanged, &loop, [&] {
        if (monitor.metrics().cpuUsage == lastUsage) {
            arrived = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    ServerProfile profile;
    profile.name = u"bench"_s;
    profile.host = u"127.0.0.1"_s;
    profile.username = u"bench"_s;
    monitor.start(profile, std::nullopt);
    loop.exec();
    return arrived;
}

// The hostile row; 0 when every sample arrived.
int measureHostile()
{
    // Fewer pairs where asked (a build without bounds takes minutes a pair).
    const int pairs = qEnvironmentVariableIntValue("QM_HOSTILE_BLOCKS") > 0 ? qEnvironmentVariableIntValue("QM_HOSTILE_BLOCKS") : 12;
    qputenv("QM_HOSTILE_BLOCKS", QByteArray::number(pairs));
    qputenv("QM_FLOOD_BLOCKS", "1");
    ServerMonitor monitor;
    QWidget window;
    showPane(window, monitor);

    // The peak from here on.
    if (QFile clear(u"/proc/self/clear_refs"_s); clear.open(QIODevice::WriteOnly))
        clear.write("5");
    const qint64 before = residentKiB();
    StallWatch watch(&window);
    QElapsedTimer clock;
    clock.start();
    watch.start();
    const bool hostile = runUntil(monitor, QStringLiteral(QM_SOURCE_DIR) + u"/bench/monitor/hostile-ssh"_s, 123.4, 600000);
    const double hostileSeconds = clock.nsecsElapsed() / 1e9;
    const qsizetype samples = monitor.history().samples().size();
    const qint64 peak = statusKiB(u"VmHWM:"_s);
    watch.stop();
    // On to the next server: its first sample.
    StallWatch nextWatch(&window);
    clock.restart();
    nextWatch.start();
    const bool next = runUntil(monitor, QStringLiteral(QM_SOURCE_DIR) + u"/bench/monitor/flood-ssh"_s, 123.4, 600000);
    const double nextSeconds = clock.nsecsElapsed() / 1e9;
    nextWatch.stop();
    const qint64 after = residentKiB();
    monitor.stop(true);
    std::printf("monitor hostile: %d pairs of hostile samples (4,096 cores with changing ids, a 990,000-character "
                "model, figures out of range) in %.2f s (%lld kept), then the next server's first sample after %.2f s\n",
                pairs, hostileSeconds, static_cast<long long>(samples), nextSeconds);
    std::printf("  longest GUI stall       %.2f ms (target < 16), 99th percentile %.2f ms, %lld ticks\n",
                watch.longest(), watch.p99(), static_cast<long long>(watch.gaps.size()));
    std::printf("  of it the GUI thread's own CPU time: longest %.2f ms, 99th percentile %.2f ms\n",
                watch.longestBusy(), watch.p99Busy());
    std::printf("  moving on to the next server: longest stall %.2f ms, own CPU time %.2f ms\n",
                nextWatch.longest(), nextWatch.longestBusy());
    std::printf("  resident memory         %lld KiB before, peak %lld KiB (%+lld), %lld KiB on the next server\n",
                static_cast<long long>(before), static_cast<long long>(peak), static_cast<long long>(peak - before),
                static_cast<long long>(after));
    return hostile && next ? 0 : 1;
}

// The junk row: a stand-in prints lines that never end a block at 64 KiB a
// second, so the unfinished tail passes its bound every few seconds and is
// cut; the longest stall of the event loop is reported (target < 16 ms).
// 0 when the sample after the junk arrived.
int measureJunk()
{
    const int seconds = qEnvironmentVariableIntValue("QM_JUNK_SECONDS") > 0 ? qEnvironmentVariableIntValue("QM_JUNK_SECONDS") : 25;
    qputenv("QM_JUNK_SECONDS", QByteArray::number(seconds));
    ServerMonitor monitor;
    QWidget window;
    showPane(window, monitor);
    StallWatch watch(&window);
    watch.start();
    const bool arrived = runUntil(monitor, QStringLiteral(QM_SOURCE_DIR) + u"/bench/monitor/junk-ssh"_s, 123.4,
                                  (seconds + 60) * 1000);
    const double elapsed = watch.clock.nsecsElapsed() / 1e9;
    watch.stop();
    monitor.stop(true);
    std::printf("monitor junk: %d s of lines that end no block at 64 KiB/s from a stand-in ssh (the tail cut at its "
                "bound every ~8 s), then a sample, in %.2f s, pane shown offscreen\n",
                seconds, elapsed);
    std::printf("  longest GUI stall       %.2f ms (target < 16), %lld over 16 ms, 99th percentile %.2f ms\n",
                watch.longest(), watch.over(16), watch.p99());
    std::printf("  of it the GUI thread's own CPU time: longest %.2f ms, 99th percentile %.2f ms\n",
                watch.longestBusy(), watch.p99Busy());
    return arrived ? 0 : 1;
}

// The flood row; 0 when every sample arrived.
int measureFlood()
{
    constexpr int blocks = 20000;
    constexpr double lastBlockUsage = 123.4;
    qputenv("QM_FLOOD_BLOCKS", QByteArray::number(blocks));
    ServerMonitor monitor;
    monitor.setClientProgram(QStringLiteral(QM_SOURCE_DIR) + u"/bench/monitor/flood-ssh"_s);
    QWidget window;
    showPane(window, monitor);

    int samples = 0;
    bool allRead = false;
    QEventLoop loop;
    QObject::connect(&monitor, &ServerMonitor::historyChanged, &loop, [&] {
        ++samples;
        if (monitor.metrics().cpuUsage == lastBlockUsage) {
            allRead = true;
            loop.quit();
        }
    });
    StallWatch watch(&loop);
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    ServerProfile profile;
    profile.name = u"flood"_s;
    profile.host = u"127.0.0.1"_s;
    profile.username = u"bench"_s;
    watch.start();
    monitor.start(profile, std::nullopt);
    loop.exec();
    const double elapsed = watch.clock.nsecsElapsed() / 1e9;
    watch.stop();
    monitor.stop(false);
    std::printf("monitor flood: %d ordinary blocks read in %.2f s from a stand-in ssh (%d samples taken), pane "
                "shown offscreen\n",
                blocks, elapsed, samples);
    std::printf("  longest GUI stall       %.2f ms (target < 16), 99th percentile %.2f ms, %lld ticks\n",
                watch.longest(), watch.p99(), static_cast<long long>(watch.gaps.size()));
    std::printf("  of it the GUI thread's own CPU time: longest %.2f ms, 99th percentile %.2f ms\n",
                watch.longestBusy(), watch.p99Busy());
    return allRead ? 0 : 1;
}

// Runs the monitor and prints the figures; 0 when the run stayed live.
int measure(const BenchSshd &sshd, int runSeconds)
{
    const passwd *account = sshd.account();
    const ServerProfile profile = sshd.profile();
    int status = 1;
    ServerMonitor monitor;
    QEventLoop loop;
    QObject::connect(&monitor, &ServerMonitor::historyChanged, &loop, [&] {
        if (!monitor.history().isEmpty())
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    monitor.start(profile, std::nullopt);
    loop.exec();
    if (monitor.history().isEmpty()) {
        std::fprintf(stderr, "no sample: %s\n", qPrintable(monitor.errorMessage().value_or(u"timed out"_s)));
    } else {
        // Measure from the first sample on: the login is not the steady state.
        int samples = 0;
        QObject::connect(&monitor, &ServerMonitor::lastUpdatedChanged, qApp, [&samples] { ++samples; });
        const ServerSide server = findServerSide(account->pw_uid);
        const double scriptBefore = processCpu(server.scriptPid, true);
        const double sessionBefore = processCpu(server.sessionPid, false);
        const QString clientPid = findClient();
        const double clientBefore = processCpu(clientPid, false);
        const qint64 rssBefore = residentKiB();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(runSeconds * 1000, Qt::PreciseTimer, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const qint64 rssAfter = residentKiB();
        const double script = processCpu(server.scriptPid, true) - scriptBefore;
        const double session = processCpu(server.sessionPid, false) - sessionBefore;
        const double client = processCpu(clientPid, false) - clientBefore;
        const bool running = monitor.isRunning();
        const qsizetype kept = monitor.history().samples().size();
        monitor.stop(false);

        std::printf("monitor: %.1f s against a loopback sshd after the first sample\n", elapsed);
        std::printf("  samples received        %d (one per %.2f s), history holds %lld, run %s\n", samples,
                    samples ? elapsed / samples : 0.0, static_cast<long long>(kept),
                    running ? "still live" : "ENDED");
        std::printf("  application CPU         %.3f s = %.3f %% of one core, %.1f s per hour\n", cpu,
                    100 * cpu / elapsed, cpu / elapsed * 3600);
        std::printf("  local ssh client CPU    %.3f s = %.3f %% of one core\n", client, 100 * client / elapsed);
        std::printf("  resident memory         %lld KiB -> %lld KiB, %+.0f KiB per hour extrapolated\n",
                    static_cast<long long>(rssBefore), static_cast<long long>(rssAfter),
                    double(rssAfter - rssBefore) / elapsed * 3600);
        if (server.scriptPid.isEmpty() || samples == 0) {
            std::printf("  server side             the script's process was not found\n");
        } else {
            std::printf("  server script CPU       %.1f ms per sample = %.3f %% of one core\n",
                        1000 * script / samples, 100 * script / elapsed);
            std::printf("  server sshd session CPU %.1f ms per sample = %.3f %% of one core\n",
                        1000 * session / samples, 100 * session / elapsed);
        }
        status = running ? 0 : 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSshd sshd;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runSeconds = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    const int flood = measureFlood();
    const int hostile = measureHostile();
    const int junk = measureJunk();
    if (!sshd.start())
        return 1;
    return std::max({flood, hostile, junk, measure(sshd, runSeconds)});
}
