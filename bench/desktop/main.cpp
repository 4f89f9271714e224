// The desktop runtime against the real helper and a shadow server whose
// 1024 x 768 screen never rests (an xterm listing files in a loop), for 20
// seconds: frames shown per second beside the helper's own F records per
// second, the application's CPU share, and how long a K line handed to the
// runtime takes to reach the helper's input while frames stream.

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
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSeconds = 20;
constexpr int kKeyEveryMs = 50;
constexpr int kShiftScanCode = 42; // changes nothing on the screen

QString fixture() { return QStringLiteral(QM_SOURCE_DIR "/tests/fixtures/rdp"); }

bool run(const QString &program, const QStringList &args, const QString &display = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        env.insert(u"DISPLAY"_s, display);
    env.remove(u"XDG_CONFIG_HOME"_s);
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
    QTemporaryDir server(QDir::tempPath() + u"/qm-bench-desktop.XXXXXX"_s);
    QTemporaryDir work;
    if (!run(fixture(), {u"start"_s, server.path()})) {
        out << "bench_desktop: the shadow server did not start\n";
        return 1;
    }
    const auto stopServer = qScopeGuard([&] { run(fixture(), {u"stop"_s, server.path()}); });
    const QString display = readText(server.path() + u"/display"_s);
    const QString xdotool = u"/usr/bin/xdotool"_s;
    run(xdotool, {u"mousemove"_s, u"100"_s, u"100"_s}, display);
    run(xdotool, {u"type"_s, u"while :; do ls -l /usr/bin; done"_s}, display);
    run(xdotool, {u"key"_s, u"Return"_s}, display);

    ServerProfile profile;
    profile.connectionProtocol = ConnectionProtocol::rdp;
    profile.host = u"127.0.0.1"_s;
    profile.port = readText(server.path() + u"/port"_s).toInt();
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
    qint64 shown = 0;
    QObject::connect(runtime, &RDPDesktopRuntime::imageChanged, [&] { ++shown; });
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

    const qint64 readStart = runtime->framesRead();
    const double cpuStart = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    keys.start(kKeyEveryMs);
    waitFor([&] { return clock.elapsed() >= kSeconds * 1000 || !session.state().isConnected(); }, kSeconds * 1000 + 1000);
    keys.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    const qint64 read = runtime->framesRead() - readStart;
    const QSize size = runtime->image().size();
    waitFor([] { return false; }, 300); // the last writes land
    if (!down)
        runtime->sendKey(kShiftScanCode, false);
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

    out << u"window              %1 s, desktop %2 x %3\n"_s.arg(seconds, 0, 'f', 1).arg(size.width()).arg(size.height());
    out << u"frames shown        %1 (%2 per s)\n"_s.arg(shown).arg(double(shown) / seconds, 0, 'f', 1);
    out << u"helper F records    %1 (%2 per s)\n"_s.arg(read).arg(double(read) / seconds, 0, 'f', 1);
    out << u"application CPU     %1 s (%2 % of one core)\n"_s.arg(cpu, 0, 'f', 2).arg(100 * cpu / seconds, 0, 'f', 1);
    out << u"K line to the pipe  %1 lines, median %2 ms, maximum %3 ms\n"_s.arg(latencies.size())
               .arg(median, 0, 'f', 3)
               .arg(maximum, 0, 'f', 3);
    out << u"session at the end  %1\n"_s.arg(debugText(session.state()));
    return 0;
}
