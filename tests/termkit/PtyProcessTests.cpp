// PtyProcess against real children in real pseudo-terminals, the reader
// thread of the pty under it, and PipeProcess, the same start without a
// terminal.

#include "PipeProcess.h"
#include "PtyChild.h"
#include "PtyProcess.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <type_traits>

using TermKitDetail::PtyChild;

namespace {

const QString Sh = QStringLiteral("/bin/sh");
const QString Seq = QStringLiteral("/usr/bin/seq");
constexpr std::size_t Cap = PtyChild::ReaderBufferCap;
// Many of the reader's gathering waits: output held back past the end
// would have been handed over by then.
constexpr int AfterTheEndMs = 50 * PtyChild::OutputGatherMs;
// Longer still: a reader that went on reading past its cap would have shown
// it many times over.
constexpr int HeldBackMs = 4 * AfterTheEndMs;

PtyChild::Options seqOptions(const QString &last)
{
    PtyChild::Options o;
    o.program = Seq;
    o.arguments = {u"1"_qs, last};
    return o;
}

// Waits without running the event loop, so that nothing is taken from the
// reader: it fills up to its cap and the child blocks in its write.
bool waitForFullReader(PtyChild &child)
{
    const QDeadlineTimer deadline(30000);
    while (child.bufferedOutputBytes() < Cap) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// "1\r\n2\r\n..." from 1 on, without a gap; the last line may be cut short
// when the child was stopped in the middle of it.
bool countsFromOne(const QByteArray &text, bool lastMayBeCut)
{
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QByteArray::number(i + 1) + '\r')
            return false;
    }
    const QByteArray next = QByteArray::number(lines.size());
    return lines.last().isEmpty() || (lastMayBeCut && (next + '\r').startsWith(lines.last()));
}

// The process id a child's script wrote ($!), or 0.
pid_t pidFromFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

bool reaped(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

struct Run {
    QByteArray pty;
    QByteArray out;
    int status = -1;
    bool finished = false;
    bool outputBeforeEnd = true;
    qsizetype largestChunk = 0;
};

// Connects a process to a Run record; finished is checked for output that
// arrives after it (there must be none). PtyProcess also has the pty.
template <typename Process>
void watch(Process &p, Run &run)
{
    if constexpr (std::is_same_v<Process, PtyProcess>) {
        QObject::connect(&p, &PtyProcess::outputReceived, [&run](const QByteArray &b) {
            if (run.finished)
                run.outputBeforeEnd = false;
            run.pty += b;
        });
    }
    QObject::connect(&p, &Process::standardOutputReceived, [&run](const QByteArray &b) {
        if (run.finished)
            run.outputBeforeEnd = false;
        run.out += b;
    });
    QObject::connect(&p, &Process::finished, [&run](int s) {
        run.finished = true;
        run.status = s;
    });
}

// The same for the pty child under PtyProcess, which reports the raw wait
// status.
void watch(PtyChild &child, Run &run)
{
    QObject::connect(&child, &PtyChild::ptyOutput, [&run](const QByteArray &b) {
        if (run.finished)
            run.outputBeforeEnd = false;
        run.largestChunk = std::max(run.largestChunk, b.size());
        run.pty += b;
    });
    QObject::connect(&child, &PtyChild::finished, [&run](int raw) {
        run.finished = true;
        run.status = raw;
    });
}

} // namespace

class PtyProcessTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exitStatus_data();
    void exitStatus();
    void answersPasswordPromptThroughWrite();
    void readsHiddenLineFollowsTheChildsTerminalModes_data();
    void readsHiddenLineFollowsTheChildsTerminalModes();
    void startFailsAtOnce_data();
    void startFailsAtOnce();
    void execThatFailsLaterEndsWith127_data();
    void execThatFailsLaterEndsWith127();
    void terminateEscalatesToKillAndReports15();
    void terminateEndsTheProcessGroup();
    void separateStandardOutputIsByteExact();
    void allOutputArrivesBeforeFinished();
    void windowSizeAndEnvironmentReachTheChild();
    void closeInputEndsReaderInput();
    void rawPtyPassesEveryByte();
    void writesWithoutChildAreIgnored();
    void destructorReapsRunningChild();
    void textSignalKeepsSplitCharacters();
    void outputBeyondTheReaderCapArrivesWholeAndInOrder();
    void childBlockedAtTheCapStillEnds_data();
    void childBlockedAtTheCapStillEnds();
    void destroyedWhileTheChildFloods_data();
    void destroyedWhileTheChildFloods();
    void ptyHeldOpenByAGrandchildStillEndsAfterItsOutput();
    void ptyFloodedByAGrandchildStillEnds();
    void pipeProcessRunsWithoutATerminal();
    void pipeProcessEnvironment();
    void pipeProcessExitStatus_data();
    void pipeProcessExitStatus();
    void pipeProcessKillEndsWhatTheChildStarted();
    void pipeProcessDestructorEndsEverythingQuietly();
};

void PtyProcessTests::exitStatus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("success") << u"exit 0"_qs << 0;
    QTest::newRow("exit code") << u"exit 3"_qs << 3;
    QTest::newRow("exit 255") << u"exit 255"_qs << 255;
    QTest::newRow("killed by KILL") << u"kill -KILL $$"_qs << 9;
    QTest::newRow("TERM from elsewhere") << u"kill -TERM $$"_qs << 15;
}

void PtyProcessTests::exitStatus()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    PtyProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, script}).has_value());
    QVERIFY(p.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.status, status);
    QVERIFY(!p.isRunning());
}

void PtyProcessTests::answersPasswordPromptThroughWrite()
{
    PtyProcess p;
    Run run;
    watch(p, run);
    bool answered = false;
    connect(&p, &PtyProcess::textReceived, this, [&](const QString &text) {
        if (!answered && text.trimmed().toLower().endsWith(u"password:"_qs)) {
            answered = true;
            p.write("s3cret\n");
        }
    });
    QVERIFY(p.start(Sh, {u"-c"_qs, u"printf 'Password: '; stty -echo; read pw; stty echo; echo \"got=$pw\"; exit 7"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QVERIFY(answered);
    QVERIFY2(run.pty.contains("got=s3cret"), run.pty.constData());
    QCOMPARE(run.status, 7);
}

void PtyProcessTests::readsHiddenLineFollowsTheChildsTerminalModes_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("cooked, echoing") << u"echo"_qs << false;
    QTest::newRow("password reader: no echo, lines") << u"-echo icanon"_qs << true;
    QTest::newRow("raw after login") << u"raw -echo"_qs << false;
    QTest::newRow("no echo, no lines") << u"-echo -icanon"_qs << false;
}

void PtyProcessTests::readsHiddenLineFollowsTheChildsTerminalModes()
{
    QFETCH(QString, modes);
    QFETCH(bool, hidden);
    PtyProcess p;
    Run run;
    watch(p, run);
    QVERIFY(!p.readsHiddenLine());
    QVERIFY(p.start(Sh, {u"-c"_qs, u"stty "_qs + modes + u"; printf ready; head -c 1 >/dev/null"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.pty.contains("ready"), 5000);
    QCOMPARE(p.readsHiddenLine(), hidden);
    p.write("x\n");
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QVERIFY(!p.readsHiddenLine());
}

void PtyProcessTests::startFailsAtOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << u"/nonexistent/quellmark-client"_qs << ENOENT;
    QTest::newRow("not executable") << u"/etc/passwd"_qs << EACCES;
    QTest::newRow("a folder") << u"/tmp"_qs << EACCES;
}

void PtyProcessTests::startFailsAtOnce()
{
    QFETCH(QString, program);
    QFETCH(int, error);
    PtyProcess p;
    QSignalSpy finished(&p, &PtyProcess::finished);
    const auto started = p.start(program, {u"-x"_qs});
    QVERIFY(!started);
    QCOMPARE(started.error(), QString::fromLocal8Bit(std::strerror(error)));
    QVERIFY(!p.isRunning());
    QCOMPARE(p.processId(), 0);
    // The child is reaped already: nothing is left that could report an end.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    // No child is left behind, not even a zombie.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

// Files that look runnable to the file system but not to execve: start()
// does not wait to find out; the child ends with 127 and the reason is kept.
void PtyProcessTests::execThatFailsLaterEndsWith127_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("error");
    QTest::newRow("no program format") << QByteArray("\x01\x02\x03 not a program\n") << ENOEXEC;
    QTest::newRow("a missing interpreter") << QByteArray("#!/nonexistent/quellmark-interpreter\n") << ENOENT;
}

void PtyProcessTests::execThatFailsLaterEndsWith127()
{
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    QTemporaryDir dir;
    QFile file(dir.filePath(u"client"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    PtyProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(file.fileName(), {}));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.status, 127);
    QCOMPARE(p.execFailure(), std::optional(QString::fromLocal8Bit(std::strerror(error))));
    QVERIFY(!p.isRunning());

    // The next run of the same object starts clean.
    Run next;
    watch(p, next);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"exit 3"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(next.finished, 10000);
    QCOMPARE(next.status, 3);
    QCOMPARE(p.execFailure(), std::nullopt);
}

void PtyProcessTests::terminateEscalatesToKillAndReports15()
{
    PtyProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"trap '' TERM; echo ready; while :; do sleep 1; done"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.pty.contains("ready"), 5000);
    const qint64 pid = p.processId();
    QElapsedTimer t;
    t.start();
    p.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QVERIFY(t.elapsed() >= 1000); // it outlived SIGTERM: only SIGKILL ended it
    QCOMPARE(run.status, PtyProcess::TerminatedStatus);
    QCOMPARE(::kill(pid_t(pid), 0), -1); // reaped
    QCOMPARE(errno, ESRCH);
}

void PtyProcessTests::terminateEndsTheProcessGroup()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"child.pid"_qs);
    PtyProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"sleep 60 & echo $! > '%1'; echo ready; wait"_qs.arg(pidFile)}));
    QTRY_VERIFY_WITH_TIMEOUT(run.pty.contains("ready"), 5000);
    const pid_t grandchild = pidFromFile(pidFile);
    QVERIFY(grandchild > 0);
    p.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.status, 15);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) == -1, 5000);
}

void PtyProcessTests::separateStandardOutputIsByteExact()
{
    PtyProcess p;
    p.setSeparateStandardOutput(true);
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"printf 'Password: ' >&2; read pw; printf '\\000\\001A\\nB\\r\\n'; echo \"err:$pw\" >&2"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.pty.contains("Password: "), 5000);
    p.write("pw\n");
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.out, QByteArray("\0\1A\nB\r\n", 7));
    QVERIFY(run.pty.contains("err:pw"));
    QVERIFY(!run.pty.contains("A\r\nB"));
    QCOMPARE(run.status, 0);
}

void PtyProcessTests::allOutputArrivesBeforeFinished()
{
    for (bool separate : {false, true}) {
        PtyProcess p;
        p.setSeparateStandardOutput(separate);
        Run run;
        watch(p, run);
        QVERIFY(p.start(Sh, {u"-c"_qs, u"head -c 1000000 /dev/zero | tr '\\0' x"_qs}));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 20000);
        QCOMPARE(separate ? run.out.size() : run.pty.size(), 1000000);
        QTest::qWait(AfterTheEndMs);
        QVERIFY(run.outputBeforeEnd);
    }
}

void PtyProcessTests::windowSizeAndEnvironmentReachTheChild()
{
    PtyProcess p;
    p.setWindowSize(31, 101);
    p.setEnvironment({u"QM_PROBE=seen here"_qs});
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"stty size; echo \"[$QM_PROBE][$HOME]\""_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QVERIFY2(run.pty.contains("31 101"), run.pty.constData());
    QVERIFY2(run.pty.contains("[seen here][]"), run.pty.constData());
}

void PtyProcessTests::closeInputEndsReaderInput()
{
    PtyProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(u"/bin/cat"_qs, {}));
    p.write("one\n");
    p.write("two\n");
    p.closeInput();
    p.write("ignored\n");
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.status, 0);
    QVERIFY(run.pty.contains("one\r\ntwo\r\n"));
    QVERIFY(!run.pty.contains("ignored"));
}

// What a cooked pty rewrites or acts on: CR (to LF), ^S and ^Q (flow
// control), ^C and ^Z (signals), ^D, ^V, DEL, 0xFF; and the child's LF (to
// CR LF). A raw one passes each byte as it is.
void PtyProcessTests::rawPtyPassesEveryByte()
{
    PtyProcess p;
    p.setRaw(true);
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"printf 'ready\\n'; head -c 10 | od -An -tx1 -v; printf 'a\\nb'"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.pty.contains("ready"), 5000);
    p.write(QByteArray("\r\x13\x11\x03\x1a\x04\x16\x7f\xff\n", 10));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.pty, QByteArray("ready\n 0d 13 11 03 1a 04 16 7f ff 0a\na\nb"));
}

void PtyProcessTests::writesWithoutChildAreIgnored()
{
    PtyProcess p;
    p.write("nobody\n");
    p.closeInput();
    p.terminate();
    QVERIFY(!p.isRunning());
}

void PtyProcessTests::destructorReapsRunningChild()
{
    qint64 pid = 0;
    {
        PtyProcess p;
        QVERIFY(p.start(u"/bin/sleep"_qs, {u"60"_qs}));
        pid = p.processId();
        QVERIFY(pid > 0);
    }
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
}

void PtyProcessTests::textSignalKeepsSplitCharacters()
{
    PtyProcess p;
    QString text;
    connect(&p, &PtyProcess::textReceived, this, [&](const QString &t) { text += t; });
    Run run;
    watch(p, run);
    // One character of three bytes, written in two parts.
    QVERIFY(p.start(Sh, {u"-c"_qs, u"printf '\\344'; sleep 0.2; printf '\\270\\255'"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(text, u"中"_qs);
}

// The reader stops at its cap while nobody takes its output, and what it
// read is still emitted in full, in order, in bounded slices, before the end.
void PtyProcessTests::outputBeyondTheReaderCapArrivesWholeAndInOrder()
{
    PtyChild child;
    Run run;
    watch(child, run);
    QVERIFY(child.start(seqOptions(u"500000"_qs)).has_value());
    QVERIFY(waitForFullReader(child));
    // The child is held back while the buffer stays full.
    for (int waited = 0; waited < HeldBackMs; waited += AfterTheEndMs / 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(AfterTheEndMs / 5));
        QVERIFY(child.bufferedOutputBytes() <= Cap + std::size_t(PtyChild::ReadSliceBytes));
    }
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 60000);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.pty.size(), 3888895); // 1 to 500000, each with CR LF
    QVERIFY(countsFromOne(run.pty, false));
    QVERIFY(run.largestChunk <= PtyChild::ReadSliceBytes);
    QTest::qWait(AfterTheEndMs);
    QVERIFY(run.outputBeforeEnd);
}

// A child blocked in its write because the reader is full still takes ^C
// and the terminate signals; what was read before is still shown.
void PtyProcessTests::childBlockedAtTheCapStillEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("signal");
    QTest::newRow("ctrl c") << u"^C"_qs << SIGINT;
    QTest::newRow("terminate") << u"terminate"_qs << SIGTERM;
    QTest::newRow("terminate the group") << u"group"_qs << SIGTERM;
}

void PtyProcessTests::childBlockedAtTheCapStillEnds()
{
    QFETCH(QString, how);
    QFETCH(int, signal);
    PtyChild child;
    Run run;
    watch(child, run);
    QVERIFY(child.start(seqOptions(u"999999999"_qs)).has_value());
    const pid_t pid = child.pid();
    QVERIFY(waitForFullReader(child));
    if (how == u"^C"_qs)
        child.write("\x03");
    else
        child.terminate(how == u"group"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 20000);
    QVERIFY2(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal, qPrintable(QString::number(run.status)));
    QVERIFY(reaped(pid));
    // ^C also discards what the pty itself still held: only the part the
    // reader had taken before is sure to be whole.
    QVERIFY(std::size_t(run.pty.size()) >= Cap);
    QVERIFY(countsFromOne(run.pty.left(qsizetype(Cap)), true));
    if (how != u"^C"_qs)
        QVERIFY(countsFromOne(run.pty, true));
}

// Destroying the object joins its reader at once, whatever it is doing,
// and kills and reaps the child.
void PtyProcessTests::destroyedWhileTheChildFloods_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("reader full, child blocked") << u"full"_qs;
    QTest::newRow("while output is delivered") << u"delivering"_qs;
    QTest::newRow("from its own output signal") << u"signal"_qs;
}

void PtyProcessTests::destroyedWhileTheChildFloods()
{
    QFETCH(QString, when);
    QPointer<PtyChild> child = new PtyChild;
    qsizetype received = 0;
    connect(child, &PtyChild::ptyOutput, this, [&](const QByteArray &chunk) {
        received += chunk.size();
        if (when == u"signal"_qs)
            delete child.data();
    });
    QVERIFY(child->start(seqOptions(u"999999999"_qs)).has_value());
    const pid_t pid = child->pid();
    if (when == u"full"_qs) {
        QVERIFY(waitForFullReader(*child));
        delete child.data();
    } else if (when == u"delivering"_qs) {
        QTRY_VERIFY_WITH_TIMEOUT(received > 0, 10000);
        delete child.data();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(child.isNull(), 10000);
    }
    QVERIFY(child.isNull());
    QVERIFY(reaped(pid));
    // Nothing left over runs into the destroyed object.
    const qsizetype before = received;
    QCoreApplication::processEvents();
    QCOMPARE(received, before);
}

// A grandchild that ignores the hang-up keeps the pty open after the child
// has gone: the end is reported after a grace, still after all the output
// the child wrote, however much the reader held back.
void PtyProcessTests::ptyHeldOpenByAGrandchildStillEndsAfterItsOutput()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"grandchild.pid"_qs);
    PtyChild child;
    Run run;
    watch(child, run);
    PtyChild::Options o;
    o.program = Sh;
    o.arguments = {u"-c"_qs, u"trap '' HUP; sleep 60 & echo $! > '%1'; %2 1 300000; exit 4"_qs.arg(pidFile, Seq)};
    QVERIFY(child.start(o).has_value());
    QVERIFY(waitForFullReader(child));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 30000);
    const pid_t grandchild = pidFromFile(pidFile);
    QVERIFY(grandchild > 0);
    ::kill(grandchild, SIGKILL);
    QCOMPARE(WEXITSTATUS(run.status), 4);
    QVERIFY(countsFromOne(run.pty, false));
    QVERIFY(run.pty.endsWith("\n300000\r\n"));
    QTest::qWait(AfterTheEndMs);
    QVERIFY(run.outputBeforeEnd);
}

// The grandchild floods the pty for ever, faster than a slow terminal takes
// it: the end still comes, after what was read, without a gap in it.
void PtyProcessTests::ptyFloodedByAGrandchildStillEnds()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"grandchild.pid"_qs);
    PtyChild child;
    Run run;
    watch(child, run);
    // The slow terminal: each chunk takes a while to show.
    connect(&child, &PtyChild::ptyOutput, this, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    PtyChild::Options o;
    o.program = Sh;
    o.arguments = {u"-c"_qs, u"trap '' HUP; %1 1 999999999 & echo $! > '%2'; exit 6"_qs.arg(Seq, pidFile)};
    QVERIFY(child.start(o).has_value());
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 60000);
    const pid_t grandchild = pidFromFile(pidFile);
    QVERIFY(grandchild > 0);
    ::kill(grandchild, SIGKILL);
    QCOMPARE(WEXITSTATUS(run.status), 6);
    QVERIFY(!run.pty.isEmpty());
    QVERIFY(countsFromOne(run.pty, true));
    QTest::qWait(AfterTheEndMs);
    QVERIFY(run.outputBeforeEnd);
}

// Standard input reads as /dev/null at once, standard error goes nowhere,
// standard output arrives byte for byte, and there is no terminal at all.
void PtyProcessTests::pipeProcessRunsWithoutATerminal()
{
    PipeProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"readlink /proc/self/fd/0; cat; echo \"read:$?\"; echo hidden >&2; "
                                    "readlink /proc/self/fd/2; tty; (: </dev/tty) 2>/dev/null || echo no-tty; "
                                    "printf '\\000\\001A\\r\\n'"_qs}));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    static const char expected[] = "/dev/null\nread:0\n/dev/null\nnot a tty\nno-tty\n\0\1A\r\n";
    QCOMPARE(run.out, QByteArray(expected, sizeof expected - 1));
    QCOMPARE(run.status, 0);
    QTest::qWait(AfterTheEndMs);
    QVERIFY(run.outputBeforeEnd);
}

// Exactly the environment it is given; the application's without one.
void PtyProcessTests::pipeProcessEnvironment()
{
    qputenv("QM_PIPE_INHERITED", "from the application");
    const QString env = u"/usr/bin/env"_qs;
    {
        PipeProcess p;
        p.setEnvironment({u"QM_PROBE=seen here"_qs, u"LANG=C.UTF-8"_qs});
        Run run;
        watch(p, run);
        QVERIFY(p.start(env, {}));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
        QCOMPARE(run.out, QByteArray("QM_PROBE=seen here\nLANG=C.UTF-8\n"));
    }
    {
        PipeProcess p;
        Run run;
        watch(p, run);
        QVERIFY(p.start(env, {}));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
        QVERIFY(run.out.split('\n').contains("QM_PIPE_INHERITED=from the application"));
    }
    qunsetenv("QM_PIPE_INHERITED");
}

void PtyProcessTests::pipeProcessExitStatus_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status"); // -1: refused at once
    QTest::newRow("success") << Sh << u"exit 0"_qs << 0;
    QTest::newRow("exit code") << Sh << u"exit 255"_qs << 255;
    QTest::newRow("killed by KILL") << Sh << u"kill -KILL $$"_qs << 9;
    QTest::newRow("missing program") << u"/nonexistent/quellmark-client"_qs << QString() << -1;
    QTest::newRow("a folder") << u"/tmp"_qs << QString() << -1;
}

void PtyProcessTests::pipeProcessExitStatus()
{
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(int, status);
    PipeProcess p;
    Run run;
    watch(p, run);
    const auto started = p.start(program, {u"-c"_qs, script});
    QCOMPARE(started.has_value(), status >= 0);
    if (status < 0) {
        QVERIFY(!p.isRunning());
        QCoreApplication::processEvents();
        QVERIFY(!run.finished);
    } else {
        QVERIFY(p.processId() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
        QCOMPARE(run.status, status);
    }
    QVERIFY(!p.isRunning());
    // Reaped, not even a zombie left.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

// A grandchild that keeps standard output open goes with the child: the end
// comes at once, not after the grace for a held pipe.
void PtyProcessTests::pipeProcessKillEndsWhatTheChildStarted()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"child.pid"_qs);
    PipeProcess p;
    Run run;
    watch(p, run);
    QVERIFY(p.start(Sh, {u"-c"_qs, u"trap '' TERM; sleep 60 & echo $! > '%1'; echo ready; wait"_qs.arg(pidFile)}));
    QTRY_VERIFY_WITH_TIMEOUT(run.out.contains("ready"), 5000);
    const pid_t child = pid_t(p.processId());
    const pid_t grandchild = pidFromFile(pidFile);
    QVERIFY(grandchild > 0);
    p.kill();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(run.status, SIGKILL);
    QVERIFY(reaped(child));
    QTRY_VERIFY_WITH_TIMEOUT(reaped(grandchild), 5000);
    p.kill(); // nothing left to end
}

void PtyProcessTests::pipeProcessDestructorEndsEverythingQuietly()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"child.pid"_qs);
    Run run;
    pid_t child = 0;
    {
        PipeProcess p;
        watch(p, run);
        QVERIFY(p.start(Sh, {u"-c"_qs, u"sleep 60 & echo $! > '%1'; echo ready; wait"_qs.arg(pidFile)}));
        QTRY_VERIFY_WITH_TIMEOUT(run.out.contains("ready"), 5000);
        child = pid_t(p.processId());
    }
    const pid_t grandchild = pidFromFile(pidFile);
    QVERIFY(grandchild > 0);
    QVERIFY(reaped(child));
    QTRY_VERIFY_WITH_TIMEOUT(reaped(grandchild), 5000);
    QCoreApplication::processEvents();
    QVERIFY(!run.finished);
}

QTEST_GUILESS_MAIN(PtyProcessTests)
#include "PtyProcessTests.moc"
