// The desktop runtime against the real helper and a 1024 x 768 shadow
// server. First the desktop stands still, for 10 seconds with its frames
// shown and 10 hidden (as for a tab that is not in front): the CPU share of
// the application and of the helper. Then the screen never rests (an xterm
// listing files in a loop), for 20 seconds: frames shown per second beside
// the helper's own F records per second, both CPU shares, and how long a K
// line handed to the runtime takes to reach the helper's input while
// frames stream; then 10 seconds of that hidden.

#include "BenchRdpServer.h"
#include "RDPDesktopRuntime.h"
#include "RemoteDesktopMakers.h"
#include "TerminalSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSeconds = 20;
constexpr int kStillSeconds = 10;
constexpr int kHiddenSeconds = 10;
constexpr int kKeyEveryMs = 50;
constexpr int kShiftScanCode = 42; // changes nothing on the screen

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The helper is our only child that runs the helper program.
pid_t helperPid()
{
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString children = BenchRdpServer::readText(tasks.filePath(task + u"/children"_s));
        for (const QString &child : children.split(u' ', Qt::SkipEmptyParts)) {
            if (BenchRdpServer::readText(u"/proc/"_s + child + u"/comm"_s) == u"QuellmarkRDP"_s)
                return pid_t(child.toInt());
        }
    }
    return -1;
}

struct Window {
    double seconds = 0;
    double application = 0; // CPU seconds
    double helper = 0;
    qint64 shown = 0;
    qint64 read = 0;
};

// Runs the event loop (idle, not spinning) until done or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(10);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    BenchRdpServer server;
    QTemporaryDir work;
    if (!server.started()) {
        out << "bench_desktop: the shadow server did not start\n";
        return 1;
    }
    const QString xdotool = u"/usr/bin/xdotool"_s;
    server.onDisplay(xdotool, {u"mousemove"_s, u"100"_s, u"100"_s});

    ServerProfile profile;
    profile.connectionProtocol = ConnectionProtocol::rdp;
    profile.host = u"127.0.0.1"_s;
    profile.port = server.port();
    profile.username = qEnvironmentVariable("QM_RDP_USER", u"qmtest"_s);
    QSettings pins(work.path() + u"/pins.ini"_s, QSettings::IniFormat);
    TerminalSession session(profile, qEnvironmentVariable("QM_RDP_PASSWORD", u"Rdp-Pass1"_s), std::nullopt, {},
                            RemoteDesktopMakers::install(SessionRuntimeMakers::standard(), QStringLiteral(QM_HELPER),
                                                         &pins));
    session.connect();
    auto *runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
    if (!waitFor([&] { return runtime->certificate().has_value() || !session.state().isConnecting(); }, 30000)
        || !runtime->certificate()) {
        out << "bench_desktop: no certificate question (" << session.state().message << ")\n";
        return 1;
    }
    runtime->answerCertificate(true);
    if (!waitFor([&] { return !runtime->image().isNull(); }, 30000)) {
        out << "bench_desktop: no frame (" << session.state().message << ")\n";
        return 1;
    }
    // A full picture takes a moment after the first tiles.
    waitFor([] { return false; }, 2000);
    const pid_t helper = helperPid();
    qint64 shown = 0;
    QObject::connect(runtime, &RDPDesktopRuntime::imageChanged, [&] { ++shown; });
    // One stretch of the given length, the loop idle in between.
    const auto measure = [&](int ms, const std::function<void()> &during = {}) {
        Window w;
        const qint64 shownStart = shown;
        const qint64 readStart = runtime->framesRead();
        const double cpuStart = cpuSeconds();
        const double helperStart = BenchRdpServer::cpuSecondsOf(helper);
        QElapsedTimer clock;
        clock.start();
        if (during)
            during();
        // No polling timer of our own: the loop wakes only for the runtime.
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        QObject::connect(&session, &TerminalSession::stateChanged, &loop, [&] {
            if (!session.state().isConnected())
                loop.quit();
        });
        loop.exec();
        w.seconds = double(clock.nsecsElapsed()) / 1e9;
        w.application = cpuSeconds() - cpuStart;
        w.helper = BenchRdpServer::cpuSecondsOf(helper) - helperStart;
        w.shown = shown - shownStart;
        w.read = runtime->framesRead() - readStart;
        return w;
    };
    const Window still = measure(kStillSeconds * 1000);
    runtime->setFramesShown(false);
    const Window stillHidden = measure(kHiddenSeconds * 1000);
    runtime->setFramesShown(true);

    server.onDisplay(xdotool, {u"type"_s, u"while :; do ls -l /usr/bin; done"_s});
    server.onDisplay(xdotool, {u"key"_s, u"Return"_s});
    waitFor([] { return false; }, 1000);

    // Handed-over and written-at times of the K lines; the writer keeps
    // their order, so the n-th write is the n-th line.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> handed, written;
    runtime->setWriteObserver([&](const QByteArray &line) {
        if (!line.startsWith('K'))
            return;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        written.push_back(now);
    });
    bool down = true;
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        {
            std::lock_guard lock(mutex);
            handed.push_back(std::chrono::steady_clock::now());
        }
        runtime->sendKey(kShiftScanCode, down);
        down = !down;
    });
    const Window busy = measure(kSeconds * 1000, [&] { keys.start(kKeyEveryMs); });
    keys.stop();
    const QSize size = runtime->image().size();
    waitFor([] { return false; }, 300); // the last writes land
    if (!down)
        runtime->sendKey(kShiftScanCode, false);
    runtime->setFramesShown(false);
    const Window busyHidden = measure(kHiddenSeconds * 1000);
    const QString ending = debugText(session.state());
    session.disconnect();

    std::vector<double> latencies;
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < std::min(handed.size(), written.size()); ++i)
            latencies.push_back(std::chrono::duration<double, std::milli>(written[i] - handed[i]).count());
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    const double maximum = latencies.empty() ? -1 : latencies.back();

    const auto percent = [](double cpu, double seconds) { return QString::number(100 * cpu / seconds, 'f', 2); };
    const auto row = [&](const char *name, const Window &w) {
        out << u"%1 %2 s: application %3 %, helper %4 % of one core; frames shown %5, helper F records %6 (%7 per s)\n"_s
                   .arg(QLatin1StringView(name), -20)
                   .arg(w.seconds, 0, 'f', 1)
                   .arg(percent(w.application, w.seconds), percent(w.helper, w.seconds))
                   .arg(w.shown)
                   .arg(w.read)
                   .arg(double(w.read) / w.seconds, 0, 'f', 1);
    };
    out << u"desktop             %1 x %2\n"_s.arg(size.width()).arg(size.height());
    row("still, shown", still);
    row("still, hidden", stillHidden);
    row("busy, shown", busy);
    row("busy, hidden", busyHidden);
    out << u"busy frames shown   %1 per s\n"_s.arg(double(busy.shown) / busy.seconds, 0, 'f', 1);
    out << u"K line to the pipe  %1 lines, median %2 ms, maximum %3 ms\n"_s.arg(latencies.size())
               .arg(median, 0, 'f', 3)
               .arg(maximum, 0, 'f', 3);
    out << u"session at the end  %1\n"_s.arg(ending);
    return 0;
}
