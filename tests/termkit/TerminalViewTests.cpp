// The terminal widget and its local child process, offscreen, with real
// children in real pseudo-terminals.

#include "LocalProcessTerminalView.h"
#include "TerminalFont.h"
#include "TerminalGlyphCache.h"

#include <numeric>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

const QString Sh = QStringLiteral("/bin/sh");

struct Recorder : QObject, LocalProcessTerminalDelegate {
    QList<QPair<int, int>> sizes;
    QStringList titles;
    QStringList directories;
    std::optional<int> status;
    int terminations = 0;
    void sizeChanged(LocalProcessTerminalView *, int columns, int rows) override { sizes.append({columns, rows}); }
    void titleChanged(LocalProcessTerminalView *, const QString &t) override { titles.append(t); }
    void directoryChanged(LocalProcessTerminalView *, const QString &d) override { directories.append(d); }
    void processTerminated(LocalProcessTerminalView *, std::optional<int> raw) override
    {
        status = raw;
        ++terminations;
    }
};

// Keeps every chunk the child printed, and still shows it.
class CapturingView : public LocalProcessTerminalView
{
public:
    using LocalProcessTerminalView::LocalProcessTerminalView;
    QByteArray received;

protected:
    void dataReceived(const QByteArray &chunk) override
    {
        received += chunk;
        LocalProcessTerminalView::dataReceived(chunk);
    }
};

// A child that reads exactly n bytes from its raw terminal and prints them
// in hexadecimal, so a test sees exactly what the view wrote.
QStringList hexReader(int n)
{
    return {u"-c"_qs, u"stty raw -echo; echo ready; dd bs=1 count=%1 2>/dev/null | od -An -tx1 -v | tr -d ' \\n'; echo '<end>'"_qs.arg(n)};
}

QByteArray hexFrom(const QByteArray &received)
{
    const int end = received.indexOf("<end>");
    const int start = received.indexOf("ready") + 5;
    return received.mid(start, end - start).trimmed();
}

QPoint cellCentre(const TerminalView &v, int row, int column)
{
    const QSizeF c = v.cellSize();
    return QPoint(int(2 + (column + 0.5) * c.width()), int(2 + (row + 0.5) * c.height()));
}

// A shown view of a fixed size, so that mouse and key events land on cells.
template <typename View>
bool show(View &view)
{
    view.resize(600, 300);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

// The colours the painted-pixel checks compare against, a steady cursor.
const QColor ThemeBackground(9, 14, 19);
const QColor ThemeForeground(219, 235, 224);

bool showThemed(TerminalView &view)
{
    view.setDefaultBackground(ThemeBackground);
    view.setDefaultForeground(ThemeForeground);
    view.setCursorStyle(TerminalCursorStyle::SteadyBlock);
    return show(view);
}

// Everything a view painted since the test last emptied it.
struct PaintAreas : QObject {
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

class MenuView : public TerminalView
{
public:
    QMenu *make()
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, {5, 5});
        return createContextMenu(&e);
    }
};

} // namespace

class TerminalViewTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void childSeesTheGridAndExitStatus();
    void resizeReachesTheChild();
    void childIgnoringTermIsKilledAndReaped();
    void terminateRightAfterStartUsesDefaultHandling();
    void programThatCannotRunEndsWith127();
    void floodShowsItsLastLinesBeforeTheEnd();
    void viewDestroyedWhileItsChildFloods();
    void keysReachTheChildAsBytes_data();
    void keysReachTheChildAsBytes();
    void inputMethodCommitReachesChildAsUtf8();
    void writesInOrderAndIgnoredWithoutChild();
    void defaultEnvironment_data();
    void defaultEnvironment();
    void titleAndDirectoryReachTheDelegate();
    void destroyedDelegateIsNotCalled();
    void selectionByMouse_data();
    void selectionByMouse();
    void selectionEndsWhereOutputWritesIt_data();
    void selectionEndsWhereOutputWritesIt();
    void shiftDragSelectsDespiteMouseReporting();
    void copyPasteAndSelectAll();
    void copiedTextIsTheScreen_data();
    void copiedTextIsTheScreen();
    void wheelScrollsBackOrReportsToTheChild();
    void scrollBarIsCurrentWhenThePointerReachesIt();
    void contextMenuOffersTheActions();
    void fontChangeRefitsTheGrid();
    void paintsColoursCursorAndWideCharacters();
    void repeatedCellsPaintLikeLoneOnes();
    void changedCellsRepaintLikeAFreshView_data();
    void changedCellsRepaintLikeAFreshView();
    void concealedCellsShowOnlyTheirBackground();
    void reverseScreenSwapsOnlyTheDefaultColours();
    void stripBelowTheLastRowTakesItsColours_data();
    void stripBelowTheLastRowTakesItsColours();
    void stripRightOfTheLastColumnTakesItsRowsColours_data();
    void stripRightOfTheLastColumnTakesItsRowsColours();
    void faintTextIsDimmer();
    void boxDrawingLinesJoinAcrossCells_data();
    void boxDrawingLinesJoinAcrossCells();
    void shadesAreStipples_data();
    void shadesAreStipples();
    void wideFallbackGlyphStaysInItsCell();
    void wideGlyphOfTheFontKeepsItsSize_data();
    void wideGlyphOfTheFontKeepsItsSize();
    void viewsWithOneFontShareTheirGlyphs();
    void blinkingTextBlinksWhileTheWindowIsActive();
    void cursorBlinkRepaintsOnlyTheCursorCell();
    void blockCursorShowsItsCharacterAsTheGridDrawsIt_data();
    void blockCursorShowsItsCharacterAsTheGridDrawsIt();
    void hiddenViewDrawsItsScreenAnewWhenShown();
    void outputRepaintsOnlyTheRowsItChanged_data();
    void outputRepaintsOnlyTheRowsItChanged();
    void echoOfAKeyIsPaintedAtOnce_data();
    void echoOfAKeyIsPaintedAtOnce();
    void doubleWidthLineDrawsEachCellTwiceAsWide();
    void doubleWidthLineOnAnOddGridShowsHalfItsLastCharacter();
    void accentedCapitalsAreDrawnWhole_data();
    void accentedCapitalsAreDrawnWhole();
    void accentsAboveCapitalsShowInTheView();
    void eachMarkOfACellIsDrawn_data();
    void eachMarkOfACellIsDrawn();
    void ideographsAreTheGlyphsTextDrawingGives_data();
    void ideographsAreTheGlyphsTextDrawingGives();
    void rowsAreTheFontsLineSpacing_data();
    void rowsAreTheFontsLineSpacing();
};

void TerminalViewTests::childSeesTheGridAndExitStatus()
{
    CapturingView view;
    view.resize(720, 400);
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.startProcess(Sh, {u"-c"_qs, u"stty size; exit 3"_qs}, LocalProcessTerminalView::defaultEnvironment()));
    QVERIFY(view.isProcessRunning());
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    QCOMPARE(*rec.status, 768);
    QCOMPARE(rec.terminations, 1);
    QVERIFY(!view.isProcessRunning());
    const QByteArray expected = QByteArray::number(view.emulator()->rows()) + ' ' + QByteArray::number(view.emulator()->columns());
    QVERIFY2(view.received.contains(expected), view.received.constData());
    const QSizeF cell = view.cellSize();
    QCOMPARE(view.emulator()->rows(), int((400 - 4) / cell.height()));
    QVERIFY(view.emulator()->columns() > int((720 - 40) / cell.width()));
    QCOMPARE(view.emulator()->lineText(0), QString::fromLatin1(expected));
}

void TerminalViewTests::resizeReachesTheChild()
{
    CapturingView view;
    view.resize(720, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.startProcess(Sh, {u"-c"_qs, u"stty size; read x; stty size"_qs}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(view.received.contains("\n"), 5000);
    view.resize(400, 250);
    QVERIFY(!rec.sizes.isEmpty());
    const int rows = view.emulator()->rows();
    const int columns = view.emulator()->columns();
    QCOMPARE(rec.sizes.last(), qMakePair(columns, rows));
    view.send("\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    const QByteArray expected = QByteArray::number(rows) + ' ' + QByteArray::number(columns);
    QVERIFY2(view.received.endsWith(expected + "\r\n"), view.received.constData());
}

void TerminalViewTests::childIgnoringTermIsKilledAndReaped()
{
    CapturingView view;
    view.resize(400, 200);
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.startProcess(Sh, {u"-c"_qs, u"trap '' TERM; echo ready; while :; do sleep 1; done"_qs}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(view.received.contains("ready"), 5000);
    const qint64 pid = view.processId();
    view.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    QVERIFY(WIFSIGNALED(*rec.status));
    QCOMPARE(WTERMSIG(*rec.status), SIGKILL);
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
}

void TerminalViewTests::programThatCannotRunEndsWith127()
{
    LocalProcessTerminalView view;
    Recorder rec;
    view.setProcessDelegate(&rec);
    QSignalSpy terminated(&view, &LocalProcessTerminalView::processTerminated);
    QVERIFY(view.startProcess(u"/nonexistent/ssh"_qs, {u"host"_qs}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 5000);
    QCOMPARE(*rec.status, 127 << 8);
    QCOMPARE(terminated.count(), 1);
}

// Far more than the pty reader holds at once: the screen shows the last
// lines when the end is reported, and the keys still reach the child.
void TerminalViewTests::floodShowsItsLastLinesBeforeTheEnd()
{
    LocalProcessTerminalView view;
    view.resize(400, 200);
    std::optional<QString> lastRowAtEnd;
    connect(&view, &LocalProcessTerminalView::processTerminated, this, [&] {
        const int row = view.emulator()->cursorRow();
        lastRowAtEnd = view.emulator()->lineText(row - 1).trimmed();
    });
    QVERIFY(view.startProcess(u"/usr/bin/seq"_qs, {u"1"_qs, u"400000"_qs}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(lastRowAtEnd.has_value(), 60000);
    QCOMPARE(*lastRowAtEnd, u"400000"_qs);
}

void TerminalViewTests::viewDestroyedWhileItsChildFloods()
{
    auto *view = new CapturingView;
    view->resize(400, 200);
    QVERIFY(view->startProcess(u"/usr/bin/seq"_qs, {u"1"_qs, u"999999999"_qs}, {}));
    const qint64 pid = view->processId();
    QTRY_VERIFY_WITH_TIMEOUT(view->received.size() > 1000000, 20000);
    delete view;
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
}

void TerminalViewTests::keysReachTheChildAsBytes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << QByteArray("61");
    QTest::newRow("ctrl c is ^C") << int(Qt::Key_C) << int(Qt::ControlModifier) << QByteArray("03");
    QTest::newRow("ctrl d") << int(Qt::Key_D) << int(Qt::ControlModifier) << QByteArray("04");
    QTest::newRow("alt b") << int(Qt::Key_B) << int(Qt::AltModifier) << QByteArray("1b62");
    QTest::newRow("up") << int(Qt::Key_Up) << int(Qt::NoModifier) << QByteArray("1b5b41");
    QTest::newRow("ctrl right") << int(Qt::Key_Right) << int(Qt::ControlModifier) << QByteArray("1b5b313b3543");
    QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << QByteArray("1b5b337e");
    QTest::newRow("f2") << int(Qt::Key_F2) << int(Qt::NoModifier) << QByteArray("1b4f51");
    QTest::newRow("tab stays in the terminal") << int(Qt::Key_Tab) << int(Qt::NoModifier) << QByteArray("09");
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << QByteArray("0d");
}

void TerminalViewTests::keysReachTheChildAsBytes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, hex);
    CapturingView view;
    QVERIFY(show(view));
    view.setFocus();
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.startProcess(Sh, hexReader(int(hex.size() / 2)), {}));
    QTRY_VERIFY_WITH_TIMEOUT(view.received.contains("ready"), 5000);
    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    QCOMPARE(hexFrom(view.received), hex);
}

void TerminalViewTests::inputMethodCommitReachesChildAsUtf8()
{
    CapturingView view;
    view.resize(600, 300);
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(view.inputMethodQuery(Qt::ImEnabled).toBool());
    QVERIFY(view.startProcess(Sh, hexReader(6), {}));
    QTRY_VERIFY_WITH_TIMEOUT(view.received.contains("ready"), 5000);
    QInputMethodEvent preedit(u"zhong wen"_qs, {});
    QApplication::sendEvent(&view, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(u"中文"_qs);
    QApplication::sendEvent(&view, &commit);
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    QCOMPARE(hexFrom(view.received), QByteArray("e4b8ade69687"));
}

void TerminalViewTests::writesInOrderAndIgnoredWithoutChild()
{
    CapturingView view;
    view.send("nobody listens\n"); // no child: nothing happens
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.startProcess(Sh, hexReader(300), {}));
    QTRY_VERIFY_WITH_TIMEOUT(view.received.contains("ready"), 5000);
    QByteArray sent;
    for (int i = 0; i < 100; ++i) {
        const QByteArray piece = QByteArray::number(100 + i).right(3);
        sent += piece;
        view.send(piece);
    }
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    QCOMPARE(hexFrom(view.received), sent.toHex());
    view.send("after the end\n");
    QVERIFY(!view.isProcessRunning());
}

void TerminalViewTests::defaultEnvironment_data()
{
    // The application's own environment ("NAME=value"; a name not listed is
    // unset) and what the child gets for xterm-256color with true colour.
    QTest::addColumn<QStringList>("application");
    QTest::addColumn<QStringList>("child");
    const QStringList head{u"TERM=xterm-256color"_qs, u"COLORTERM=truecolor"_qs};
    QTest::newRow("the user's locale, names, search path and agent")
        << QStringList{u"LANG=zh_CN.UTF-8"_qs, u"LC_CTYPE=zh_CN.UTF-8"_qs, u"LOGNAME=alice"_qs,
                       u"USER=alice"_qs, u"HOME=/home/alice"_qs, u"PATH=/usr/local/bin:/usr/bin"_qs,
                       u"SSH_AUTH_SOCK=/tmp/agent.1/sock"_qs, u"LC_TYPE=misspelt"_qs, u"QM_PRIVATE=x"_qs}
        << head + QStringList{u"LANG=zh_CN.UTF-8"_qs, u"LC_CTYPE=zh_CN.UTF-8"_qs, u"LOGNAME=alice"_qs,
                              u"USER=alice"_qs, u"HOME=/home/alice"_qs, u"PATH=/usr/local/bin:/usr/bin"_qs,
                              u"SSH_AUTH_SOCK=/tmp/agent.1/sock"_qs};
    QTest::newRow("no locale falls back to one that is always there")
        << QStringList{u"USER=bob"_qs, u"DISPLAY=:5"_qs}
        << head + QStringList{u"LANG=C.UTF-8"_qs, u"USER=bob"_qs, u"DISPLAY=:5"_qs};
    QTest::newRow("LC_ALL is kept, an empty LANG is not")
        << QStringList{u"LANG="_qs, u"LC_ALL=de_DE.UTF-8"_qs}
        << head + QStringList{u"LANG=C.UTF-8"_qs, u"LC_ALL=de_DE.UTF-8"_qs};
}

void TerminalViewTests::defaultEnvironment()
{
    QFETCH(QStringList, application);
    QFETCH(QStringList, child);
    const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
    const char *names[] = {"LANG", "LC_ALL", "LC_CTYPE", "LC_TYPE", "LOGNAME", "USER", "DISPLAY",
                           "HOME", "PATH", "SSH_AUTH_SOCK", "QM_PRIVATE"};
    for (const char *name : names)
        qunsetenv(name);
    for (const QString &entry : application)
        qputenv(entry.section(u'=', 0, 0).toLatin1().constData(), entry.section(u'=', 1).toUtf8());
    const QStringList env = LocalProcessTerminalView::defaultEnvironment(u"xterm-256color"_qs, true);
    for (const char *name : names) {
        const QString value = saved.value(QString::fromLatin1(name));
        if (saved.contains(QString::fromLatin1(name)))
            qputenv(name, value.toUtf8());
        else
            qunsetenv(name);
    }
    QCOMPARE(env, child);
    QCOMPARE(LocalProcessTerminalView::defaultEnvironment(u"vt100"_qs, false).first(), u"TERM=vt100"_qs);
    QVERIFY(!LocalProcessTerminalView::defaultEnvironment(u"vt100"_qs, false).contains(u"COLORTERM=truecolor"_qs));
}

void TerminalViewTests::titleAndDirectoryReachTheDelegate()
{
    LocalProcessTerminalView view;
    Recorder rec;
    view.setProcessDelegate(&rec);
    QVERIFY(view.startProcess(Sh, {u"-c"_qs, u"printf '\\033]2;build\\001log\\007\\033]7;file://h/tmp\\007'"_qs}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(rec.status.has_value(), 10000);
    QCOMPARE(rec.titles, QStringList{u"buildlog"_qs});
    QCOMPARE(rec.directories, QStringList{u"file://h/tmp"_qs});
}

// The application has handlers of its own (it quits cleanly on SIGTERM); a
// child terminated at once, before it has reset them, must still die of the
// signal instead of running the handler and living on until SIGKILL.
void TerminalViewTests::terminateRightAfterStartUsesDefaultHandling()
{
    struct sigaction handler = {}, previous = {};
    handler.sa_handler = [](int) {};
    ::sigaction(SIGTERM, &handler, &previous);
    for (int i = 0; i < 20; ++i) {
        LocalProcessTerminalView view;
        QSignalSpy terminated(&view, &LocalProcessTerminalView::processTerminated);
        QVERIFY(view.startProcess(u"/bin/sleep"_qs, {u"30"_qs}, {}));
        view.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(terminated.count(), 1, 10000);
        const int raw = terminated.at(0).at(0).toInt();
        QVERIFY2(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM, qPrintable(QString::number(raw)));
    }
    ::sigaction(SIGTERM, &previous, nullptr);
}

void TerminalViewTests::destroyedDelegateIsNotCalled()
{
    LocalProcessTerminalView view;
    auto *rec = new Recorder;
    view.setProcessDelegate(rec);
    QSignalSpy terminated(&view, &LocalProcessTerminalView::processTerminated);
    QVERIFY(view.startProcess(Sh, {u"-c"_qs, u"sleep 0.2"_qs}, {}));
    delete rec;
    QVERIFY(view.processDelegate() == nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(terminated.count(), 1, 5000);
}

void TerminalViewTests::selectionByMouse_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("selected");
    QTest::newRow("drag") << u"drag"_qs << u"lo wo"_qs;
    QTest::newRow("double click word") << u"double"_qs << u"world/path"_qs;
    QTest::newRow("triple click line") << u"triple"_qs << u"hello world/path end"_qs;
}

void TerminalViewTests::selectionByMouse()
{
    QFETCH(QString, gesture);
    QFETCH(QString, selected);
    TerminalView view;
    QVERIFY(show(view));
    view.feed("first line\r\nhello world/path end\r\n");
    if (gesture == u"drag"_qs) {
        QTest::mousePress(&view, Qt::LeftButton, {}, cellCentre(view, 1, 3));
        QTest::mouseMove(&view, cellCentre(view, 1, 7));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, cellCentre(view, 1, 7));
    } else if (gesture == u"double"_qs) {
        QTest::mouseDClick(&view, Qt::LeftButton, {}, cellCentre(view, 1, 8));
    } else {
        QTest::mouseDClick(&view, Qt::LeftButton, {}, cellCentre(view, 1, 8));
        QTest::mousePress(&view, Qt::LeftButton, {}, cellCentre(view, 1, 8));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, cellCentre(view, 1, 8));
    }
    QVERIFY(view.hasSelection());
    QCOMPARE(view.selectedText(), selected);
}

void TerminalViewTests::selectionEndsWhereOutputWritesIt_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the word overwritten") << QByteArray("\x1b[3;1Hreplaced-by-later") << false;
    QTest::newRow("one of its cells overwritten") << QByteArray("\x1b[3;5HX") << false;
    QTest::newRow("its row erased") << QByteArray("\x1b[3;1H\x1b[2K") << false;
    QTest::newRow("its row deleted") << QByteArray("\x1b[3;1H\x1b[M") << false;
    QTest::newRow("the screen cleared") << QByteArray("\x1b[2J") << false;
    QTest::newRow("overwritten, then scrolled away in one write")
        << QByteArray("\x1b[3;1Hreplaced-by-later\x1b[99;1H" + QByteArray(60, '\n')) << false;
    QTest::newRow("scrolled") << QByteArray("\x1b[99;1H\n") << true;
    QTest::newRow("scrolled into the scroll-back") << "\x1b[99;1H" + QByteArray(60, '\n') << true;
    QTest::newRow("text written beside it") << QByteArray("\x1b[3;30Hother\x1b[4;1Hbelow") << true;
    QTest::newRow("written again as it was") << QByteArray("\x1b[3;1Hselectme-original") << true;
}

// A copy after output gives the text the user selected, or nothing: never
// what a live screen wrote over it since.
void TerminalViewTests::selectionEndsWhereOutputWritesIt()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, kept);
    TerminalView view;
    QVERIFY(show(view));
    view.setFocus();
    view.feed("first\r\n\x1b[3;1Hselectme-original");
    QTest::mouseDClick(&view, Qt::LeftButton, {}, cellCentre(view, 2, 4));
    QCOMPARE(view.selectedText(), u"selectme-original"_qs);
    QGuiApplication::clipboard()->setText(QString());
    view.feed(output);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view.hasSelection(), kept);
    QCOMPARE(QGuiApplication::clipboard()->text(), kept ? u"selectme-original"_qs : QString());
    // The highlight goes with the selection, and stays on its text.
    const int row = 2 - int(view.emulator()->scrolledLineCount());
    if (row >= 0) {
        const QPoint corner(int(2 + 4 * view.cellSize().width()) + 1, int(2 + row * view.cellSize().height()) + 1);
        const QColor highlight = view.palette().color(QPalette::Highlight);
        QCOMPARE(view.grab().toImage().pixelColor(corner) == highlight, kept);
    }
}

void TerminalViewTests::shiftDragSelectsDespiteMouseReporting()
{
    TerminalView view;
    QVERIFY(show(view));
    QByteArray sent;
    connect(&view, &TerminalView::sendRequested, this, [&](const QByteArray &b) { sent += b; });
    view.feed("abcdef\x1b[?1000h\x1b[?1006h");
    QTest::mousePress(&view, Qt::LeftButton, {}, cellCentre(view, 0, 1));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, cellCentre(view, 0, 1));
    QCOMPARE(sent, QByteArray("\x1b[<0;2;1M\x1b[<0;2;1m"));
    QVERIFY(!view.hasSelection());
    sent.clear();
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, cellCentre(view, 0, 1));
    QTest::mouseMove(&view, cellCentre(view, 0, 3));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, cellCentre(view, 0, 3));
    QCOMPARE(sent, QByteArray());
    QCOMPARE(view.selectedText(), u"bcd"_qs);
}

void TerminalViewTests::copiedTextIsTheScreen_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("copied"); // the first lines of a copy of everything
    const QByteArray family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    const QString copiedFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;
    QTest::newRow("a family joined by ZWJ") << family << QStringList{copiedFamily};
    // A family that a wrap cuts: the joiner goes with the emoji before it.
    QTest::newRow("a family in the last columns") << "\x1b[1;79H" + family
        << QStringList{QString(78, u' ') + u"\U0001F468\u200D"_qs, u"\U0001F469\u200D\U0001F467"_qs};
    QTest::newRow("a coloured family in the last columns")
        << QByteArray("\x1b[1;79H\x1b[33m\xf0\x9f\x91\xa8\x1b[m\xe2\x80\x8d\x1b[33m\xf0\x9f\x91\xa9\x1b[m\xe2\x80\x8d\xf0\x9f\x91\xa7")
        << QStringList{QString(78, u' ') + u"\U0001F468\u200D"_qs, u"\U0001F469\u200D\U0001F467"_qs};
    // Half of a wide character that an edit leaves is a blank, as xterm shows it.
    QTest::newRow("DCH on a wide character") << QByteArray("中文中文\x1b[1;3H\x1b[1P") << QStringList{u"中 中文"_qs};
    QTest::newRow("DCH on its second half") << QByteArray("中文中文\x1b[1;4H\x1b[1P") << QStringList{u"中 中文"_qs};
    QTest::newRow("DCH on the first column") << QByteArray("中文中文\x1b[1;1H\x1b[1P") << QStringList{u" 文中文"_qs};
    QTest::newRow("ICH on the second half") << QByteArray("中文中文\x1b[1;4H\x1b[1@") << QStringList{u"中   中文"_qs};
    QTest::newRow("ECH on the second half") << QByteArray("中文中文\x1b[1;4H\x1b[1X") << QStringList{u"中  中文"_qs};
}

// What a copy gives is what the screen shows, whether the output came in
// one write or a byte at a time.
void TerminalViewTests::copiedTextIsTheScreen()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, copied);
    for (const bool byteAtATime : {false, true}) {
        TerminalView view;
        view.emulator()->resize(24, 80);
        if (byteAtATime) {
            for (const char c : output)
                view.feed(QByteArray(1, c));
        } else {
            view.feed(output);
        }
        view.selectAll();
        QCOMPARE(view.selectedText().split(u'\n').mid(0, copied.size()), copied);
    }
}

void TerminalViewTests::copyPasteAndSelectAll()
{
    TerminalView view;
    QVERIFY(show(view));
    view.setFocus();
    QByteArray sent;
    connect(&view, &TerminalView::sendRequested, this, [&](const QByteArray &b) { sent += b; });
    view.feed("alpha\r\n中文 beta");
    view.selectAllAction()->trigger();
    QVERIFY(view.selectedText().startsWith(u"alpha\n中文 beta"_qs));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), view.selectedText());
    QCOMPARE(sent, QByteArray()); // copying sends nothing

    QGuiApplication::clipboard()->setText(u"echo 1\necho 2"_qs);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(sent, QByteArray("echo 1\recho 2"));
    sent.clear();
    view.feed("\x1b[?2004h");
    view.pasteAction()->trigger();
    QCOMPARE(sent, QByteArray("\x1b[200~echo 1\recho 2\x1b[201~"));
    sent.clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(sent, QByteArray("\x03"));
}

// Under a flood the scroll bar is set only where its look changes; by the
// time the pointer is on it, it scrolls through the whole scroll-back.
void TerminalViewTests::scrollBarIsCurrentWhenThePointerReachesIt()
{
    TerminalView view;
    QVERIFY(show(view));
    auto *bar = view.findChild<QScrollBar *>();
    QVERIFY(bar);
    for (int i = 0; i < 3000; ++i) {
        view.feed("line " + QByteArray::number(i) + "\r\n");
        if (i % 100 == 0)
            view.repaint();
    }
    view.repaint();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar, &enter);
    QCOMPARE(bar->maximum(), view.emulator()->historySize());
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(0);
    QCOMPARE(view.scrollOffset(), view.emulator()->historySize());
    view.scrollToBottom();
    QCOMPARE(bar->value(), bar->maximum());
}

void TerminalViewTests::wheelScrollsBackOrReportsToTheChild()
{
    TerminalView view;
    QVERIFY(show(view));
    QByteArray sent;
    connect(&view, &TerminalView::sendRequested, this, [&](const QByteArray &b) { sent += b; });
    for (int i = 0; i < 200; ++i)
        view.feed("line " + QByteArray::number(i) + "\r\n");
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(cellCentre(view, 2, 2)), QPointF(view.mapToGlobal(cellCentre(view, 2, 2))), {}, {0, delta},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    };
    wheel(120);
    QCOMPARE(view.scrollOffset(), 3);
    // New output keeps the same lines in view while scrolled back.
    view.feed("more\r\n");
    QCOMPARE(view.scrollOffset(), 4);
    wheel(-240);
    QCOMPARE(view.scrollOffset(), 0);
    QCOMPARE(sent, QByteArray());
    view.feed("\x1b[?1000h\x1b[?1006h");
    wheel(120);
    QCOMPARE(view.scrollOffset(), 0);
    QCOMPARE(sent, QByteArray("\x1b[<64;3;3M"));
    sent.clear();
    view.feed("\x1b[?1000l\x1b[?1049h");
    wheel(-120);
    QCOMPARE(sent, QByteArray("\x1b[B\x1b[B\x1b[B"));
}

void TerminalViewTests::contextMenuOffersTheActions()
{
    MenuView view;
    view.resize(600, 300);
    std::unique_ptr<QMenu> menu(view.make());
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0], view.copyAction());
    QCOMPARE(actions[1], view.pasteAction());
    QVERIFY(actions[2]->isSeparator());
    QCOMPARE(actions[3], view.selectAllAction());
}

void TerminalViewTests::fontChangeRefitsTheGrid()
{
    TerminalView view;
    view.resize(800, 400);
    QSignalSpy grid(&view, &TerminalView::gridSizeChanged);
    const int columns = view.emulator()->columns();
    QFont f = view.font();
    f.setPointSizeF(f.pointSizeF() * 2);
    view.setFont(f);
    QCOMPARE(grid.count(), 1);
    QVERIFY(view.emulator()->columns() < columns);
}

namespace {

// The colours found inside one cell of a grabbed view.
QSet<QRgb> coloursOfCell(const QImage &image, const TerminalView &view, int row, int column, int cells = 1)
{
    const QSizeF c = view.cellSize();
    QSet<QRgb> found;
    for (int y = int(2 + row * c.height()); y < int(2 + (row + 1) * c.height()); ++y)
        for (int x = int(2 + column * c.width()); x < int(2 + (column + cells) * c.width()); ++x)
            found.insert(image.pixel(x, y) | 0xff000000u);
    return found;
}

// Where a cell of the first row holds anything but the background, in the
// cell's own pixels; empty when nothing.
QRect inkOfCell(const QImage &image, const TerminalView &view, int column, const QColor &background)
{
    const int w = int(view.cellSize().width());
    const int h = int(view.cellSize().height());
    QRect ink;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((image.pixel(2 + column * w + x, 2 + y) | 0xff000000u) != background.rgb())
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

void TerminalViewTests::paintsColoursCursorAndWideCharacters()
{
    TerminalView view;
    view.setDefaultBackground(QColor(9, 14, 19));
    view.setDefaultForeground(QColor(219, 235, 224));
    view.setCursorColor(QColor(52, 199, 89));
    view.setCursorStyle(TerminalCursorStyle::SteadyBlock);
    QVERIFY(show(view));
    view.feed("\x1b[41m  \x1b[0m" + u"中"_qs.toUtf8() + "\x1b[38;2;0;255;0m#\x1b[0m\r\nplain\x1b[7mX\x1b[0m");
    view.feed("\x1b[2;10H");
    const QImage image = view.grab().toImage();
    const QRgb background = QColor(9, 14, 19).rgb();
    QCOMPARE(coloursOfCell(image, view, 0, 0), QSet<QRgb>{view.paletteColor(1).rgb()});
    // The wide character covers both of its cells with ink.
    QVERIFY(coloursOfCell(image, view, 0, 2).size() > 1);
    QVERIFY(coloursOfCell(image, view, 0, 3).size() > 1);
    const QSet<QRgb> hash = coloursOfCell(image, view, 0, 4);
    QVERIFY(std::any_of(hash.begin(), hash.end(), [](QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80; }));
    // Inverse: the default foreground becomes the cell's background.
    QVERIFY(coloursOfCell(image, view, 1, 5).contains(QColor(219, 235, 224).rgb()));
    QCOMPARE(coloursOfCell(image, view, 1, 30), QSet<QRgb>{background});
    QVERIFY(coloursOfCell(image, view, 1, 9).contains(QColor(52, 199, 89).rgb()));

    // A selection is drawn in the highlight colours; a changed theme at once.
    view.selectAll();
    view.setDefaultBackground(QColor(0, 0, 0));
    const QImage selected = view.grab().toImage();
    QVERIFY(coloursOfCell(selected, view, 1, 0).contains(view.palette().color(QPalette::Highlight).rgb()));
    view.clearSelection();
    QCOMPARE(coloursOfCell(view.grab().toImage(), view, 3, 3), QSet<QRgb>{QColor(0, 0, 0).rgb()});
}

void TerminalViewTests::repeatedCellsPaintLikeLoneOnes()
{
    // A glyph seen again in the same colours is copied from a cache, and
    // blanks that look alike are filled as one span: either way each cell
    // must come out as it does alone.
    TerminalView view;
    view.setDefaultBackground(QColor(9, 14, 19));
    view.setDefaultForeground(QColor(219, 235, 224));
    QVERIFY(show(view));
    const QByteArray red = "\x1b[0;31m";
    const QByteArray green = "\x1b[0;32;44m";
    const QByteArray row = red + "W" + red + "W" + green + "W" + red + "W" + green + "W" + green + "W" + red + "W"
        + "\x1b[0;41m  \x1b[42m \x1b[7m  \x1b[0m  \x1b[1m  \x1b[4m  \x1b[0m";
    const QSizeF c = view.cellSize();
    auto block = [&](const QImage &image, int row, int column) {
        return image.copy(QRect(QPoint(int(2 + column * c.width()), int(2 + row * c.height())),
                                QPoint(int(2 + (column + 1) * c.width()) - 1, int(2 + (row + 1) * c.height()) - 1)));
    };
    // The second frame draws the same cells elsewhere, with the caches warm.
    for (const int top : {0, 3}) {
        view.feed("\x1b[H\x1b[2J\x1b[" + QByteArray::number(top + 1) + ";1H" + row + "\r\n" + red + "W\r\n" + green
                  + "W\x1b[0m\x1b[10;1H");
        const QImage image = view.grab().toImage();
        const QImage redW = block(image, top + 1, 0);
        const QImage greenW = block(image, top + 2, 0);
        QVERIFY(redW != greenW);
        const bool isRed[] = {true, true, false, true, false, false, true};
        for (int col = 0; col < 7; ++col)
            QVERIFY2(block(image, top, col) == (isRed[col] ? redW : greenW), qPrintable(QString::number(col)));
        const QRgb background = QColor(9, 14, 19).rgb();
        const QRgb expected[] = {view.paletteColor(1).rgb(), view.paletteColor(1).rgb(), view.paletteColor(2).rgb(),
                                 QColor(219, 235, 224).rgb(), QColor(219, 235, 224).rgb(), background, background,
                                 background, background};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(coloursOfCell(image, view, top, 7 + i), QSet<QRgb>{expected[i]});
        // The underlined blanks draw their line.
        QCOMPARE(coloursOfCell(image, view, top, 16).size(), 2);
        QCOMPARE(coloursOfCell(image, view, top, 17).size(), 2);
    }
}

void TerminalViewTests::changedCellsRepaintLikeAFreshView_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<bool>("accents"); // in a font whose stacked accents reach above the cell
    const QByteArray wide = u"中文"_qs.toUtf8();
    QTest::newRow("text overwritten") << QByteArray("hello world") << QByteArray("\x1b[1;3Hxy\x1b[31mz") << false;
    QTest::newRow("wide replaced by narrow") << ("ab" + wide + "cd") << QByteArray("\x1b[1;3Hx") << false;
    QTest::newRow("second half of wide overwritten") << ("ab" + wide) << QByteArray("\x1b[1;4Hx") << false;
    QTest::newRow("narrow replaced by wide") << QByteArray("abcdef") << ("\x1b[1;2H" + wide) << false;
    QTest::newRow("wide moved one column") << ("a" + wide) << QByteArray("\x1b[1;1H\x1b[@") << false;
    QTest::newRow("colours of blanks") << QByteArray("\x1b[41m     \x1b[0m") << QByteArray("\x1b[1;2H\x1b[44m  \x1b[7m \x1b[0m") << false;
    QTest::newRow("underline added") << QByteArray("plain") << QByteArray("\x1b[1;2H\x1b[4mla \x1b[0m") << false;
    QTest::newRow("line erased") << ("text " + wide + " more") << QByteArray("\x1b[1;4H\x1b[K") << false;
    QTest::newRow("scrolled") << QByteArray("one\r\ntwo\r\nthree") << QByteArray("\r\n\r\nfour") << false;
    // Ink over the row above stays whole, and goes, as the rows around it change.
    const QByteArray capitals = "\x1b[3;1H" + u"ǙǕǛǙ"_qs.toUtf8();
    QTest::newRow("row above written after accents") << capitals << QByteArray("\x1b[2;1Hjyg_|") << true;
    QTest::newRow("row above accents erased") << ("\x1b[2;1Hjyg_|" + capitals) << QByteArray("\x1b[2;1H\x1b[K") << true;
    QTest::newRow("row above accents erased in a colour") << capitals << QByteArray("\x1b[2;1H\x1b[44m\x1b[K\x1b[0m") << true;
    QTest::newRow("row above accents changed in part") << ("\x1b[2;1Habcdef" + capitals) << QByteArray("\x1b[2;2HX\x1b[2;4H\x1b[41m \x1b[0m") << true;
    QTest::newRow("accented capital overwritten") << capitals << QByteArray("\x1b[3;1Hab") << true;
    QTest::newRow("accented capital in another colour") << capitals << ("\x1b[3;2H\x1b[31m" + u"Ǚ"_qs.toUtf8() + "\x1b[0m") << true;
    QTest::newRow("line of accented capitals erased") << capitals << QByteArray("\x1b[3;1H\x1b[2K") << true;
    QTest::newRow("accents scrolled up") << capitals << QByteArray("\x1b[1;1H\x1b[M") << true;
    QTest::newRow("accents scrolled down") << capitals << QByteArray("\x1b[1;1H\x1b[L") << true;
    QTest::newRow("cursor on an accented capital") << capitals << QByteArray("\x1b[3;1H") << true;
    QTest::newRow("hook below reaching into the row below") << QByteArray("\x1b[3;1H\xc8\xbf\xc8\xbf") << QByteArray("\x1b[4;1Hxx") << true;
}

void TerminalViewTests::changedCellsRepaintLikeAFreshView()
{
    // A row that changed repaints only its changed cells: the result must be
    // what a view that draws the final state at once shows.
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, then);
    QFETCH(bool, accents);
    TerminalView changed;
    TerminalView fresh;
    for (TerminalView *v : {&changed, &fresh}) {
        if (accents)
            v->setFont(QFont(u"DejaVu Sans Mono"_qs, 11));
        v->setDefaultBackground(QColor(9, 14, 19));
        v->setDefaultForeground(QColor(219, 235, 224));
        v->setCursorStyle(TerminalCursorStyle::SteadyBlock);
        QVERIFY(show(*v));
    }
    changed.feed(first);
    QVERIFY(!changed.grab().toImage().isNull());
    changed.feed(then);
    fresh.feed(first + then);
    QCOMPARE(changed.grab().toImage(), fresh.grab().toImage());
}

void TerminalViewTests::concealedCellsShowOnlyTheirBackground()
{
    TerminalView view;
    QVERIFY(showThemed(view));
    view.feed("\x1b[8;31;44;4mHIDDEN\x1b[0m \x1b[8m" + u"中"_qs.toUtf8() + "X\x1b[28mY\x1b[0m\x1b[5;1H");
    const QImage image = view.grab().toImage();
    for (int col = 0; col < 6; ++col)
        QCOMPARE(coloursOfCell(image, view, 0, col), QSet<QRgb>{view.paletteColor(4).rgb()});
    const QSet<QRgb> background{QColor(9, 14, 19).rgb()};
    QCOMPARE(coloursOfCell(image, view, 0, 7, 3), background);
    QVERIFY(coloursOfCell(image, view, 0, 10).size() > 1); // revealed again
}

void TerminalViewTests::reverseScreenSwapsOnlyTheDefaultColours()
{
    TerminalView view;
    const QColor background = ThemeBackground;
    const QColor foreground = ThemeForeground;
    QVERIFY(showThemed(view));
    view.feed("\x1b[?5h\x1b[41m  \x1b[0m  \x1b[7m  \x1b[0m\x1b[44m\x1b[K\x1b[0m\r\n\x1b[32mW\x1b[0mW\x1b[5;1H");
    const QImage image = view.grab().toImage();
    QCOMPARE(coloursOfCell(image, view, 0, 0, 2), QSet<QRgb>{view.paletteColor(1).rgb()});
    QCOMPARE(coloursOfCell(image, view, 0, 2, 2), QSet<QRgb>{foreground.rgb()});
    QCOMPARE(coloursOfCell(image, view, 0, 4, 2), QSet<QRgb>{background.rgb()}); // inverse of the swapped defaults
    QCOMPARE(coloursOfCell(image, view, 0, 6, 10), QSet<QRgb>{view.paletteColor(4).rgb()}); // erased in blue
    const QSet<QRgb> green = coloursOfCell(image, view, 1, 0);
    QVERIFY(green.contains(view.paletteColor(2).rgb()) || std::any_of(green.begin(), green.end(), [](QRgb c) { return qGreen(c) > 120 && qRed(c) < 100; }));
    QVERIFY(green.contains(foreground.rgb()));
    const QSet<QRgb> plain = coloursOfCell(image, view, 1, 1);
    QVERIFY(plain.contains(foreground.rgb()));
    QVERIFY(std::any_of(plain.begin(), plain.end(), [](QRgb c) { return qRed(c) < 100; })); // ink in the old background
    // The margin around the grid follows the screen.
    QCOMPARE(image.pixel(0, 0) | 0xff000000u, foreground.rgb());
    view.feed("\x1b[?5l");
    QCOMPARE(coloursOfCell(view.grab().toImage(), view, 0, 2, 2), QSet<QRgb>{background.rgb()});
}

void TerminalViewTests::stripBelowTheLastRowTakesItsColours_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("column");
    QTest::addColumn<QColor>("colour"); // invalid: palette entry 4
    QTest::newRow("default") << QByteArray("text") << 3 << ThemeBackground;
    QTest::newRow("erased in a colour") << QByteArray("\x1b[44m\x1b[2J") << 3 << QColor();
    QTest::newRow("reversed screen") << QByteArray("\x1b[?5h") << 3 << ThemeForeground;
    QTest::newRow("a coloured last row, past its colour") << QByteArray("\x1b[99;1H\x1b[44m  \x1b[0m") << 5 << ThemeBackground;
    QTest::newRow("a coloured last row") << QByteArray("\x1b[99;1H\x1b[44m  \x1b[0m") << 1 << QColor();
}

void TerminalViewTests::stripBelowTheLastRowTakesItsColours()
{
    QFETCH(QByteArray, input);
    QFETCH(int, column);
    QFETCH(QColor, colour);
    TerminalView view;
    QVERIFY(showThemed(view));
    // Half a row left over below the grid.
    const QSizeF cell = view.cellSize();
    view.resize(view.width(), int(4 + 10 * cell.height() + cell.height() / 2));
    QTRY_COMPARE(view.emulator()->rows(), 10);
    view.feed(input);
    const QImage image = view.grab().toImage();
    const int x = int(2 + (column + 0.5) * cell.width());
    const int y = image.height() - 2;
    QVERIFY(y > 2 + 10 * cell.height());
    QCOMPARE(QColor(image.pixel(x, y)), colour.isValid() ? colour : view.paletteColor(4));
}

void TerminalViewTests::stripRightOfTheLastColumnTakesItsRowsColours_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<QColor>("colour"); // invalid: palette entry 4
    QTest::newRow("default") << QByteArray("text") << 0 << ThemeBackground;
    QTest::newRow("erased in a colour") << QByteArray("\x1b[44m\x1b[2J") << 3 << QColor();
    QTest::newRow("reversed screen") << QByteArray("\x1b[?5h") << 3 << ThemeForeground;
    QTest::newRow("a row erased in a colour") << QByteArray("\x1b[3;1H\x1b[44m\x1b[K\x1b[0m") << 2 << QColor();
    QTest::newRow("the row above it") << QByteArray("\x1b[3;1H\x1b[44m\x1b[K\x1b[0m") << 1 << ThemeBackground;
    QTest::newRow("below the last row") << QByteArray("\x1b[44m\x1b[2J") << 10 << QColor();
}

void TerminalViewTests::stripRightOfTheLastColumnTakesItsRowsColours()
{
    QFETCH(QByteArray, input);
    QFETCH(int, row);
    QFETCH(QColor, colour);
    TerminalView view;
    QVERIFY(showThemed(view));
    // Half a column left over right of the grid, and half a row below it.
    const QSizeF cell = view.cellSize();
    const int bar = view.findChild<QScrollBar *>()->sizeHint().width();
    view.resize(int(4 + bar + 20 * cell.width() + cell.width() / 2), int(4 + 10 * cell.height() + cell.height() / 2));
    QTRY_COMPARE(view.emulator()->columns(), 20);
    QTRY_COMPARE(view.emulator()->rows(), 10);
    view.feed(input);
    const QImage image = view.grab().toImage();
    const int x = int(2 + 20 * cell.width() + cell.width() / 4);
    const int y = int(2 + (row + 0.25) * cell.height());
    QVERIFY(x < view.width() - bar);
    QCOMPARE(QColor(image.pixel(x, y)), colour.isValid() ? colour : view.paletteColor(4));
}

void TerminalViewTests::faintTextIsDimmer()
{
    TerminalView view;
    QVERIFY(showThemed(view));
    view.feed("\x1b[1;1HW\x1b[2mW\x1b[0m");
    const QImage image = view.grab().toImage();
    auto brightest = [](const QSet<QRgb> &colours) {
        int most = 0;
        for (QRgb c : colours)
            most = std::max(most, qGreen(c));
        return most;
    };
    const int normal = brightest(coloursOfCell(image, view, 0, 0));
    const int faint = brightest(coloursOfCell(image, view, 0, 1));
    QCOMPARE(normal, ThemeForeground.green());
    QVERIFY2(faint < (ThemeForeground.green() + ThemeBackground.green()) / 2 + 8, qPrintable(QString::number(faint)));
    QVERIFY(faint > ThemeBackground.green() + 40);
}

void TerminalViewTests::boxDrawingLinesJoinAcrossCells_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("light") << u"┌─┐\r\n│ │\r\n└─┘"_qs.toUtf8();
    QTest::newRow("line drawing set") << QByteArray("\x1b(0lqk\r\nx x\r\nmqj\x1b(B");
    QTest::newRow("heavy") << u"┏━┓\r\n┃ ┃\r\n┗━┛"_qs.toUtf8();
    QTest::newRow("double") << u"╔═╗\r\n║ ║\r\n╚═╝"_qs.toUtf8();
    QTest::newRow("rounded") << u"╭─╮\r\n│ │\r\n╰─╯"_qs.toUtf8();
}

void TerminalViewTests::boxDrawingLinesJoinAcrossCells()
{
    // Drawn by the view, the lines meet at every cell border whatever the
    // font: each border pixel a line crosses is ink on both sides.
    QFETCH(QByteArray, box);
    TerminalView view;
    const QColor background = ThemeBackground;
    QVERIFY(showThemed(view));
    view.feed(box + "\x1b[8;1H");
    const QImage image = view.grab().toImage();
    const int w = int(view.cellSize().width());
    const int h = int(view.cellSize().height());
    auto ink = [&](int x, int y) { return (image.pixel(2 + x, 2 + y) | 0xff000000u) != background.rgb(); };
    auto rowInk = [&](int x) {
        QList<int> ys;
        for (int y = 0; y < h; ++y)
            if (ink(x, y))
                ys.append(y);
        return ys;
    };
    auto columnInk = [&](int y) {
        QList<int> xs;
        for (int x = 0; x < w; ++x)
            if (ink(x, y))
                xs.append(x);
        return xs;
    };
    // The top edge: the corner's last column and the line's first carry the
    // same rows of ink; so do the line's last and the other corner's first.
    QVERIFY(!rowInk(w - 1).isEmpty());
    QCOMPARE(rowInk(w - 1), rowInk(w));
    QCOMPARE(rowInk(2 * w - 1), rowInk(2 * w));
    // The left edge: the corner's bottom row and the side's top row, and the
    // side's bottom row and the lower corner's top row.
    QVERIFY(!columnInk(h - 1).isEmpty());
    QCOMPARE(columnInk(h - 1), columnInk(h));
    QCOMPARE(columnInk(2 * h - 1), columnInk(2 * h));
    // The corner's own ink stays inside the box: nothing left of the line.
    QVERIFY(rowInk(0).isEmpty());
    QVERIFY(columnInk(0).isEmpty());
}

void TerminalViewTests::shadesAreStipples_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("quarters"); // of the pixels in the foreground
    QTest::newRow("DEC checkerboard") << QByteArray("\x1b(0a") << 2;
    QTest::newRow("medium shade") << u"▒"_qs.toUtf8() << 2;
    QTest::newRow("light shade") << u"░"_qs.toUtf8() << 1;
    QTest::newRow("dark shade") << u"▓"_qs.toUtf8() << 3;
}

void TerminalViewTests::shadesAreStipples()
{
    QFETCH(QByteArray, input);
    QFETCH(int, quarters);
    TerminalView view;
    QVERIFY(showThemed(view));
    view.feed(input + "\x1b[5;1H");
    const QImage image = view.grab().toImage();
    // Every pixel is the foreground or the background, none a blend.
    QCOMPARE(coloursOfCell(image, view, 0, 0), (QSet<QRgb>{ThemeForeground.rgb(), ThemeBackground.rgb()}));
    const int w = int(view.cellSize().width());
    const int h = int(view.cellSize().height());
    int on = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            on += (image.pixel(2 + x, 2 + y) | 0xff000000u) == ThemeForeground.rgb();
    QVERIFY2(std::abs(on * 4 - quarters * w * h) <= 2 * (w + h), qPrintable(u"%1 of %2"_qs.arg(on).arg(w * h)));
}

void TerminalViewTests::wideFallbackGlyphStaysInItsCell()
{
    // U+2460 takes one cell but comes from a CJK fallback font far wider
    // than the cell: it is scaled into the cell, not cut, and does not
    // spill into its neighbours.
    TerminalView view;
    const QColor background = ThemeBackground;
    QVERIFY(showThemed(view));
    view.feed(u" \u2460 "_qs.toUtf8() + "\x1b[5;1H");
    const QImage image = view.grab().toImage();
    const QSet<QRgb> blank{background.rgb()};
    QCOMPARE(coloursOfCell(image, view, 0, 0), blank);
    QCOMPARE(coloursOfCell(image, view, 0, 2), blank);
    const int w = int(view.cellSize().width());
    const QRect ink = inkOfCell(image, view, 1, background);
    QVERIFY2(!ink.isEmpty(), "the glyph is drawn");
    // The circle's two sides are both there, so it was not clipped.
    QVERIFY2(ink.left() <= 1 && ink.right() >= w - 2,
             qPrintable(u"ink from %1 to %2 of %3"_qs.arg(ink.left()).arg(ink.right()).arg(w)));
}

// A CJK terminal font draws these shapes as wide as two cells although
// they take one: at their own size, centred on the cell and clipped to it,
// they stay what they are instead of shrinking to dots.
void TerminalViewTests::wideGlyphOfTheFontKeepsItsSize_data()
{
    QTest::addColumn<QString>("character");
    QTest::newRow("black diamond") << u"\u25c6"_qs;
    QTest::newRow("white diamond") << u"\u25c7"_qs;
    QTest::newRow("white triangle") << u"\u25b3"_qs;
    QTest::newRow("cent sign") << u"\u00a2"_qs;
}

void TerminalViewTests::wideGlyphOfTheFontKeepsItsSize()
{
    QFETCH(QString, character);
    QFont font(u"Noto Sans Mono CJK SC"_qs);
    font.setPointSize(14);
    QVERIFY2(QFontInfo(font).family() == font.family(), "the CJK monospace font is installed");
    TerminalView view;
    view.setFont(font);
    QVERIFY(showThemed(view));
    // The same shape from the font without the terminal around it: its
    // ink's height, which a glyph scaled into the cell would not reach.
    const QRectF own = QFontMetricsF(font).tightBoundingRect(character);
    view.feed(u" %1 "_qs.arg(character).toUtf8() + "\x1b[5;1H");
    const QImage image = view.grab().toImage();
    const QSet<QRgb> blank{ThemeBackground.rgb()};
    QCOMPARE(coloursOfCell(image, view, 0, 0), blank);
    QCOMPARE(coloursOfCell(image, view, 0, 2), blank);
    const int w = int(view.cellSize().width());
    const QRect ink = inkOfCell(image, view, 1, ThemeBackground);
    QVERIFY2(!ink.isEmpty(), "the glyph is drawn");
    QVERIFY2(ink.height() >= int(own.height() * 0.9),
             qPrintable(u"ink %1 rows high, the font's %2"_qs.arg(ink.height()).arg(own.height())));
    // Wider than the cell, so it fills it from side to side.
    QVERIFY2(ink.left() <= 1 && ink.right() >= w - 2,
             qPrintable(u"ink from %1 to %2 of %3"_qs.arg(ink.left()).arg(ink.right()).arg(w)));
}

void TerminalViewTests::viewsWithOneFontShareTheirGlyphs()
{
    using TermKitDetail::TerminalGlyphCache;
    const QByteArray text = u"共享字形缓存的第二个标签页"_qs.toUtf8();
    auto first = std::make_unique<TerminalView>();
    QVERIFY(show(*first));
    first->feed(text);
    first->grab();
    const auto cache = TerminalGlyphCache::forFont(first->font());
    const std::size_t masks = cache->size();
    QVERIFY(masks >= 13);
    TerminalView second;
    QVERIFY(show(second));
    second.feed(text);
    second.grab();
    QCOMPARE(cache->size(), masks); // nothing rasterised again
    QFont other = first->font();
    other.setPointSizeF(other.pointSizeF() * 2);
    QVERIFY(TerminalGlyphCache::forFont(other) != cache);
}

void TerminalViewTests::blinkingTextBlinksWhileTheWindowIsActive()
{
    TerminalView view;
    QVERIFY(showThemed(view));
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.feed("\x1b[5mBLINK\x1b[0m steady\x1b[5;1H");
    const QSet<QRgb> blank{ThemeBackground.rgb()};
    auto shown = [&] { return coloursOfCell(view.grab().toImage(), view, 0, 0) != blank; };
    QVERIFY(shown());
    // Off within about half a second, on again within another.
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 1500);
    QVERIFY(coloursOfCell(view.grab().toImage(), view, 0, 7) != blank); // plain text stays
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 1500);
    // In a window that is not active it stays on.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!view.isActiveWindow());
    // Past two whole blinks, looked at five times a blink.
    for (int i = 0; i < 12; ++i) {
        QTest::qWait(TerminalView::TextBlinkIntervalMs / 5);
        QVERIFY2(shown(), qPrintable(QString::number(i)));
    }
}

void TerminalViewTests::cursorBlinkRepaintsOnlyTheCursorCell()
{
    // A blink wakes the GUI thread for the cursor's cell alone, not for the
    // whole grid (which costs a core's percent while nothing happens).
    struct PaintAreas : QObject {
        QList<QRect> rects;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                rects.append(static_cast<QPaintEvent *>(event)->rect());
            return false;
        }
    } areas;
    TerminalView view;
    view.setCursorStyle(TerminalCursorStyle::BlinkingBlock);
    QVERIFY(show(view));
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
    view.installEventFilter(&areas);
    view.feed("prompt$ ");
    // The text's own repaint first (it covers the first cell); only the
    // repaints after it count.
    const auto textPainted = [&] {
        return std::any_of(areas.rects.cbegin(), areas.rects.cend(),
                           [](const QRect &r) { return r.contains(QPoint(3, 3)); });
    };
    QTRY_VERIFY(textPainted());
    areas.rects.clear();
    QTRY_VERIFY_WITH_TIMEOUT(areas.rects.size() >= 2, 3000);
    const QSizeF cell = view.cellSize();
    const QRect cursor(int(2 + 8 * cell.width()), 2, int(cell.width()), int(cell.height()));
    for (const QRect &r : areas.rects)
        QVERIFY2(cursor.contains(r), qPrintable(u"%1,%2 %3x%4"_qs.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
}

void TerminalViewTests::blockCursorShowsItsCharacterAsTheGridDrawsIt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("attributes");
    QTest::newRow("letter") << QByteArray("W") << QByteArray();
    QTest::newRow("bold") << QByteArray("B") << QByteArray("1;");
    QTest::newRow("italic") << QByteArray("g") << QByteArray("3;");
    QTest::newRow("wide") << u"中"_qs.toUtf8() << QByteArray();
    QTest::newRow("combining accent") << QByteArray("e\xcc\x81") << QByteArray();
    QTest::newRow("accented capital") << u"Ǚ"_qs.toUtf8() << QByteArray();
}

// The character under a focused block cursor is the grid's glyph in the
// screen's colour on the cursor's: the same pixels as that character
// written in those colours.
void TerminalViewTests::blockCursorShowsItsCharacterAsTheGridDrawsIt()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, attributes);
    TerminalView view;
    view.setFont(QFont(u"DejaVu Sans Mono"_qs, 11));
    view.setCursorColor(QColor(200, 120, 40));
    QVERIFY(showThemed(view));
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
    // Row 2, column 1 in the cursor's colours; column 5 plain, under the cursor.
    view.feed("\x1b[2;1H\x1b[" + attributes + "38;2;9;14;19;48;2;200;120;40m" + text + "\x1b[0m\x1b[2;5H\x1b["
              + attributes + "39m" + text + "\x1b[0m\x1b[2;5H");
    QTRY_COMPARE(view.emulator()->cursorColumn(), 4);
    const QImage image = view.grab().toImage();
    const QSizeF c = view.cellSize();
    const int cells = text.startsWith("\xe4") ? 2 : 1;
    const QSize size(int(cells * c.width()), int(c.height()));
    const QImage written = image.copy(QRect(QPoint(2, int(2 + c.height())), size));
    const QImage cursor = image.copy(QRect(QPoint(int(2 + 4 * c.width()), int(2 + c.height())), size));
    QVERIFY(coloursOfCell(image, view, 1, 4, cells).size() > 2); // the character shows
    QCOMPARE(cursor, written);
}

// A hidden view (a tab in the background) gives its frame back; shown
// again, it draws what the child wrote meanwhile, and what it showed.
void TerminalViewTests::hiddenViewDrawsItsScreenAnewWhenShown()
{
    TerminalView view;
    TerminalView fresh;
    for (TerminalView *v : {&view, &fresh}) {
        v->setFont(QFont(u"DejaVu Sans Mono"_qs, 11));
        QVERIFY(showThemed(*v));
    }
    const QByteArray before = "\x1b[44mshown\x1b[0m\r\n\r\n" + u"ǙǕ 中文"_qs.toUtf8();
    const QByteArray meanwhile = "\x1b[2;3Hwhile hidden";
    view.feed(before);
    QVERIFY(!view.grab().toImage().isNull());
    view.hide();
    QTRY_VERIFY(!view.isVisible());
    view.feed(meanwhile);
    QVERIFY(show(view));
    fresh.feed(before + meanwhile);
    QCOMPARE(view.grab().toImage(), fresh.grab().toImage());
}

// A key's echo sends the rows around it to the screen (and the cursor's
// old and new cells), not the pane; what the screen shows is still what a
// view that draws everything at once shows.
void TerminalViewTests::outputRepaintsOnlyTheRowsItChanged_data()
{
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");
    // The rows a change may paint: those it changed and the ones next to
    // them (ink reaching out of a row lies over them), and the cursor's.
    QTest::newRow("an echo") << QByteArray("x") << 2 << 4;
    QTest::newRow("a backspace over it") << QByteArray("xy\b\x1b[K") << 2 << 4;
    QTest::newRow("the cursor moved up") << QByteArray("\x1b[2;5H") << 1 << 3;
    QTest::newRow("a line erased below") << QByteArray("\x1b[6;1H\x1b[2K") << 3 << 6;
    QTest::newRow("accents over the row above") << ("\x1b[5;1H" + u"ǙǕ"_qs.toUtf8()) << 3 << 5;
}

void TerminalViewTests::outputRepaintsOnlyTheRowsItChanged()
{
    QFETCH(QByteArray, then);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    PaintAreas areas;
    TerminalView view;
    TerminalView fresh;
    for (TerminalView *v : {&view, &fresh}) {
        v->setFont(QFont(u"DejaVu Sans Mono"_qs, 11));
        QVERIFY(showThemed(*v));
    }
    const QByteArray before = "one\r\ntwo\r\nthree\r\n$ ";
    view.installEventFilter(&areas);
    view.feed(before);
    const int h = int(view.cellSize().height());
    // The text before is painted first; only the paints after it count.
    QTRY_VERIFY(areas.painted.contains(QPoint(4, 2 + 3 * h + h / 2)));
    areas.painted = QRegion();
    view.feed(then);
    QTRY_VERIFY(!areas.painted.isEmpty());
    const QRect rows(0, 2 + firstRow * h, view.width(), (lastRow - firstRow + 1) * h);
    QVERIFY2(QRegion(rows).united(areas.painted) == QRegion(rows),
             qPrintable(u"painted %1, rows %2 to %3 are %4..%5"_qs.arg(QDebug::toString(areas.painted)).arg(firstRow)
                            .arg(lastRow).arg(rows.top()).arg(rows.bottom())));
    fresh.feed(before + then);
    QCOMPARE(view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32),
             fresh.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// The echo of a key is painted before the view goes back to the event
// loop, so that nothing waits between it and the screen, and only its row
// is sent; other output is painted at the loop's next turn, with whatever
// else is due by then.
void TerminalViewTests::echoOfAKeyIsPaintedAtOnce_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("echoedBefore");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("the echo of a key") << true << false << true;
    QTest::newRow("output with no key before it") << false << false << false;
    QTest::newRow("output after the key's echo") << true << true << false;
}

void TerminalViewTests::echoOfAKeyIsPaintedAtOnce()
{
    QFETCH(bool, key);
    QFETCH(bool, echoedBefore);
    QFETCH(bool, atOnce);
    TerminalView view;
    QVERIFY(showThemed(view));
    QSignalSpy sent(&view, &TerminalView::sendRequested);
    PaintAreas areas;
    view.installEventFilter(&areas);
    view.feed("$ ");
    const QPoint cell(2 + int(view.cellSize().width() * 3.5), 2 + int(view.cellSize().height()) / 2);
    // Past the repaint interval since the prompt was painted: the next
    // output is not held back for the display rate.
    auto settle = [&] {
        QTRY_VERIFY(!areas.painted.isEmpty());
        QTest::qWait(30);
        areas.painted = QRegion();
    };
    settle();
    if (key) {
        QTest::keyClick(&view, Qt::Key_X);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().first().toByteArray(), QByteArray("x"));
    }
    if (echoedBefore) {
        view.feed("x");
        settle();
    }
    view.feed("y");
    QCOMPARE(areas.painted.contains(cell), atOnce);
    // At once, the echo's row alone: not the rows next to it.
    const QRect firstRow(0, 0, view.width(), 2 + int(view.cellSize().height()));
    if (atOnce)
        QVERIFY2(QRegion(firstRow).united(areas.painted) == QRegion(firstRow), qPrintable(QDebug::toString(areas.painted)));
    QTRY_VERIFY(areas.painted.contains(cell));
}

void TerminalViewTests::doubleWidthLineDrawsEachCellTwiceAsWide()
{
    TerminalView view;
    QVERIFY(showThemed(view));
    view.feed("\x1b#6HI\r\nHI\x1b[5;1H");
    const QImage image = view.grab().toImage();
    const int w = int(view.cellSize().width());
    const int h = int(view.cellSize().height());
    // The columns of ink of a row's first cells, from its left edge.
    auto inkColumns = [&](int row, int width) {
        QList<int> xs;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < h; ++y)
                if ((image.pixel(2 + x, 2 + row * h + y) | 0xff000000u) != ThemeBackground.rgb()) {
                    xs.append(x);
                    break;
                }
        return xs;
    };
    const QList<int> normal = inkColumns(1, 6 * w);
    const QList<int> doubled = inkColumns(0, 6 * w);
    QVERIFY(!normal.isEmpty());
    QVERIFY(normal.last() < 2 * w);
    // "I" lands in the third and fourth cell's width, and the ink of both
    // letters spans about twice as far.
    QVERIFY(doubled.last() >= 2 * w && doubled.last() < 4 * w);
    QVERIFY2(doubled.last() - doubled.first() >= 2 * (normal.last() - normal.first()) - 2,
             qPrintable(u"%1..%2 against %3..%4"_qs.arg(doubled.first()).arg(doubled.last()).arg(normal.first()).arg(normal.last())));
    QVERIFY(std::none_of(doubled.begin(), doubled.end(), [&](int x) { return x >= 4 * w; }));
}

// On a grid of odd width the line's last character stands in the grid's
// last column, the left half of it shown.
void TerminalViewTests::doubleWidthLineOnAnOddGridShowsHalfItsLastCharacter()
{
    TerminalView view;
    QVERIFY(showThemed(view));
    const int w = int(view.cellSize().width());
    const int h = int(view.cellSize().height());
    if (view.emulator()->columns() % 2 == 0)
        view.resize(view.width() + w, view.height());
    QTRY_VERIFY(view.emulator()->columns() % 2 == 1);
    const int columns = view.emulator()->columns();
    view.feed("\x1b#6" + QByteArray(columns / 2, ' ') + "M\r\n");
    QTRY_COMPARE(view.emulator()->lineText(0), QString(columns / 2, u' ') + u'M');
    const QImage image = view.grab().toImage();
    bool ink = false;
    for (int x = 2 + (columns - 1) * w; x < 2 + columns * w; ++x)
        for (int y = 2; y < 2 + h; ++y)
            ink |= (image.pixel(x, y) | 0xff000000u) != ThemeBackground.rgb();
    QVERIFY(ink);
}

namespace {

// Capitals with accents above (stacked ones too, precomposed and as marks)
// and below, in Latin, Greek and Cyrillic.
const QStringList AccentedCapitals = [] {
    QStringList list;
    for (const QChar c : u"ÅÉÈÊÎÕÁÓÚŽŠŘŐǺǾẤẦẨẪẬỖỮỸĄÇĢȘŢ"_qs + u"ΆΈΪΫἌἜἬὌὝὬᾎ"_qs + u"ЁЙЇЎЃЌӢӮҖ"_qs)
        list.append(c);
    list << u"A\u0302\u0301"_qs << u"E\u0306\u0303"_qs << u"\u0418\u0306"_qs;
    return list;
}();

// The ink of text drawn freely, far from any edge, at a pixel baseline:
// what a cell must hold.
QImage drawnFreely(const QFont &font, const QString &text, int cellHeight)
{
    QImage image(8 * cellHeight, 4 * cellHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(0, 2 * cellHeight), text);
    return image;
}

} // namespace

// Every installed font the font check accepts, at small and large sizes:
// a capital's accents (and the marks below it) are in its mask, inside the
// cell or beside it for the rows above and below.
void TerminalViewTests::accentedCapitalsAreDrawnWhole_data()
{
    QTest::addColumn<QFont>("font");
    int fonts = 0;
    for (const QString &family : QFontDatabase::families()) {
        const QFont probe(family, 11);
        if (QFontInfo(probe).family() != family || !TerminalFont::hasUniformAdvances(probe))
            continue;
        ++fonts;
        for (const qreal size : {8.0, 10.5, 11.0, 14.0, 20.0}) {
            QFont font(family);
            font.setPointSizeF(size);
            QTest::addRow("%s %g", qPrintable(family), size) << font;
        }
    }
    QVERIFY(fonts > 0);
}

void TerminalViewTests::accentedCapitalsAreDrawnWhole()
{
    using TermKitDetail::TerminalGlyphCache;
    QFETCH(QFont, font);
    const auto cache = TerminalGlyphCache::forFont(font);
    for (const int style : {0, 1}) {
        const QRawFont own = QRawFont::fromFont(cache->font(style));
        for (const QString &text : AccentedCapitals) {
            // A fallback font's glyph may be scaled to fit its cell: only
            // the font's own are compared row for row.
            const QList<uint> points = text.toUcs4();
            if (!std::all_of(points.begin(), points.end(), [&](uint u) { return own.supportsCharacter(u); }))
                continue;
            const TerminalGlyphCache::Mask &mask = cache->mask(points.first(), points.size() > 1 ? text : QString(),
                                                               style, false, TerminalGlyphCache::LineKind::Normal);
            const int baseline = 2 * cache->cellHeight();
            const QImage free = drawnFreely(cache->font(style), text, cache->cellHeight());
            int top = free.height(), bottom = -1;
            for (int y = 0; y < free.height(); ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(free.constScanLine(y));
                if (std::any_of(line, line + free.width(), [](QRgb c) { return qAlpha(c) != 0; })) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            // Rows from the baseline: the mask's ink is all the font's ink.
            QVERIFY(bottom >= 0 && !mask.empty);
            QCOMPARE(mask.outside.size(), std::size_t(mask.width) * (mask.above + mask.below));
            const int first = mask.above ? -mask.above : mask.firstInkRow;
            const int last = mask.below ? cache->cellHeight() + mask.below - 1 : mask.endInkRow - 1;
            QVERIFY2(first - cache->ascent() == top - baseline && last - cache->ascent() == bottom - baseline,
                     qPrintable(u"%1 (style %2): ink rows %3..%4 of a %5-pixel cell with its baseline at %6, "
                                "the font's from %7 to %8"_qs.arg(text).arg(style).arg(first).arg(last)
                                    .arg(cache->cellHeight()).arg(cache->ascent())
                                    .arg(top - baseline + cache->ascent()).arg(bottom - baseline + cache->ascent())));
        }
    }
}

void TerminalViewTests::eachMarkOfACellIsDrawn_data()
{
    accentedCapitalsAreDrawnWhole_data();
}

// A second mark adds its ink to the cell, also where the font cannot place
// it on the first (DejaVu Sans Mono sets U+0301 after a U+0308, past the cell).
void TerminalViewTests::eachMarkOfACellIsDrawn()
{
    using TermKitDetail::TerminalGlyphCache;
    QFETCH(QFont, font);
    const auto cache = TerminalGlyphCache::forFont(font);
    auto ink = [&](const QString &text) {
        const TerminalGlyphCache::Mask &mask = cache->mask(text.toUcs4().first(), text.size() > 1 ? text : QString(), 0,
                                                           false, TerminalGlyphCache::LineKind::Normal);
        return std::accumulate(mask.alpha.begin(), mask.alpha.end(), 0)
            + std::accumulate(mask.outside.begin(), mask.outside.end(), 0);
    };
    const QRawFont own = QRawFont::fromFont(cache->font(0));
    for (const QString base : {u"a"_qs, u"e"_qs, u"o"_qs}) {
        for (const auto &[first, second] : {std::pair{u'\u0308', u'\u0301'}, std::pair{u'\u0301', u'\u0302'},
                                            std::pair{u'\u0323', u'\u0302'}}) {
            if (!own.supportsCharacter(base.at(0)) || !own.supportsCharacter(first) || !own.supportsCharacter(second))
                continue;
            const int alone = ink(base + second) - ink(base);
            QVERIFY2(ink(base + first + second) - ink(base + first) >= alone / 2,
                     qPrintable(u"%1: U+%2 after U+%3"_qs.arg(base).arg(int(second), 4, 16, QChar(u'0'))
                                    .arg(int(first), 4, 16, QChar(u'0'))));
        }
    }
}

// In the view, each capital shows as many rows of ink as the font draws
// for it, its accents over the row above: a cut one loses the top of its
// accent (É reads as Ė, Ǻ as Å).
void TerminalViewTests::accentsAboveCapitalsShowInTheView()
{
    TerminalView view;
    QFont font(u"DejaVu Sans Mono"_qs);
    font.setPointSize(11);
    view.setFont(font);
    QVERIFY(showThemed(view));
    const QString capitals = u"ÅÉÈÊÎÕÁÓÚŽŠŘŐǙǕǛ"_qs;
    view.feed("\x1b[3;1H" + capitals.toUtf8() + "\x1b[6;1H");
    const QImage image = view.grab().toImage();
    const auto cache = TermKitDetail::TerminalGlyphCache::forFont(view.font());
    const int w = int(view.cellSize().width());
    const int h = int(view.cellSize().height());
    const QRawFont own = QRawFont::fromFont(cache->font(0));
    int reachingOut = 0;
    for (qsizetype i = 0; i < capitals.size(); ++i) {
        QVERIFY2(own.supportsCharacter(capitals[i]), qPrintable(capitals.mid(i, 1))); // no fallback glyph scaled to fit
        const QImage free = drawnFreely(cache->font(0), capitals.mid(i, 1), cache->cellHeight());
        int top = free.height(), bottom = -1;
        for (int y = 0; y < free.height(); ++y)
            for (int x = 0; x < w; ++x)
                if (qAlpha(free.pixel(x, y)) >= 2) { // fainter blends into the background
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // The capital's column in rows 2 to 4 (the view's rows 1 to 3).
        int inkTop = -1, inkBottom = -1;
        for (int y = 2 + h; y < 2 + 4 * h; ++y)
            for (int x = 0; x < w; ++x)
                if ((image.pixel(2 + int(i) * w + x, y) | 0xff000000u) != ThemeBackground.rgb()) {
                    inkTop = inkTop < 0 ? y : inkTop;
                    inkBottom = y;
                }
        reachingOut += inkTop < 2 + 2 * h;
        QVERIFY2(inkBottom - inkTop == bottom - top,
                 qPrintable(u"%1: %2 rows of ink, the font draws %3"_qs.arg(capitals[i]).arg(inkBottom - inkTop + 1)
                                .arg(bottom - top + 1)));
    }
    QVERIFY2(reachingOut > 0, "some accent reaches above its cell in a row of the font's line spacing");
}

// Ideographs and Hangul are drawn from the font that drew the first of
// their kind, without laying out text: the same pixels as drawing the text.
void TerminalViewTests::ideographsAreTheGlyphsTextDrawingGives_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("style");
    for (const auto &[family, points] : {std::pair{u"Noto Sans Mono"_qs, 9}, {u"Noto Sans Mono"_qs, 13}, {u"DejaVu Sans Mono"_qs, 11}})
        for (const int style : {0, 1, 2})
            QTest::addRow("%s %d, style %d", qPrintable(family), points, style) << QFont(family, points) << style;
}

void TerminalViewTests::ideographsAreTheGlyphsTextDrawingGives()
{
    using TermKitDetail::TerminalGlyphCache;
    QFETCH(QFont, font);
    QFETCH(int, style);
    const auto cache = TerminalGlyphCache::forFont(font);
    const QString characters = u"中文字體漢語繁简龍鬱㐀㒨豈﨩한국어글자𠀀𪚥"_qs;
    for (const uint c : characters.toUcs4()) {
        const TerminalGlyphCache::Mask &mask = cache->mask(c, {}, style, true, TerminalGlyphCache::LineKind::Normal);
        QImage drawn(mask.width, cache->cellHeight(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            p.setFont(cache->font(style));
            p.setPen(Qt::white);
            p.drawText(QPointF(0, cache->ascent()), QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
        }
        std::vector<quint8> alpha;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                alpha.push_back(quint8(qAlpha(drawn.pixel(x, y))));
        QVERIFY2(!mask.empty && alpha == mask.alpha, qPrintable(u"U+%1"_qs.arg(c, 4, 16, QLatin1Char('0'))));
    }
}

// A row is the font's line spacing, its ascent and descent in whole
// pixels: the pane holds as many rows as other terminals give it, and the
// child is told so.
void TerminalViewTests::rowsAreTheFontsLineSpacing_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::newRow("Noto Sans Mono 13") << u"Noto Sans Mono"_qs << 13;
    QTest::newRow("DejaVu Sans Mono 11") << u"DejaVu Sans Mono"_qs << 11;
}

void TerminalViewTests::rowsAreTheFontsLineSpacing()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    QFont font(family);
    font.setPointSize(points);
    QVERIFY2(QFontInfo(font).family() == family, "scripts/setup installs the font");
    const QRawFont raw = QRawFont::fromFont(font);
    const int spacing = qRound(raw.ascent()) + qRound(raw.descent());
    CapturingView view;
    view.setFont(font);
    view.resize(728, 547);
    QCOMPARE(view.cellSize().height(), qreal(spacing));
    const int rows = (547 - 4) / spacing;
    QVERIFY(view.startProcess(Sh, {u"-c"_qs, u"stty size"_qs}, LocalProcessTerminalView::defaultEnvironment()));
    QTRY_VERIFY_WITH_TIMEOUT(view.received.contains('\n'), 10000);
    QCOMPARE(view.received.split(' ').first().trimmed(), QByteArray::number(rows));
    qInfo("%s: rows of %d px, %d rows in a 728 x 547 pane", QTest::currentDataTag(), spacing, rows);
}

QTEST_MAIN(TerminalViewTests)
#include "TerminalViewTests.moc"
