// A 256 MB file up and down through the transfer queue (scp in a pty, its
// meter parsed, the item updated, the copy staged and placed) against bare
// /usr/bin/scp with the same options, over a loopback sshd of its own. Each
// way runs nine times, alternating, each run after a sync so that none
// pays for what an earlier one left unwritten; the medians and the ratio
// are printed, with the spread of the rounds' own ratios and the GUI
// thread's longest stall while the queue ran and the event
// handler that took longest (what it handled), so a stall of the program's
// own shows apart from one of a busy machine. Then 36 small files, one
// queue item each, against 36 bare scp runs, also three times, with the
// same stall figures for them. First the same stall figures for the event
// loop left idle, as the machine's own share. Everything
// lives in one temporary folder, removed at the end.

#include "BenchSshd.h"
#include "ClientPrograms.h"
#include "ScpCommand.h"
#include "ThreadCpuClock.h"
#include "TransferQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 fileBytes = 256LL * 1024 * 1024;
constexpr int rounds = 3;
// Single large copies vary by a tenth from one to the next on a shared
// machine: more of them for a steadier median.
constexpr int bigRounds = 9;
constexpr int smallFiles = 36;
constexpr int idleSeconds = 20;

// The longest gap between two turns of the event loop while it runs: a
// 1 ms timer that notes how late each of its ticks came, how much of that
// gap the GUI thread spent on the CPU, and how many gaps were over a frame.
class StallMeter
{
public:
    static constexpr double frameMs = 16;

    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double gap = m_clock.nsecsElapsed() / 1e6;
            const double cpu = threadCpuMs();
            if (gap > m_longest) {
                m_longest = gap;
                m_longestCpu = cpu - m_cpu;
            }
            if (gap > frameMs)
                ++m_overFrame;
            m_clock.restart();
            m_cpu = cpu;
        });
    }
    void start()
    {
        m_clock.start();
        m_cpu = threadCpuMs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    void reset()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_overFrame = 0;
    }
    double longestMs() const { return m_longest; }
    double longestCpuMs() const { return m_longestCpu; }
    int overFrame() const { return m_overFrame; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_cpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
    int m_overFrame = 0;
};

StallMeter *stallMeter = nullptr;

// Times every event the application hands out while measuring: the longest
// one, with its receiver's class (a socket notifier's, a timer's parent) and
// event type.
class TimedApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool measuring = false;
    double longestMs = 0;
    QString longestWhat;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring)
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            const QObject *owner = receiver->parent() ? receiver->parent() : receiver;
            longestWhat = QString::fromLatin1(receiver->metaObject()->className()) + u" of "_s
                          + QString::fromLatin1(owner->metaObject()->className()) + u", event "_s
                          + QString::number(int(event->type()));
        }
        return handled;
    }
};

TimedApplication *timedApp = nullptr;

// The stall and handler figures of the rows since the last call, which
// starts them afresh.
void printStalls()
{
    std::printf("  GUI thread's longest stall while the queue ran: %.1f ms (%.1f ms of it on the GUI thread's CPU); "
                "%d gaps over %.0f ms\n",
                stallMeter->longestMs(), stallMeter->longestCpuMs(), stallMeter->overFrame(), StallMeter::frameMs);
    std::printf("  longest event handler: %.1f ms (%s)\n", timedApp->longestMs, qPrintable(timedApp->longestWhat));
    stallMeter->reset();
    timedApp->longestMs = 0;
    timedApp->longestWhat.clear();
}

bool writeRandomFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < fileBytes; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

double median(QList<double> values)
{
    std::ranges::sort(values);
    return values.at(values.size() / 2);
}

// Seconds for requests through one queue; negative when one failed.
double throughQueue(const QList<TransferRequest> &requests)
{
    TransferQueue queue;
    QEventLoop loop;
    // Done when every item has ended, not at the gap between two items.
    const auto allEnded = [&] {
        return std::ranges::none_of(queue.items(), [](const TransferQueueItem &item) {
            return item.state == TransferQueueItemState::waiting || item.state == TransferQueueItemState::running;
        });
    };
    QObject::connect(&queue, &TransferQueue::changed, &loop, [&] {
        if (!queue.isRunning() && allEnded())
            loop.quit();
    });
    // What earlier runs left unwritten goes to disk first, not into this run.
    ::sync();
    QElapsedTimer clock;
    clock.start();
    if (stallMeter)
        stallMeter->start();
    if (timedApp)
        timedApp->measuring = true;
    queue.enqueue(requests);
    if (!allEnded())
        loop.exec();
    if (timedApp)
        timedApp->measuring = false;
    if (stallMeter)
        stallMeter->stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const TransferQueueItem &item : queue.items()) {
        if (item.state != TransferQueueItemState::succeeded) {
            std::fprintf(stderr, "queue: state %d %s\n", int(item.state), qPrintable(item.message.value_or(u"failed"_s)));
            return -1;
        }
    }
    return seconds;
}

// The event loop alone, with nothing to do, for as long: what this machine
// itself adds to a gap (a virtual CPU woken late from idle, another
// program's turn), to read the queue's figures against.
void idleBaseline(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    stallMeter->start();
    timedApp->measuring = true;
    loop.exec();
    timedApp->measuring = false;
    stallMeter->stop();
    std::printf("event loop idle for %d s (no queue)\n", seconds);
    printStalls();
}

// Seconds for bare scp with the same arguments; negative when it failed.
double bareScp(const QStringList &arguments)
{
    QProcess scp;
    scp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ::sync();
    QElapsedTimer clock;
    clock.start();
    scp.start(QString::fromLatin1(ClientPrograms::scp), arguments);
    const bool ok = scp.waitForFinished(600000) && scp.exitStatus() == QProcess::NormalExit && scp.exitCode() == 0;
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSshd sshd;
    TimedApplication app(argc, argv);
    timedApp = &app;
    StallMeter stalls;
    stallMeter = &stalls;

    int status = 1;
    if (sshd.start()) {
        idleBaseline(idleSeconds);
        const ServerProfile profile = sshd.profile();
        const QString remote = sshd.root() + u"/remote"_s;
        const QString local = sshd.root() + u"/local"_s;
        QDir().mkpath(local);
        const bool prepared = sshd.makeAccountFolder(remote) && writeRandomFile(local + u"/payload.bin"_s);
        if (!prepared) {
            std::fprintf(stderr, "could not prepare the files\n");
        } else {
            TransferRequest up;
            up.server = profile;
            up.direction = TransferDirection::upload;
            up.localPaths = {local + u"/payload.bin"_s};
            up.remoteDestination = remote + u"/payload.bin"_s;
            TransferRequest down;
            down.server = profile;
            down.direction = TransferDirection::download;
            down.remotePaths = {remote + u"/payload.bin"_s};
            down.localDestination = local + u"/back.bin"_s;
            ScpCommand::Batch bareUp{.direction = TransferDirection::upload, .localPaths = up.localPaths,
                                     .remotePaths = {}, .localDestination = {},
                                     .remoteDestination = up.remoteDestination, .recursive = false};
            ScpCommand::Batch bareDown{.direction = TransferDirection::download, .localPaths = {},
                                       .remotePaths = down.remotePaths, .localDestination = down.localDestination,
                                       .remoteDestination = {}, .recursive = false};
            const QStringList bareUpArgs = ScpCommand::arguments(profile, bareUp).value_or(QStringList());
            const QStringList bareDownArgs = ScpCommand::arguments(profile, bareDown).value_or(QStringList());

            QList<double> queueUp, queueDown, scpUp, scpDown;
            bool failed = false;
            for (int round = 0; round < bigRounds && !failed; ++round) {
                // Alternate who goes first, so a warm cache favours neither.
                const auto measureQueue = [&] {
                    queueUp << throughQueue({up});
                    queueDown << throughQueue({down});
                };
                const auto measureBare = [&] {
                    scpUp << bareScp(bareUpArgs);
                    scpDown << bareScp(bareDownArgs);
                };
                if (round % 2 == 0) {
                    measureQueue();
                    measureBare();
                } else {
                    measureBare();
                    measureQueue();
                }
                for (const QList<double> *list : {&queueUp, &queueDown, &scpUp, &scpDown})
                    failed = failed || list->last() < 0;
            }
            if (failed) {
                std::fprintf(stderr, "a transfer failed\n");
            } else {
                const double q = median(queueUp) + median(queueDown);
                const double b = median(scpUp) + median(scpDown);
                std::printf("transfers: 256 MB over loopback sshd, median of %d rounds\n", bigRounds);
                std::printf("  queue    up %.3f s  down %.3f s  total %.3f s\n", median(queueUp), median(queueDown), q);
                std::printf("  bare scp up %.3f s  down %.3f s  total %.3f s\n", median(scpUp), median(scpDown), b);
                std::printf("  ratio queue / bare scp: %.3f (up %.3f, down %.3f)\n", q / b,
                            median(queueUp) / median(scpUp), median(queueDown) / median(scpDown));
                QList<double> roundRatios;
                for (int round = 0; round < bigRounds; ++round)
                    roundRatios << (queueUp[round] + queueDown[round]) / (scpUp[round] + scpDown[round]);
                std::ranges::sort(roundRatios);
                std::printf("  the rounds' own ratios: %.3f to %.3f\n", roundRatios.first(), roundRatios.last());
                printStalls();
                double load[3] = {};
                if (::getloadavg(load, 3) == 3)
                    std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
                status = 0;
            }
            // Small files, each its own queue item (as 36 files picked
            // one by one), against one bare scp run each.
            QList<TransferRequest> smallUploads;
            for (int round = 0; round < rounds && status == 0; ++round) {
                if (!sshd.makeAccountFolder(remote + u"/queued-%1"_s.arg(round)))
                    status = 1;
            }
            QList<QStringList> bareSmall;
            for (int i = 0; i < smallFiles && status == 0; ++i) {
                const QString name = local + u"/small-%1.txt"_s.arg(i);
                QFile f(name);
                if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(512, char('a' + i % 26))) != 512)
                    status = 1;
                f.close();
                TransferRequest r = up;
                r.localPaths = {name};
                // Not where bare scp or an earlier round put them: no
                // conflict to settle.
                r.remoteDestination = remote + u"/queued-0"_s;
                smallUploads << r;
                ScpCommand::Batch batch = bareUp;
                batch.localPaths = {name};
                batch.remoteDestination = remote;
                bareSmall << ScpCommand::arguments(profile, batch).value_or(QStringList());
            }
            if (status == 0) {
                // Three rounds, alternating who goes first.
                QList<double> queuedTimes, bareTimes;
                for (int round = 0; round < rounds && status == 0; ++round) {
                    const auto measureBare = [&] {
                        QElapsedTimer bareClock;
                        bareClock.start();
                        bool ok = true;
                        for (const QStringList &arguments : bareSmall)
                            ok = ok && bareScp(arguments) >= 0;
                        bareTimes << (ok ? bareClock.nsecsElapsed() / 1e9 : -1);
                    };
                    if (round % 2 == 1)
                        measureBare();
                    for (TransferRequest &r : smallUploads)
                        r.remoteDestination = remote + u"/queued-%1"_s.arg(round);
                    queuedTimes << throughQueue(smallUploads);
                    if (round % 2 == 0)
                        measureBare();
                    if (queuedTimes.last() < 0 || bareTimes.last() < 0) {
                        std::fprintf(stderr, "a small transfer failed\n");
                        status = 1;
                    }
                }
                if (status == 0) {
                    const double queued = median(queuedTimes);
                    const double bare = median(bareTimes);
                    std::printf("transfers: %d small files uploaded, one queue item each, median of %d rounds\n",
                                smallFiles, rounds);
                    std::printf("  queue %.3f s  bare scp %.3f s  ratio %.3f\n", queued, bare, queued / bare);
                    printStalls();
                    double load[3] = {};
                    if (::getloadavg(load, 3) == 3)
                        std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
                }
            }
        }
    }
    return status;
}
