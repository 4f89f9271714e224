// Throughput of the terminal kit against libvterm's own layers, and the
// memory of a full scroll-back. Prints figures; asserts nothing.
//
// Time is the CPU time of this thread, so that other load on the machine
// does not move the figures; the 60 Hz repaint of (d) follows the same clock.
// Then, with the view's own repaint schedule, the longest gap between two
// turns of the event loop while the data is fed a chunk a turn, and the
// first frame of a screen of CJK text in a second view beside a first.
// End to end (e): a child cats each mix from a file into a real pty, read
// by the kit's view (100 x 30) on its event loop, beside a bare drain of the
// same file in the same run (a reader that discards); wall time, median of
// three, and their ratio, with the CPU time this process spent in each (and
// in the kit's run, the part of it on the GUI thread, where parsing and
// painting happen; the pty is read on a thread of its own). With
// x and a DISPLAY, xterm cats each file too, once, for scale.
//
// Key to screen (k): a key pressed in a view, its byte echoed by the
// view's child, until the view has painted it and the window system has
// taken the frame; wall time, median and p95.
// Memory (m): this process' resident growth per idle view, with twenty
// views as the tabs of one window.
//
//   bench_termkit [megabytes per mix, default 64] [pipelines, default abcdekm] [mixes, default 01234]
//                 [megabytes per end-to-end mix, default 32]

#include "LocalProcessTerminalView.h"
#include "TerminalEmulator.h"
#include "TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QFileInfo>
#include <QProcess>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace {

constexpr int Rows = 50;
constexpr int Columns = 200;
constexpr qsizetype Chunk = 64 * 1024;

struct Random {
    quint64 state = 0x9E3779B97F4A7C15ull;
    quint32 next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return quint32(state >> 33);
    }
    int below(int n) { return int(next() % quint32(n)); }
};

void appendWord(QByteArray &out, Random &r)
{
    const int n = 2 + r.below(9);
    for (int i = 0; i < n; ++i)
        out.append(char('a' + r.below(26)));
}

// Repeats one generator step until size bytes are there.
template <typename Step>
QByteArray generate(qsizetype size, Step step)
{
    Random r;
    QByteArray out;
    out.reserve(size + 512);
    while (out.size() < size)
        step(out, r);
    return out;
}

QByteArray plainAscii(qsizetype size)
{
    return generate(size, [](QByteArray &out, Random &r) {
        const int words = 3 + r.below(30);
        for (int w = 0; w < words; ++w) {
            appendWord(out, r);
            out.append(' ');
        }
        out.append("\r\n");
    });
}

QByteArray cjkText(qsizetype size)
{
    return generate(size, [](QByteArray &out, Random &r) {
        const int chars = 10 + r.below(80);
        for (int i = 0; i < chars; ++i) {
            if (r.below(8) == 0) {
                out.append(' ');
                continue;
            }
            // Text, not a character table: about 3,000 distinct characters,
            // a few of them very frequent, as in running Chinese prose.
            const double u = r.below(1 << 20) / double(1 << 20);
            const char32_t c = 0x4E00 + char32_t(3000 * u * u * u) * 7;
            out.append(QString::fromUcs4(&c, 1).toUtf8());
        }
        out.append("\r\n");
    });
}

QByteArray colourHeavy(qsizetype size)
{
    return generate(size, [](QByteArray &out, Random &r) {
        const int words = 3 + r.below(20);
        for (int w = 0; w < words; ++w) {
            switch (r.below(4)) {
            case 0: out.append("\x1b[" + QByteArray::number(30 + r.below(8)) + 'm'); break;
            case 1: out.append("\x1b[1;38;5;" + QByteArray::number(r.below(256)) + 'm'); break;
            case 2:
                out.append("\x1b[38;2;" + QByteArray::number(r.below(256)) + ';' + QByteArray::number(r.below(256)) + ';'
                           + QByteArray::number(r.below(256)) + ";48;5;" + QByteArray::number(r.below(256)) + 'm');
                break;
            default: out.append("\x1b[4;7m"); break;
            }
            appendWord(out, r);
            out.append("\x1b[0m ");
        }
        out.append("\r\n");
    });
}

// Short lines: each line feed costs more than its byte.
QByteArray shortLines(qsizetype size)
{
    return QByteArray("y\r\n").repeated(size / 3);
}

// Full-screen programs: absolute moves, short writes, erases, a scroll
// region now and then.
QByteArray cursorHeavy(qsizetype size)
{
    return generate(size, [](QByteArray &out, Random &r) {
        switch (r.below(6)) {
        case 0:
        case 1:
            out.append("\x1b[" + QByteArray::number(1 + r.below(Rows)) + ';' + QByteArray::number(1 + r.below(Columns)) + 'H');
            appendWord(out, r);
            break;
        case 2: out.append("\x1b[K"); break;
        case 3: out.append("\x1b[" + QByteArray::number(1 + r.below(5)) + "A\x1b[" + QByteArray::number(1 + r.below(9)) + 'C'); break;
        case 4:
            out.append("\x1b[" + QByteArray::number(2 + r.below(10)) + ';' + QByteArray::number(30 + r.below(20)) + "r\x1b["
                       + QByteArray::number(30 + r.below(10)) + ";1H\n\n\x1b[r");
            break;
        default:
            out.append("\x1b[" + QByteArray::number(1 + r.below(Rows)) + ";1H\x1b[2K");
            appendWord(out, r);
            break;
        }
    });
}

qint64 cpuNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

template <typename Feed>
double throughput(const QByteArray &data, Feed feed)
{
    const qint64 start = cpuNanoseconds();
    for (qsizetype off = 0; off < data.size(); off += Chunk)
        feed(data.constData() + off, std::min(Chunk, data.size() - off));
    return double(data.size()) / (1024.0 * 1024.0) / (double(cpuNanoseconds() - start) / 1e9);
}

int ok1() { return 1; }

double stateLayer(const QByteArray &data)
{
    VTerm *vt = vterm_new(Rows, Columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, [](const char *, size_t, void *) {}, nullptr);
    VTermState *state = vterm_obtain_state(vt);
    static const VTermStateCallbacks empty = {
        [](VTermGlyphInfo *, VTermPos, void *) { return ok1(); },
        [](VTermPos, VTermPos, int, void *) { return ok1(); },
        [](VTermRect, int, int, void *) { return ok1(); },
        [](VTermRect, VTermRect, void *) { return ok1(); },
        [](VTermRect, int, void *) { return ok1(); },
        [](void *) { return ok1(); },
        [](VTermAttr, VTermValue *, void *) { return ok1(); },
        [](VTermProp, VTermValue *, void *) { return ok1(); },
        [](void *) { return ok1(); },
        [](int, int, VTermPos *, void *) { return ok1(); },
        [](int, const VTermLineInfo *, const VTermLineInfo *, void *) { return ok1(); },
    };
    vterm_state_set_callbacks(state, &empty, nullptr);
    vterm_state_reset(state, 1);
    const double mbs = throughput(data, [&](const char *b, qsizetype n) { vterm_input_write(vt, b, size_t(n)); });
    vterm_free(vt);
    return mbs;
}

// The screen layer with a scroll-back kept the way its API offers it.
double screenLayer(const QByteArray &data)
{
    VTerm *vt = vterm_new(Rows, Columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, [](const char *, size_t, void *) {}, nullptr);
    VTermScreen *screen = vterm_obtain_screen(vt);
    struct Store {
        std::vector<std::vector<VTermScreenCell>> lines;
        size_t next = 0;
    } store;
    store.lines.resize(TerminalEmulator::HistoryLimit);
    static const VTermScreenCallbacks callbacks = {
        [](VTermRect, void *) { return 1; }, nullptr, nullptr, nullptr, nullptr, nullptr,
        [](int cols, const VTermScreenCell *cells, void *user) {
            auto *s = static_cast<Store *>(user);
            s->lines[s->next].assign(cells, cells + cols);
            s->next = (s->next + 1) % s->lines.size();
            return 1;
        },
        nullptr,
    };
    vterm_screen_set_callbacks(screen, &callbacks, &store);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    const double mbs = throughput(data, [&](const char *b, qsizetype n) { vterm_input_write(vt, b, size_t(n)); });
    vterm_free(vt);
    return mbs;
}

double kitEmulator(const QByteArray &data)
{
    TerminalEmulator e(Rows, Columns);
    return throughput(data, [&](const char *b, qsizetype n) { e.feed(b, size_t(n)); });
}

// Counts the frames a view draws: paint events that reach its grid, not
// the ones under its scroll bar alone.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint
            && static_cast<QPaintEvent *>(event)->rect().left() < static_cast<QWidget *>(watched)->width() - 30)
            ++paints;
        return false;
    }
};

QSize viewSizeFor(const TerminalView &v, int rows, int columns)
{
    const QSizeF cell = v.cellSize();
    return QSize(int(columns * cell.width() + 4 + 20) + 1, int(rows * cell.height() + 4) + 1);
}

// Sizes a shown view so that its grid is exactly rows x columns.
void fitToGrid(TerminalView &view, int rows = Rows, int columns = Columns)
{
    view.resize(400, 300);
    view.show();
    for (int i = 0; i < 3 && (view.emulator()->rows() != rows || view.emulator()->columns() != columns); ++i) {
        view.resize(viewSizeFor(view, rows, columns));
        QCoreApplication::processEvents();
        const int dc = columns - view.emulator()->columns();
        const int dr = rows - view.emulator()->rows();
        if (dc || dr)
            view.resize(view.width() + int(dc * view.cellSize().width()), view.height() + int(dr * view.cellSize().height()));
        QCoreApplication::processEvents();
    }
    if (view.emulator()->rows() != rows || view.emulator()->columns() != columns)
        std::fprintf(stderr, "grid is %d x %d, not %d x %d\n", view.emulator()->columns(), view.emulator()->rows(), columns, rows);
}

constexpr int EndToEndRows = 30;
constexpr int EndToEndColumns = 100;

double wallSeconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// CPU seconds (user and system) so far of this process, every thread
// (RUSAGE_SELF), or of the calling thread (RUSAGE_THREAD): on a loaded
// machine the wall time says more about the others than about us.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// /bin/cat of the file into a pty of the same size, read as fast as the
// kernel hands it over and thrown away: the floor of any terminal.
double bareDrain(const QString &file, double &cpu)
{
    const double cpuBefore = cpuSeconds();
    const QByteArray path = QFile::encodeName(file);
    QElapsedTimer t;
    t.start();
    winsize size{};
    size.ws_row = EndToEndRows;
    size.ws_col = EndToEndColumns;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execl("/bin/cat", "/bin/cat", path.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break; // EIO once the child has gone
    }
    close(master);
    waitpid(pid, nullptr, 0);
    cpu = cpuSeconds() - cpuBefore;
    return wallSeconds(t);
}

// The same through the kit: a shown view, its pty, its event loop. guiCpu
// is the part of cpu spent on the GUI thread: close to the wall time, the
// parsing is what the run waits for; well below it, the pty.
double kitDrain(const QString &file, int &frames, double &cpu, double &guiCpu)
{
    LocalProcessTerminalView view;
    fitToGrid(view, EndToEndRows, EndToEndColumns);
    PaintCounter counter;
    view.installEventFilter(&counter);
    QEventLoop loop;
    QObject::connect(&view, &LocalProcessTerminalView::processTerminated, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuSeconds();
    const double guiBefore = cpuSeconds(RUSAGE_THREAD);
    if (!view.startProcess(QStringLiteral("/bin/cat"), {file}, LocalProcessTerminalView::defaultEnvironment()))
        return -1;
    loop.exec();
    frames = counter.paints;
    cpu = cpuSeconds() - cpuBefore;
    guiCpu = cpuSeconds(RUSAGE_THREAD) - guiBefore;
    return wallSeconds(t);
}

// xterm of this machine for scale, once: its own window on DISPLAY.
double xtermDrain(const QString &file)
{
    const QString xterm = QStringLiteral("/usr/bin/xterm");
    if (!QFileInfo(xterm).isExecutable() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return -1;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(xterm, {QStringLiteral("-geometry"), u"%1x%2"_qs.arg(EndToEndColumns).arg(EndToEndRows), QStringLiteral("-e"),
                    QStringLiteral("/bin/cat"), file});
    if (!p.waitForFinished(600'000))
        return -1;
    return wallSeconds(t);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double kitWithView(const QByteArray &data, int &frames, double &paintMs)
{
    TerminalView view;
    fitToGrid(view);
    frames = 0;
    qint64 nextFrame = 0;
    qint64 painting = 0;
    const double mbs = throughput(data, [&](const char *b, qsizetype n) {
        view.emulator()->feed(b, size_t(n));
        const qint64 now = cpuNanoseconds();
        if (now >= nextFrame) {
            view.repaint();
            ++frames;
            const qint64 after = cpuNanoseconds();
            painting += after - now;
            nextFrame = after + 16'666'667 - (after - now);
        }
    });
    paintMs = frames ? painting / 1e6 / frames : 0;
    return mbs;
}

// The data goes through the event loop a chunk a turn, as reads from a pty
// do, and the view repaints on its own schedule. Returns the longest CPU
// time between two turns of the loop: what a key press waits at most.
double longestTurnGap(const QByteArray &data, int &frames)
{
    TerminalView view;
    fitToGrid(view);
    PaintCounter counter;
    view.installEventFilter(&counter);
    QEventLoop loop;
    qsizetype offset = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (offset >= data.size()) {
            loop.quit();
            return;
        }
        const qsizetype n = std::min(Chunk, data.size() - offset);
        view.feed(QByteArray::fromRawData(data.constData() + offset, n));
        offset += n;
    });
    qint64 last = cpuNanoseconds();
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = cpuNanoseconds();
        longest = std::max(longest, now - last);
        last = now;
    });
    feeder.start(0);
    probe.start(0);
    loop.exec();
    frames = counter.paints;
    return longest / 1e6;
}

// A screenful of CJK text painted by a first view, then by a second one
// with the same font. Returns the second view's first frame in ms.
double secondViewFirstFrame(const QByteArray &cjk, double &firstMs)
{
    const QByteArray screen = cjk.left(cjk.indexOf('\n', Rows * Columns * 2) + 1);
    TerminalView first;
    fitToGrid(first);
    first.feed(screen);
    qint64 start = cpuNanoseconds();
    first.repaint();
    firstMs = (cpuNanoseconds() - start) / 1e6;
    TerminalView second;
    fitToGrid(second);
    second.feed(screen);
    start = cpuNanoseconds();
    second.repaint();
    return (cpuNanoseconds() - start) / 1e6;
}

long residentKilobytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A key's way back: a key pressed in a view, whose byte goes to the pty of
// a child that echoes it (cat on a raw terminal, as a remote shell echoes
// a key), until the view has painted the echo and flushed it to the
// screen. Wall time of each of `keys` keys, a typist's 30 ms apart;
// stages: the echo read and handed to the view, then painted.
struct KeyTimes {
    std::vector<double> toScreen, toView, toPaint;
};

class EchoTimedView : public LocalProcessTerminalView
{
public:
    QElapsedTimer clock;
    qint64 sentAt = -1, fedAt = -1, paintedAt = -1, shownAt = -1;

protected:
    void dataReceived(const QByteArray &chunk) override
    {
        if (sentAt >= 0 && fedAt < 0)
            fedAt = clock.nsecsElapsed();
        LocalProcessTerminalView::dataReceived(chunk);
    }
    void paintEvent(QPaintEvent *event) override
    {
        LocalProcessTerminalView::paintEvent(event);
        if (fedAt < 0 || paintedAt >= 0)
            return;
        paintedAt = clock.nsecsElapsed();
        // Queued: runs once the paint has been flushed to the window; the
        // sync waits until the window system has taken it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QGuiApplication::sync();
                shownAt = clock.nsecsElapsed();
            },
            Qt::QueuedConnection);
    }
};

KeyTimes keyToScreen(int keys, QSize pane)
{
    KeyTimes times;
    EchoTimedView view;
    view.resize(pane);
    view.show();
    while (!view.windowHandle() || !view.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    view.clock.start();
    if (!view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("stty raw -echo; printf 'ready'; exec cat")},
                           LocalProcessTerminalView::defaultEnvironment()))
        return times;
    auto waitFor = [](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return done();
    };
    if (!waitFor([&] { return view.emulator()->lineText(0).startsWith(u"ready"_qs); }, 5000))
        return times;
    for (int i = 0; i < keys; ++i) {
        const QString before = view.emulator()->lineText(0);
        // Over the same line again every 50 keys, as at a prompt.
        const bool enter = i % 50 == 49;
        QKeyEvent press(QEvent::KeyPress, enter ? int(Qt::Key_Return) : Qt::Key_A + i % 26, Qt::NoModifier,
                        enter ? u"\r"_qs : QString(QChar(u'a' + i % 26)));
        view.fedAt = view.paintedAt = view.shownAt = -1;
        view.sentAt = view.clock.nsecsElapsed();
        QCoreApplication::sendEvent(&view, &press);
        if (!waitFor([&] { return view.shownAt >= 0; }, 2000))
            continue;
        if (!enter) {
            times.toScreen.push_back((view.shownAt - view.sentAt) / 1e6);
            times.toView.push_back((view.fedAt - view.sentAt) / 1e6);
            times.toPaint.push_back((view.paintedAt - view.fedAt) / 1e6);
        }
        QElapsedTimer gap;
        gap.start();
        waitFor([&] { return gap.elapsed() >= 30; }, 30);
    }
    return times;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Idle views as the tabs of one window: each shown once when it opens,
// as a new tab is, then left behind another, with a child that waits for
// input. Returns this process' resident growth per view in MB.
double residentPerIdleView(int count, QSize pane, long &before, long &after)
{
    QWidget window;
    QStackedLayout *tabs = new QStackedLayout(&window);
    window.resize(pane);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    before = residentKilobytes();
    std::vector<LocalProcessTerminalView *> views;
    for (int i = 0; i < count; ++i) {
        auto *view = new LocalProcessTerminalView;
        tabs->addWidget(view);
        tabs->setCurrentWidget(view);
        view->startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf 'ready\\n'; exec cat")},
                           LocalProcessTerminalView::defaultEnvironment());
        QElapsedTimer t;
        t.start();
        while (view->emulator()->lineText(0).isEmpty() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        view->repaint();
        views.push_back(view);
    }
    // Past the readers' idle release: what an idle tab keeps for good.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    after = residentKilobytes();
    return (after - before) / 1024.0 / count;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    const qsizetype size = megabytes * 1024 * 1024;
    const QByteArray pipelines = argc > 2 ? QByteArray(argv[2]) : QByteArray("abcdekm");
    const QByteArray mixChoice = argc > 3 ? QByteArray(argv[3]) : QByteArray("01234");
    const qsizetype endToEndSize = (argc > 4 ? QByteArray(argv[4]).toLongLong() : 32) * 1024 * 1024;
    const long startResident = residentKilobytes();

    struct Mix {
        const char *name;
        std::function<QByteArray(qsizetype)> make;
    };
    const Mix mixes[] = {
        {"plain ASCII", plainAscii},
        {"CJK text", cjkText},
        {"colour-heavy SGR", colourHeavy},
        {"cursor movement", cursorHeavy},
        {"short lines", shortLines},
    };
    constexpr int MixCount = int(std::size(mixes));

    // A full scroll-back of 200-column lines, coloured like a log.
    {
        TerminalEmulator e(Rows, Columns);
        Random r;
        QByteArray line;
        for (int i = 0; i < TerminalEmulator::HistoryLimit + Rows; ++i) {
            line.clear();
            line.append("\x1b[32m" + QByteArray::number(100000 + i) + "\x1b[0m ");
            while (line.size() < Columns + 9)
                line.append(char('a' + r.below(26)));
            line.truncate(Columns + 9);
            line.append("\r\n");
            e.feed(line);
        }
        const long after = residentKilobytes();
        std::printf("full scroll-back: %d lines of %d columns; resident %.1f MB (%.1f MB at start, scroll-back %.1f MB)\n",
                    e.historySize(), Columns, after / 1024.0, startResident / 1024.0, (after - startResident) / 1024.0);
        std::fflush(stdout);
    }
    // The view's default font, then two common ones: a row is the font's
    // line spacing.
    for (const QString &family : {QString(), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono")}) {
        TerminalView probe;
        if (!family.isEmpty())
            probe.setFont(QFont(family, family.startsWith(u'D') ? 11 : 13));
        const QFontInfo font(probe.font());
        std::printf("%s %s %g pt: cells %g x %g px\n", family.isEmpty() ? "view font" : "font", qPrintable(font.family()),
                    probe.font().pointSizeF(), probe.cellSize().width(), probe.cellSize().height());
    }
    const bool inProcess = std::any_of(pipelines.begin(), pipelines.end(), [](char p) { return p >= 'a' && p <= 'd'; });
    if (inProcess)
        std::printf("terminal throughput, %d x %d grid, %lld MB per mix, MB/s\n", Columns, Rows, (long long)megabytes);
    if (inProcess)
        std::printf("%-18s %10s %10s %10s %10s %8s %8s %7s %9s\n", "mix", "a state", "b screen", "c kit", "d kit+view", "d/a",
                    "d/b", "frames", "ms/frame");
    for (int m = 0; m < MixCount; ++m) {
        if (!inProcess || !mixChoice.contains(char('0' + m)))
            continue;
        const Mix &mix = mixes[m];
        const QByteArray data = mix.make(size);
        // Best of three, taken in turns, against what else runs on the
        // machine; the screen layer is slow enough to be measured once.
        double a = 0, b = 0, c = 0, d = 0, paintMs = 0;
        int frames = 0;
        if (pipelines.contains('b'))
            b = screenLayer(data);
        for (int round = 0; round < 3; ++round) {
            if (pipelines.contains('a'))
                a = std::max(a, stateLayer(data));
            if (pipelines.contains('c'))
                c = std::max(c, kitEmulator(data));
            if (pipelines.contains('d')) {
                int f = 0;
                double ms = 0;
                const double v = kitWithView(data, f, ms);
                if (v > d) {
                    d = v;
                    frames = f;
                    paintMs = ms;
                }
            }
        }
        std::printf("%-18s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f %7d %9.2f\n", mix.name, a, b, c, d, d / a, d / b, frames,
                    paintMs);
        std::fflush(stdout);
    }

    if (pipelines.contains('d')) {
        std::printf("\nevent loop, %lld KB a turn: longest CPU time between two turns\n", (long long)(Chunk / 1024));
        std::printf("%-18s %10s %8s\n", "mix", "gap ms", "frames");
        for (int m = 0; m < MixCount; ++m) {
            if (!mixChoice.contains(char('0' + m)))
                continue;
            int frames = 0;
            const double gap = longestTurnGap(mixes[m].make(size), frames);
            std::printf("%-18s %10.2f %8d\n", mixes[m].name, gap, frames);
            std::fflush(stdout);
        }
        double firstMs = 0;
        const double secondMs = secondViewFirstFrame(cjkText(4 * Rows * Columns), firstMs);
        std::printf("\nfirst CJK frame, %d x %d: first view %.2f ms, second view with the same font %.2f ms\n", Columns,
                    Rows, firstMs, secondMs);
    }

    if (pipelines.contains('e')) {
        // The three long-line mixes and the short lines, as files a child
        // cats; the pty turns each line feed into CR LF on the way.
        QTemporaryDir dir;
        std::printf("\nend to end, %d x %d view, %lld MB per mix: /bin/cat into a pty, wall seconds, median of three\n",
                    EndToEndColumns, EndToEndRows, (long long)(endToEndSize / (1024 * 1024)));
        std::printf("%-18s %10s %10s %8s %8s %10s %8s %9s %9s %9s\n", "mix", "bare", "kit", "kit/bare", "target", "xterm",
                    "frames", "bare cpu", "kit cpu", "gui cpu");
        for (int m : {0, 1, 2, 4}) {
            if (!mixChoice.contains(char('0' + m)))
                continue;
            QByteArray data = mixes[m].make(endToEndSize);
            if (m == 4)
                data = QByteArray("y\n").repeated(endToEndSize / 2);
            const QString file = dir.filePath(u"mix%1"_qs.arg(m));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
                return 1;
            out.close();
            data.clear();
            std::vector<double> bare, kit, bareCpu, kitCpu, guiCpu;
            int frames = 0;
            for (int round = 0; round < 3; ++round) {
                double cpu = 0, gui = 0;
                bare.push_back(bareDrain(file, cpu));
                bareCpu.push_back(cpu);
                kit.push_back(kitDrain(file, frames, cpu, gui));
                kitCpu.push_back(cpu);
                guiCpu.push_back(gui);
            }
            const double x = pipelines.contains('x') ? xtermDrain(file) : -1;
            const double b = median(bare), k = median(kit);
            std::printf("%-18s %10.2f %10.2f %8.2f %8s %10s %8d %9.2f %9.2f %9.2f\n", mixes[m].name, b, k, k / b,
                        m == 4 ? "<= 1.00" : "<= 1.80", x < 0 ? "-" : qPrintable(QString::number(x, 'f', 2)), frames,
                        median(bareCpu), median(kitCpu), median(guiCpu));
            std::fflush(stdout);
        }
    }

    if (pipelines.contains('k')) {
        constexpr int Keys = 300;
        const QSize pane(728, 547);
        const KeyTimes t = keyToScreen(Keys, pane);
        std::printf("\nkey to screen, %d keys echoed by cat on a raw pty into a %d x %d px view (%s): wall ms\n", Keys,
                    pane.width(), pane.height(), qPrintable(QGuiApplication::platformName()));
        std::printf("%-18s %8s %8s %8s\n", "stage", "median", "p95", "max");
        for (const auto &[name, v] : {std::pair{"echo to the view", &t.toView}, {"view to painted", &t.toPaint},
                                      {"key to screen", &t.toScreen}})
            std::printf("%-18s %8.2f %8.2f %8.2f\n", name, percentile(*v, 0.5), percentile(*v, 0.95), percentile(*v, 1.0));
    }

    if (pipelines.contains('m')) {
        // The window's pane at the default font, as the tabs of the app.
        constexpr int Views = 20;
        const QSize pane(728, 547);
        long before = 0, after = 0;
        const double perView = residentPerIdleView(Views, pane, before, after);
        std::printf("\nmemory, %d idle views (%d x %d px pane, a child each): resident %.1f MB before, %.1f MB after, "
                    "%.2f MB per view (target <= 3.00)\n",
                    Views, pane.width(), pane.height(), before / 1024.0, after / 1024.0, perView);
    }

    return 0;
}
