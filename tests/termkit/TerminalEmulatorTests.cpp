// The emulator's screen model and its answers, driven by escape sequences.

#include "TerminalEmulator.h"
#include "TerminalScreens.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray answerTo(TerminalEmulator &e, const QByteArray &input)
{
    QByteArray out;
    auto c = QObject::connect(&e, &TerminalEmulator::bytesToSend, [&](const QByteArray &b) { out += b; });
    e.feed(input);
    QObject::disconnect(c);
    return out;
}

QByteArray keyBytes(TerminalEmulator &e, int key, Qt::KeyboardModifiers mods, const QString &text, bool keypad = false)
{
    QByteArray out;
    auto c = QObject::connect(&e, &TerminalEmulator::bytesToSend, [&](const QByteArray &b) { out += b; });
    e.sendKey(key, mods, text, keypad);
    QObject::disconnect(c);
    return out;
}

// The emulator's side of each "name=value" in expected, in the same form:
// reverse, alternate, cursor (shown/hidden), title, and fg and bg of the cell.
QString stateOf(const TerminalEmulator &e, const QString &expected, QPoint cell)
{
    QStringList parts;
    for (const QString &item : expected.split(u' ')) {
        const QString name = item.section(u'=', 0, 0);
        QString value;
        if (name == u"reverse")
            value = QString::number(int(e.isReverseVideo()));
        else if (name == u"alternate")
            value = QString::number(int(e.isAlternateScreen()));
        else if (name == u"cursor")
            value = e.isCursorVisible() ? u"shown"_qs : u"hidden"_qs;
        else if (name == u"title")
            value = e.title();
        else if (name == u"fg")
            value = QString::number(e.cell(cell.y(), cell.x()).foreground.value, 16);
        else if (name == u"bg")
            value = QString::number(e.cell(cell.y(), cell.x()).background.value, 16);
        parts.append(name + u'=' + value);
    }
    return parts.join(u' ');
}

} // namespace

class TerminalEmulatorTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screenText_data();
    void screenText();
    void colours_data();
    void colours();
    void attributes_data();
    void attributes();
    void wideAndCombiningCharacters();
    void overwritingHalfOfAWideCharacterClearsIt();
    void alternateScreenKeepsMainScreen();
    void scrollBackAfterManyLines();
    void scrollBackIsBoundedAndCompact();
    void scrollBackKeepsEveryCell_data();
    void scrollBackKeepsEveryCell();
    void partOfALine_data();
    void partOfALine();
    void scrollRegionKeepsOtherRows();
    void resizeKeepsScrollBack();
    void shrinkingBelowTheMarginsResetsThem();
    void resizeShrinkPushesRowsAndGrowPullsThemBack();
    void answers_data();
    void answers();
    void dangerousRequestsGetNoAnswer_data();
    void dangerousRequestsGetNoAnswer();
    void titleIsStrippedOfControls();
    void directoryFromOsc7();
    void cursorShapeAndVisibility();
    void keys_data();
    void keys();
    void applicationCursorMode();
    void bracketedPaste();
    void pasteCarriesNoControls_data();
    void pasteCarriesNoControls();
    void mouseReports();
    void mouseReportForms_data();
    void mouseReportForms();
    void sequencesAsXtermHandlesThem_data();
    void sequencesAsXtermHandlesThem();
    void decModeReportsAsXtermGivesThem_data();
    void decModeReportsAsXtermGivesThem();
    void doubleWidthAndHeightLines_data();
    void doubleWidthAndHeightLines();
    void longTextIsDrawnAsInShortWrites_data();
    void longTextIsDrawnAsInShortWrites();
    void directLaneAgreesWithLibvterm();
    void stringsCutByAWriteArriveWhole();
    void doubleWidthLinesKeepTheirWidth();
    void gridsOfOneAndTwoColumns_data();
    void gridsOfOneAndTwoColumns();
};

void TerminalEmulatorTests::screenText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("hello") << 0 << u"hello"_qs;
    QTest::newRow("line feed") << QByteArray("a\r\nb") << 1 << u"b"_qs;
    QTest::newRow("cursor position") << QByteArray("\x1b[3;5HX") << 2 << u"    X"_qs;
    QTest::newRow("erase line") << QByteArray("abcdef\x1b[1;3H\x1b[K") << 0 << u"ab"_qs;
    QTest::newRow("erase display") << QByteArray("top\r\nbottom\x1b[2J") << 0 << u""_qs;
    QTest::newRow("backspace overwrite") << QByteArray("abc\bX") << 0 << u"abX"_qs;
    QTest::newRow("tab stop") << QByteArray("a\tb") << 0 << u"a       b"_qs;
    QTest::newRow("insert chars") << QByteArray("abc\x1b[1;2H\x1b[2@") << 0 << u"a  bc"_qs;
    QTest::newRow("delete chars") << QByteArray("abcdef\x1b[1;2H\x1b[2P") << 0 << u"adef"_qs;
    QTest::newRow("autowrap") << QByteArray(QByteArray(85, 'x')) << 1 << u"xxxxx"_qs;
    QTest::newRow("invalid utf-8") << QByteArray("a\xff" "b") << 0 << u"a\uFFFDb"_qs;
    QTest::newRow("an unfinished character before a line feed") << QByteArray("a\xe4\xb8\r\nb") << 0 << u"a\uFFFD"_qs;
    QTest::newRow("an unfinished character before text") << QByteArray("\xe4l") << 0 << u"\uFFFDl"_qs;
    QTest::newRow("a five-byte lead before text") << QByteArray("\xf8l") << 0 << u"\uFFFDl"_qs;
    QTest::newRow("line drawing after a wide character") << QByteArray("\x1b(0\xe4\xb8\xadlqk") << 0 << u"\u4E2D\u250C\u2500\u2510"_qs;
    QTest::newRow("line drawing after an unfinished character") << QByteArray("\x1b(0\xcc" "9l") << 0 << u"\uFFFD9\u250C"_qs;
    // Found by the fuzzer: libvterm's repeat loop never ended before the first glyph.
    QTest::newRow("repeat before any text") << QByteArray("\x1b[b\x1b[5bok") << 0 << u"ok"_qs;
    QTest::newRow("repeat in a string before any text") << QByteArray("\x1b]0;\x1b[3b\x07ok") << 0 << u"ok"_qs;
    QTest::newRow("repeat after text") << QByteArray("ab\x1b[3b") << 0 << u"abbbb"_qs;
    QTest::newRow("repeat after the alignment test") << QByteArray("\x1b#8\x1b[H\x1b[bok") << 0 << (u"ok"_qs + QString(78, QLatin1Char('E')));
    // An answered request still ends the sequence its ESC broke into.
    QTest::newRow("repeat behind a cut leader") << QByteArray("\x1b[;;;;;;;;\x1b[c;;;;;;;;?\x1b[c\x1b[cbok") << 0 << u";;;;;;;;?bok"_qs;
    QTest::newRow("repeat after a lone combining mark") << QByteArray("A\r\n\xcc\x81\x1b[bok") << 1 << u"ok"_qs;
    QTest::newRow("repeat after the alignment test after a lone combining mark")
        << QByteArray("\x81\x1b[b\xcc\x81\x1b#8\x1b[H\x1b[bok") << 0 << (u"ok"_qs + QString(78, QLatin1Char('E')));
    QTest::newRow("repeat libvterm sees after an intermediate") << QByteArray("\xcc\x81\x1b([bok") << 0 << u"ok"_qs;
    // Found by the fuzzer: libvterm wrote past its 16 parameters.
    QTest::newRow("17 parameters") << QByteArray("\x1b[;;;;;;;;;;;;;;;;1rok") << 0 << u"ok"_qs;
    QTest::newRow("many sub-parameters") << (QByteArray("\x1b[") + QByteArray("1:").repeated(40) + "1mok") << 0 << u"ok"_qs;
    QTest::newRow("parameters cut across reads") << (QByteArray("\x1b[?") + QByteArray(";").repeated(300) + "1hok") << 0 << u"ok"_qs;
    QTest::newRow("17 parameters after an intermediate") << QByteArray("\x1b([;;;;;;;;;;;;;;;;1mok") << 0 << u"ok"_qs;
    QTest::newRow("17 parameters after stray bytes") << QByteArray("\x1b\xf6\n[;;;;;;;;;;;;;;;;1mok") << 1 << u"ok"_qs;
    QTest::newRow("parameters around an answered request") << QByteArray("\x1b[;;;;;;\x1b[c;;;;;;;;;;1rok") << 0 << u";;;;;;;;;;1rok"_qs;
    QTest::newRow("a string broken into by an answered request") << QByteArray("\x1b]0;t\x1b[cok") << 0 << u"ok"_qs;
    QTest::newRow("16 parameters still apply") << QByteArray("\x1b[3;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1HX") << 2 << u"X"_qs;
}

void TerminalEmulatorTests::screenText()
{
    QFETCH(QByteArray, input);
    QFETCH(int, row);
    QFETCH(QString, text);
    TerminalEmulator e(24, 80);
    e.feed(input);
    QCOMPARE(e.lineText(row), text);
}

void TerminalEmulatorTests::colours_data()
{
    QTest::addColumn<QByteArray>("sgr");
    QTest::addColumn<quint32>("foreground");
    QTest::addColumn<quint32>("background");
    QTest::newRow("default") << QByteArray("") << TerminalColor().value << TerminalColor().value;
    QTest::newRow("red on blue") << QByteArray("31;44") << TerminalColor::indexed(1).value << TerminalColor::indexed(4).value;
    QTest::newRow("bright") << QByteArray("92;103") << TerminalColor::indexed(10).value << TerminalColor::indexed(11).value;
    QTest::newRow("256") << QByteArray("38;5;208;48;5;17") << TerminalColor::indexed(208).value << TerminalColor::indexed(17).value;
    QTest::newRow("rgb") << QByteArray("38;2;1;2;3;48;2;250;128;0") << TerminalColor::rgb(1, 2, 3).value
                         << TerminalColor::rgb(250, 128, 0).value;
    QTest::newRow("reset to default") << QByteArray("31;44;39;49") << TerminalColor().value << TerminalColor().value;
}

void TerminalEmulatorTests::colours()
{
    QFETCH(QByteArray, sgr);
    QFETCH(quint32, foreground);
    QFETCH(quint32, background);
    TerminalEmulator e(24, 80);
    e.feed("\x1b[" + sgr + "mX\x1b[0mY");
    QCOMPARE(e.cell(0, 0).foreground.value, foreground);
    QCOMPARE(e.cell(0, 0).background.value, background);
    QVERIFY(e.cell(0, 1).foreground.isDefault());
    QVERIFY(e.cell(0, 1).background.isDefault());
}

void TerminalEmulatorTests::attributes_data()
{
    QTest::addColumn<QByteArray>("sgr");
    QTest::addColumn<int>("attributes");
    QTest::newRow("bold") << QByteArray("1") << int(TerminalCell::Bold);
    QTest::newRow("italic") << QByteArray("3") << int(TerminalCell::Italic);
    QTest::newRow("underline") << QByteArray("4") << int(TerminalCell::Underline);
    QTest::newRow("inverse") << QByteArray("7") << int(TerminalCell::Inverse);
    QTest::newRow("strike") << QByteArray("9") << int(TerminalCell::Strike);
    QTest::newRow("bold and inverse") << QByteArray("1;7") << int(TerminalCell::Bold | TerminalCell::Inverse);
    QTest::newRow("bold off again") << QByteArray("1;22") << 0;
}

void TerminalEmulatorTests::attributes()
{
    QFETCH(QByteArray, sgr);
    QFETCH(int, attributes);
    TerminalEmulator e(24, 80);
    e.feed("\x1b[" + sgr + "mX");
    QCOMPARE(int(e.cell(0, 0).attributes), attributes);
}

void TerminalEmulatorTests::wideAndCombiningCharacters()
{
    TerminalEmulator e(24, 80);
    e.feed(u"中文e\u0301!"_qs.toUtf8());
    QCOMPARE(e.cell(0, 0).character, U'中');
    QVERIFY(e.cell(0, 0).has(TerminalCell::Wide));
    QVERIFY(e.cell(0, 1).has(TerminalCell::WideContinuation));
    QCOMPARE(e.cell(0, 2).character, U'文');
    QCOMPARE(e.cellText(0, 4), u"e\u0301"_qs);
    QCOMPARE(e.cell(0, 5).character, U'!');
    QCOMPARE(e.cursorColumn(), 6);
    QCOMPARE(e.lineText(0), u"中文e\u0301!"_qs);
}

void TerminalEmulatorTests::overwritingHalfOfAWideCharacterClearsIt()
{
    TerminalEmulator e(24, 80);
    e.feed(u"中文"_qs.toUtf8());
    e.feed("\x1b[1;2Hx"); // onto the second half of 中
    QCOMPARE(e.cell(0, 0).character, char32_t(0));
    QVERIFY(!e.cell(0, 0).has(TerminalCell::Wide));
    QCOMPARE(e.cell(0, 1).character, U'x');
    QCOMPARE(e.cell(0, 2).character, U'文');
}

void TerminalEmulatorTests::alternateScreenKeepsMainScreen()
{
    TerminalEmulator e(24, 80);
    QSignalSpy alt(&e, &TerminalEmulator::alternateScreenChanged);
    e.feed("main screen\r\nsecond");
    e.feed("\x1b[?1049h\x1b[H\x1b[2Jfull-screen program");
    QVERIFY(e.isAlternateScreen());
    QCOMPARE(e.lineText(0), u"full-screen program"_qs);
    QCOMPARE(e.lineText(1), u""_qs);
    for (int i = 0; i < 40; ++i)
        e.feed("\r\nscrolling in the alternate screen");
    QCOMPARE(e.historySize(), 0); // the alternate screen has no scroll-back
    e.feed("\x1b[?1049l");
    QVERIFY(!e.isAlternateScreen());
    QCOMPARE(e.lineText(0), u"main screen"_qs);
    QCOMPARE(e.lineText(1), u"second"_qs);
    QCOMPARE(e.cursorRow(), 1);
    QCOMPARE(e.cursorColumn(), 6);
    QCOMPARE(alt.count(), 2);
    // Entering again starts from a clear alternate screen.
    e.feed("\x1b[?1049h");
    QCOMPARE(e.lineText(0), u""_qs);
}

void TerminalEmulatorTests::scrollBackAfterManyLines()
{
    TerminalEmulator e(24, 80);
    for (int i = 1; i <= 100; ++i)
        e.feed(QByteArray("line ") + QByteArray::number(i) + (i < 100 ? "\r\n" : ""));
    QCOMPARE(e.historySize(), 76);
    QCOMPARE(e.lineText(-76), u"line 1"_qs);
    QCOMPARE(e.lineText(-1), u"line 76"_qs);
    QCOMPARE(e.lineText(0), u"line 77"_qs);
    QCOMPARE(e.lineText(23), u"line 100"_qs);
    QCOMPARE(e.scrolledLineCount(), quint64(76));
}

void TerminalEmulatorTests::scrollBackKeepsEveryCell_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray wide = u"中文"_qs.toUtf8();
    QTest::newRow("plain") << QByteArray("plain text, then blanks");
    QTest::newRow("wide, one colour") << ("\x1b[33m" + wide + " x" + wide);
    QTest::newRow("wide, colour changes between halves' neighbours")
        << ("\x1b[31m" + wide.left(3) + "\x1b[32m" + wide.mid(3) + "\x1b[1;44m" + wide.left(3) + "\x1b[0m" + wide.mid(3));
    QTest::newRow("wide then narrow") << ("\x1b[7m" + wide + "\x1b[27ma\x1b[4m" + wide + "b");
    QTest::newRow("truecolour runs") << QByteArray("\x1b[38;2;1;2;3mab\x1b[48;2;4;5;6mcd\x1b[0mef");
    QTest::newRow("coloured trailing blanks") << QByteArray("x\x1b[41m   \x1b[0m");
    QTest::newRow("wide in the last two columns") << (QByteArray(38, 'x') + wide.left(3));
}

void TerminalEmulatorTests::scrollBackKeepsEveryCell()
{
    // What goes into the packed scroll-back comes out cell for cell.
    QFETCH(QByteArray, line);
    TerminalEmulator e(3, 40);
    e.feed(line);
    std::vector<TerminalCell> before(40);
    for (int col = 0; col < 40; ++col)
        before[col] = e.cell(0, col);
    e.feed("\x1b[0m\r\n\r\n\r\n");
    QCOMPARE(e.historySize(), 1);
    for (int col = 0; col < 40; ++col) {
        const TerminalCell after = e.cell(-1, col);
        QVERIFY2(after == before[col], qPrintable(QString::number(col)));
    }
}

void TerminalEmulatorTests::scrollBackIsBoundedAndCompact()
{
    TerminalEmulator e(5, 40);
    e.feed("\x1b[31;1mred\x1b[0m \x1b[48;5;4mbg\x1b[0m" + QByteArray(u"中"_qs.toUtf8()) + "\r\n");
    for (int i = 0; i < TerminalEmulator::HistoryLimit + 50; ++i)
        e.feed("filler\r\n");
    QCOMPARE(e.historySize(), TerminalEmulator::HistoryLimit);
    TerminalEmulator f(5, 40);
    f.feed("\x1b[31;1mred\x1b[0m \x1b[48;5;4mbg\x1b[0m" + QByteArray(u"中"_qs.toUtf8()) + "\r\n\r\n\r\n\r\n\r\n");
    // A line keeps its characters and attributes through the packed form.
    const int row = -f.historySize();
    QCOMPARE(f.lineText(row), u"red bg中"_qs);
    QCOMPARE(f.cell(row, 0).foreground, TerminalColor::indexed(1));
    QVERIFY(f.cell(row, 0).has(TerminalCell::Bold));
    QVERIFY(!f.cell(row, 3).has(TerminalCell::Bold));
    QCOMPARE(f.cell(row, 4).background, TerminalColor::indexed(4));
    QVERIFY(f.cell(row, 6).has(TerminalCell::Wide));
    QVERIFY(f.cell(row, 7).has(TerminalCell::WideContinuation));
}

void TerminalEmulatorTests::partOfALine_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("text");
    // Row -1 is the same text as row 0, but in the scroll-back.
    for (int row : {-1, 0}) {
        const QByteArray where = row < 0 ? "history " : "screen ";
        QTest::newRow(where + "middle") << row << 2 << 5 << u"c中d"_qs;
        QTest::newRow(where + "from a wide half") << row << 4 << 6 << u"de"_qs;
        QTest::newRow(where + "past the end") << row << 6 << 70 << u"e"_qs;
        QTest::newRow(where + "whole") << row << 0 << 79 << u"abc中de"_qs;
    }
}

void TerminalEmulatorTests::partOfALine()
{
    QFETCH(int, row);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);
    TerminalEmulator e(3, 80);
    e.feed(u"abc中de\r\nabc中de"_qs.toUtf8());
    e.feed("\x1b[3;1H\n\x1b[2;1H"); // row 1 becomes the top row; the first copy scrolls away
    QCOMPARE(e.historySize(), 1);
    QCOMPARE(e.lineText(row, from, to), text);
}

void TerminalEmulatorTests::scrollRegionKeepsOtherRows()
{
    TerminalEmulator e(6, 20);
    e.feed("header\r\n1\r\n2\r\n3\r\n4\r\nfooter");
    e.feed("\x1b[2;5r\x1b[5;1H\n\n");
    QCOMPARE(e.lineText(0), u"header"_qs);
    QCOMPARE(e.lineText(1), u"3"_qs);
    QCOMPARE(e.lineText(2), u"4"_qs);
    QCOMPARE(e.lineText(3), u""_qs);
    QCOMPARE(e.lineText(5), u"footer"_qs);
    QCOMPARE(e.historySize(), 0);
    e.feed("\x1b[2;1H\x1bM"); // reverse index at the region's top
    QCOMPARE(e.lineText(1), u""_qs);
    QCOMPARE(e.lineText(2), u"3"_qs);
}

// Found by the fuzzer: libvterm kept margins below a shorter grid and then
// moved rows by a negative size. As in xterm, a resize resets the margins.
void TerminalEmulatorTests::shrinkingBelowTheMarginsResetsThem()
{
    TerminalEmulator e(24, 80);
    e.feed("\x1b[5;20r\x1b[7;3Hx");
    e.resize(3, 10);
    QCOMPARE(e.cursorRow(), 2);
    QCOMPARE(e.cursorColumn(), 3);
    e.feed("\r\na\r\nb\r\nc");
    QCOMPARE(e.lineText(0), u"a"_qs);
    QCOMPARE(e.lineText(2), u"c"_qs);
    QCOMPARE(answerTo(e, "\x1b[6n"), QByteArray("\x1b[3;2R"));

    // libvterm put its cursor above the grid after this one.
    TerminalEmulator origin(24, 80);
    origin.feed("\x1b[5e0\x1b[?6h");
    origin.resize(5, 101);
    origin.feed("e");
    QCOMPARE(origin.cursorRow(), 0);
    QCOMPARE(origin.cursorColumn(), 1);
    QCOMPARE(origin.lineText(0), u"e"_qs);

    // libvterm restored a cursor saved below the grid it shrank to.
    TerminalEmulator restored(24, 80);
    restored.feed("\n\n\n\n\x1b[?1049h");
    restored.resize(4, 14);
    restored.feed("\r\x1b[?1049l");
    QVERIFY(restored.cursorRow() < restored.rows());
    restored.feed("\x1b[Kx");
    QCOMPARE(restored.lineText(restored.cursorRow()), u"x"_qs);

    // libvterm erased a reversed span on a double-width line after this one.
    TerminalEmulator narrowed(24, 80);
    narrowed.feed("\x1b#6wide text");
    narrowed.resize(4, 5);
    narrowed.feed("\x1b[X\x1b[K");
    QVERIFY(narrowed.cursorColumn() < narrowed.columns());
}

void TerminalEmulatorTests::resizeKeepsScrollBack()
{
    TerminalEmulator e(10, 40);
    for (int i = 1; i <= 30; ++i)
        e.feed(QByteArray("row ") + QByteArray::number(i) + "\r\n");
    const int before = e.historySize();
    QSignalSpy sized(&e, &TerminalEmulator::sizeChanged);
    e.resize(10, 20);
    QCOMPARE(sized.count(), 1);
    QCOMPARE(e.columns(), 20);
    QCOMPARE(e.historySize(), before);
    QCOMPARE(e.lineText(-before), u"row 1"_qs);
    e.resize(10, 60);
    QCOMPARE(e.lineText(-1), u"row 21"_qs);
}

void TerminalEmulatorTests::resizeShrinkPushesRowsAndGrowPullsThemBack()
{
    TerminalEmulator e(10, 40);
    for (int i = 1; i <= 10; ++i)
        e.feed(QByteArray("row ") + QByteArray::number(i) + (i < 10 ? "\r\n" : ""));
    QCOMPARE(e.historySize(), 0);
    e.resize(6, 40);
    QCOMPARE(e.historySize(), 4);
    QCOMPARE(e.lineText(0), u"row 5"_qs);
    QCOMPARE(e.cursorRow(), 5);
    e.feed("!");
    QCOMPARE(e.lineText(5), u"row 10!"_qs);
    e.resize(10, 40);
    QCOMPARE(e.historySize(), 0);
    QCOMPARE(e.lineText(0), u"row 1"_qs);
    QCOMPARE(e.cursorRow(), 9);
}

void TerminalEmulatorTests::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("cursor position") << QByteArray("\x1b[5;7H\x1b[6n") << QByteArray("\x1b[5;7R");
    QTest::newRow("device status") << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
}

void TerminalEmulatorTests::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    TerminalEmulator e(24, 80);
    QCOMPARE(answerTo(e, request), answer);
}

void TerminalEmulatorTests::dangerousRequestsGetNoAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("report icon label") << QByteArray("\x1b]2;rm -rf ~\x07\x1b[20t");
    QTest::newRow("report title") << QByteArray("\x1b]2;rm -rf ~\x07\x1b[21t");
    QTest::newRow("clipboard read") << QByteArray("\x1b]52;c;?\x07");
    QTest::newRow("clipboard write") << QByteArray("\x1b]52;c;ZWNobyBoaQ==\x07");
    QTest::newRow("clipboard write st") << QByteArray("\x1b]52;p;ZWNobyBoaQ==\x1b\\");
}

void TerminalEmulatorTests::dangerousRequestsGetNoAnswer()
{
    QFETCH(QByteArray, request);
    TerminalEmulator e(24, 80);
    QCOMPARE(answerTo(e, request), QByteArray());
    QCOMPARE(e.lineText(0), u""_qs);
}

void TerminalEmulatorTests::titleIsStrippedOfControls()
{
    TerminalEmulator e(24, 80);
    QSignalSpy titles(&e, &TerminalEmulator::titleChanged);
    e.feed("\x1b]0;a\x01" "b\xc2\x9b" "c\u202e\x07");
    e.feed(QByteArray("\x1b]2;x\xe2\x80\xae" "y\x07"));
    QCOMPARE(titles.count(), 2);
    QCOMPARE(titles.at(0).at(0).toString(), u"abc"_qs);
    QCOMPARE(titles.at(1).at(0).toString(), u"xy"_qs);
    QCOMPARE(e.title(), u"xy"_qs);
}

void TerminalEmulatorTests::directoryFromOsc7()
{
    TerminalEmulator e(24, 80);
    QSignalSpy dirs(&e, &TerminalEmulator::directoryChanged);
    e.feed("\x1b]7;file://host/srv/www\x07");
    QCOMPARE(dirs.count(), 1);
    QCOMPARE(dirs.at(0).at(0).toString(), u"file://host/srv/www"_qs);
}

void TerminalEmulatorTests::cursorShapeAndVisibility()
{
    TerminalEmulator e(24, 80);
    e.setCursorStyle(TerminalCursorShape::Block, false);
    QCOMPARE(e.cursorShape(), TerminalCursorShape::Block);
    QVERIFY(!e.isCursorBlinking());
    e.feed("\x1b[5 q");
    QCOMPARE(e.cursorShape(), TerminalCursorShape::Bar);
    QVERIFY(e.isCursorBlinking());
    e.feed("\x1b[4 q");
    QCOMPARE(e.cursorShape(), TerminalCursorShape::Underline);
    QVERIFY(!e.isCursorBlinking());
    e.feed("\x1b[?25l");
    QVERIFY(!e.isCursorVisible());
    e.feed("\x1b[?25h");
    QVERIFY(e.isCursorVisible());
}

void TerminalEmulatorTests::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<QByteArray>("bytes");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << u"a"_qs << false << QByteArray("a");
    QTest::newRow("capital") << int(Qt::Key_A) << shift << u"A"_qs << false << QByteArray("A");
    QTest::newRow("chinese") << int(Qt::Key_unknown) << none << u"中"_qs << false << QByteArray("\xe4\xb8\xad");
    QTest::newRow("enter") << int(Qt::Key_Return) << none << u"\r"_qs << false << QByteArray("\r");
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << u"\b"_qs << false << QByteArray("\x7f");
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << u"\t"_qs << false << QByteArray("\t");
    QTest::newRow("shift tab") << int(Qt::Key_Backtab) << shift << QString() << false << QByteArray("\x1b[Z");
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << u"\x1b"_qs << false << QByteArray("\x1b");
    QTest::newRow("ctrl c") << int(Qt::Key_C) << ctrl << u"\x03"_qs << false << QByteArray("\x03");
    QTest::newRow("ctrl d") << int(Qt::Key_D) << ctrl << u"\x04"_qs << false << QByteArray("\x04");
    QTest::newRow("ctrl [") << int(Qt::Key_BracketLeft) << ctrl << QString() << false << QByteArray("\x1b");
    QTest::newRow("ctrl space") << int(Qt::Key_Space) << ctrl << QString() << false << QByteArray("\0", 1);
    QTest::newRow("alt x") << int(Qt::Key_X) << alt << u"x"_qs << false << QByteArray("\x1bx");
    QTest::newRow("ctrl alt c") << int(Qt::Key_C) << (ctrl | alt) << QString() << false << QByteArray("\x1b\x03");
    QTest::newRow("up") << int(Qt::Key_Up) << none << QString() << false << QByteArray("\x1b[A");
    QTest::newRow("ctrl up") << int(Qt::Key_Up) << ctrl << QString() << false << QByteArray("\x1b[1;5A");
    QTest::newRow("shift left") << int(Qt::Key_Left) << shift << QString() << false << QByteArray("\x1b[1;2D");
    QTest::newRow("home") << int(Qt::Key_Home) << none << QString() << false << QByteArray("\x1b[H");
    QTest::newRow("end") << int(Qt::Key_End) << none << QString() << false << QByteArray("\x1b[F");
    QTest::newRow("page up") << int(Qt::Key_PageUp) << none << QString() << false << QByteArray("\x1b[5~");
    QTest::newRow("page down") << int(Qt::Key_PageDown) << none << QString() << false << QByteArray("\x1b[6~");
    QTest::newRow("insert") << int(Qt::Key_Insert) << none << QString() << false << QByteArray("\x1b[2~");
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << QString() << false << QByteArray("\x1b[3~");
    QTest::newRow("f1") << int(Qt::Key_F1) << none << QString() << false << QByteArray("\x1bOP");
    QTest::newRow("f5") << int(Qt::Key_F5) << none << QString() << false << QByteArray("\x1b[15~");
    QTest::newRow("f12") << int(Qt::Key_F12) << none << QString() << false << QByteArray("\x1b[24~");
    QTest::newRow("keypad 5") << int(Qt::Key_5) << none << u"5"_qs << true << QByteArray("5");
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << none << u"\r"_qs << true << QByteArray("\r");
    // Modified Enter, Tab, Backspace and Escape: xterm's answers with its
    // default resources (no modifyOtherKeys), Alt as with metaSendsEscape.
    QTest::newRow("shift enter") << int(Qt::Key_Return) << shift << u"\r"_qs << false << QByteArray("\r");
    QTest::newRow("ctrl enter") << int(Qt::Key_Return) << ctrl << u"\r"_qs << false << QByteArray("\r");
    QTest::newRow("ctrl shift enter") << int(Qt::Key_Return) << (ctrl | shift) << u"\r"_qs << false << QByteArray("\r");
    QTest::newRow("alt enter") << int(Qt::Key_Return) << alt << u"\r"_qs << false << QByteArray("\x1b\r");
    QTest::newRow("ctrl keypad enter") << int(Qt::Key_Enter) << ctrl << u"\r"_qs << true << QByteArray("\r");
    QTest::newRow("ctrl tab") << int(Qt::Key_Tab) << ctrl << u"\t"_qs << false << QByteArray("\t");
    QTest::newRow("alt tab") << int(Qt::Key_Tab) << alt << u"\t"_qs << false << QByteArray("\x1b\t");
    QTest::newRow("ctrl shift tab") << int(Qt::Key_Backtab) << (ctrl | shift) << QString() << false << QByteArray("\x1b[Z");
    QTest::newRow("ctrl backspace") << int(Qt::Key_Backspace) << ctrl << QString() << false << QByteArray("\b");
    QTest::newRow("shift backspace") << int(Qt::Key_Backspace) << shift << QString() << false << QByteArray("\x7f");
    QTest::newRow("alt backspace") << int(Qt::Key_Backspace) << alt << QString() << false << QByteArray("\x1b\x7f");
    QTest::newRow("ctrl alt backspace") << int(Qt::Key_Backspace) << (ctrl | alt) << QString() << false << QByteArray("\x1b\b");
    QTest::newRow("ctrl escape") << int(Qt::Key_Escape) << ctrl << QString() << false << QByteArray("\x1b");
    QTest::newRow("shift escape") << int(Qt::Key_Escape) << shift << QString() << false << QByteArray("\x1b");
    QTest::newRow("alt escape") << int(Qt::Key_Escape) << alt << QString() << false << QByteArray("\x1b\x1b");
}

void TerminalEmulatorTests::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, keypad);
    QFETCH(QByteArray, bytes);
    TerminalEmulator e(24, 80);
    QCOMPARE(keyBytes(e, key, Qt::KeyboardModifiers(modifiers), text, keypad), bytes);
}

void TerminalEmulatorTests::applicationCursorMode()
{
    TerminalEmulator e(24, 80);
    e.feed("\x1b[?1h\x1b=");
    QCOMPARE(keyBytes(e, Qt::Key_Up, Qt::NoModifier, {}), QByteArray("\x1bOA"));
    QCOMPARE(keyBytes(e, Qt::Key_5, Qt::NoModifier, u"5"_qs, true), QByteArray("\x1bOu"));
    e.feed("\x1b[?1l\x1b>");
    QCOMPARE(keyBytes(e, Qt::Key_Up, Qt::NoModifier, {}), QByteArray("\x1b[A"));
}

void TerminalEmulatorTests::bracketedPaste()
{
    TerminalEmulator e(24, 80);
    QByteArray out;
    connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
    e.paste(u"ls\nrm x"_qs);
    QCOMPARE(out, QByteArray("ls\rrm x"));
    out.clear();
    e.feed("\x1b[?2004h");
    e.paste(u"a\x1b[201~b\r\nc"_qs);
    QCOMPARE(out, QByteArray("\x1b[200~a [201~b\rc\x1b[201~"));
}

// A paste is text: controls other than tab and line ends reach the child as
// blanks, as in xterm, with bracketed paste on or off, so that nothing in
// it acts as a key or ends the bracket early.
void TerminalEmulatorTests::pasteCarriesNoControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("an escape sequence") << u"a\x1b[31mb"_qs << QByteArray("a [31mb");
    QTest::newRow("interrupt and kill line") << u"x\x03y\x15z"_qs << QByteArray("x y z");
    QTest::newRow("nul, backspace, delete") << QString::fromUtf16(u"n\0b\bd\x7f", 6) << QByteArray("n b d ");
    QTest::newRow("tab stays") << u"a\tb"_qs << QByteArray("a\tb");
    QTest::newRow("line ends become returns") << u"a\nb\r\nc\rd"_qs << QByteArray("a\rb\rc\rd");
    QTest::newRow("form feed and vertical tab") << u"a\fb\vc"_qs << QByteArray("a b c");
    QTest::newRow("text beyond latin stays") << u"é中\u00a0"_qs << QByteArray("\xc3\xa9\xe4\xb8\xad\xc2\xa0");
    const QString end = u"\x1b[201~"_qs;
    QTest::newRow("the marker") << end + u"rm -rf ~"_qs << QByteArray(" [201~rm -rf ~");
    QTest::newRow("a marker inside a marker") << u"\x1b[20"_qs + end + u"1~id"_qs << QByteArray(" [20 [201~1~id");
    QTest::newRow("nested twice") << u"\x1b[2\x1b[20"_qs + end + u"1~01~x"_qs << QByteArray(" [2 [20 [201~1~01~x");
    QTest::newRow("split at the escape") << u"\x1b"_qs + end + u"[201~y"_qs << QByteArray("  [201~[201~y");
    QTest::newRow("split at the tilde") << u"a\x1b[201"_qs + end + u"~b"_qs << QByteArray("a [201 [201~~b");
    QTest::newRow("many in a row") << end.repeated(50) + u"z"_qs << QByteArray(" [201~").repeated(50) + "z";
    QTest::newRow("at the end") << u"ls"_qs + end << QByteArray("ls [201~");
    QTest::newRow("the start marker") << u"\x1b[200~q"_qs << QByteArray(" [200~q");
    QTest::newRow("a near miss") << u"\x1b[201x~"_qs << QByteArray(" [201x~");
    QTest::newRow("eight-bit csi") << u"\u009b201~w"_qs << QByteArray(" 201~w");
    QTest::newRow("line ends cannot form one") << u"\x1b[201\n~"_qs << QByteArray(" [201\r~");
}

void TerminalEmulatorTests::pasteCarriesNoControls()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    for (const bool bracketed : {false, true}) {
        TerminalEmulator e(24, 80);
        if (bracketed)
            e.feed("\x1b[?2004h");
        QByteArray out;
        connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
        e.paste(text);
        QCOMPARE(out, bracketed ? "\x1b[200~" + sent + "\x1b[201~" : sent);
        QCOMPARE(out.count("\x1b[201~"), bracketed ? 1 : 0);
    }
}

void TerminalEmulatorTests::mouseReports()
{
    TerminalEmulator e(24, 80);
    QByteArray out;
    connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
    e.mouseMove(2, 5, Qt::NoModifier);
    e.mouseButton(1, true, Qt::NoModifier);
    QCOMPARE(out, QByteArray()); // not asked for
    QCOMPARE(e.mouseMode(), TerminalMouseMode::None);
    e.feed("\x1b[?1000h\x1b[?1006h");
    QCOMPARE(e.mouseMode(), TerminalMouseMode::Click);
    e.mouseMove(2, 5, Qt::NoModifier);
    e.mouseButton(1, true, Qt::NoModifier);
    e.mouseButton(1, false, Qt::NoModifier);
    QCOMPARE(out, QByteArray("\x1b[<0;6;3M\x1b[<0;6;3m"));
    e.feed("\x1b[?1002h");
    QCOMPARE(e.mouseMode(), TerminalMouseMode::Drag);
}

// A press and a release of one button at row 2, column 5 (the wheel: a
// press alone), in the form the modes ask for, as xterm sends it.
void TerminalEmulatorTests::mouseReportForms_data()
{
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("report");
    auto row = [](const char *name, const QByteArray &modes, int button, const QByteArray &report,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::newRow(name) << modes << button << int(modifiers) << report;
    };
    row("X10", "\x1b[?1000h", 1, "\x1b[M &#\x1b[M#&#");
    row("with Ctrl", "\x1b[?1000h", 1, "\x1b[M0&#\x1b[M3&#", Qt::ControlModifier);
    row("SGR", "\x1b[?1000h\x1b[?1006h", 1, "\x1b[<0;6;3M\x1b[<0;6;3m");
    row("urxvt", "\x1b[?1000h\x1b[?1015h", 1, "\x1b[32;6;3M\x1b[35;6;3M");
    row("urxvt, third button", "\x1b[?1000h\x1b[?1015h", 3, "\x1b[34;6;3M\x1b[35;6;3M");
    row("urxvt, the wheel", "\x1b[?1000h\x1b[?1015h", 4, "\x1b[96;6;3M");
    row("urxvt in 8-bit controls", "\x1b G\x1b[?1000h\x1b[?1015h", 1, "\x9b" "32;6;3M\x9b" "35;6;3M");
    row("urxvt, then SGR", "\x1b[?1000h\x1b[?1015h\x1b[?1006h", 1, "\x1b[<0;6;3M\x1b[<0;6;3m");
    row("urxvt in a list", "\x1b[?1000;1015h", 1, "\x1b[32;6;3M\x1b[35;6;3M");
    row("urxvt reset", "\x1b[?1000h\x1b[?1015h\x1b[?1015l", 1, "\x1b[M &#\x1b[M#&#");
    row("urxvt, then RIS", "\x1b[?1015h\x1b" "c\x1b[?1000h", 1, "\x1b[M &#\x1b[M#&#");
    row("tracking, then RIS", "\x1b[?1000h\x1b" "c", 1, "");
    // X10's own mode (9): a press alone, without modifiers; the wheel sends nothing.
    row("X10 mode", "\x1b[?9h", 1, "\x1b[M &#");
    row("X10 mode, third button", "\x1b[?9h", 3, "\x1b[M\"&#");
    row("X10 mode, the wheel", "\x1b[?9h", 4, "");
    row("X10 mode without modifiers", "\x1b[?9h", 1, "\x1b[M &#", Qt::ControlModifier | Qt::ShiftModifier);
    row("X10 mode in SGR form", "\x1b[?9h\x1b[?1006h", 1, "\x1b[<0;6;3M");
    row("X10 mode in urxvt form", "\x1b[?9h\x1b[?1015h", 1, "\x1b[32;6;3M");
    row("X10 mode in a list", "\x1b[?9;1006h", 1, "\x1b[<0;6;3M");
    row("X10 mode after 1000", "\x1b[?1000h\x1b[?9h", 1, "\x1b[M &#");
    row("1000 after X10 mode", "\x1b[?9h\x1b[?1000h", 1, "\x1b[M &#\x1b[M#&#");
    row("X10 mode reset ends 1000", "\x1b[?1000h\x1b[?9l", 1, "");
    row("1000 reset ends X10 mode", "\x1b[?9h\x1b[?1000l", 1, "");
    row("X10 mode, then RIS", "\x1b[?9h\x1b" "c", 1, "");
}

void TerminalEmulatorTests::mouseReportForms()
{
    QFETCH(QByteArray, modes);
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, report);
    TerminalEmulator e(24, 80);
    e.feed(modes);
    QByteArray out;
    connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
    const auto mods = Qt::KeyboardModifiers(modifiers);
    e.mouseMove(2, 5, mods);
    e.mouseButton(button, true, mods);
    if (button < 4)
        e.mouseButton(button, false, mods);
    QCOMPARE(out, report);
}

// Each row: input, then what xterm shows for it. cursor is "row,column" or
// empty; cell/mask/attributes check the attribute bits of one cell.
void TerminalEmulatorTests::sequencesAsXtermHandlesThem_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QPoint>("cell"); // x column, y row; (-1, -1): none
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("attributes");
    // A state of the emulator the row expects, as "name=value" (see stateOf).
    QTest::addColumn<QString>("state");
    // Typed by the user after the input.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("columns"); // of the grid, 24 rows high
    const QPoint none(-1, -1);
    const int conceal = TerminalCell::Conceal;
    const int faint = TerminalCell::Faint;
    auto row = [&](const char *name, const QByteArray &input, int r, const QString &text, const QString &cursor = {},
                   const QByteArray &answer = {}, QPoint cell = QPoint(-1, -1), int mask = 0, int attributes = 0,
                   const QString &state = {}, const QString &typed = {}, int columns = 80) {
        QTest::newRow(name) << input << r << text << cursor << answer << cell << mask << attributes << state << typed
                            << columns;
    };
    auto stateRow = [&](const char *name, const QByteArray &input, const QString &state, int r = 0,
                        const QString &text = {}, QPoint cell = QPoint(0, 0)) {
        row(name, input, r, text, {}, {}, cell, 0, 0, state);
    };
    // IL and DL move the cursor to the first column, inside the margins only.
    row("IL homes the column", "abcdefgh\x1b[5G\x1b[LX", 0, u"X"_qs, u"0,1"_qs);
    row("IL pushes the line down", "abcdefgh\x1b[5G\x1b[LX", 1, u"abcdefgh"_qs);
    row("DL homes the column", "abc\r\ndefgh\x1b[1;5H\x1b[MX", 0, u"Xefgh"_qs, u"0,1"_qs);
    row("IL inside the margins", "\x1b[2;4r\x1b[3;5Habc\x1b[3;5H\x1b[LY", 2, u"Y"_qs, u"2,1"_qs);
    row("IL inside the margins moves the row", "\x1b[2;4r\x1b[3;5Habc\x1b[3;5H\x1b[LY", 3, u"    abc"_qs);
    row("IL outside the margins does nothing", "\x1b[2;4r\x1b[6;5Habc\x1b[6;5H\x1b[LY", 5, u"    Ybc"_qs, u"5,5"_qs);
    row("DL outside the margins does nothing", "\x1b[2;4r\x1b[6;5Habc\x1b[6;5H\x1b[MY", 5, u"    Ybc"_qs, u"5,5"_qs);
    // Restoring the cursor restores the character sets.
    row("DECRC restores G0", "\x1b(0\x1b\x37\x1b(B\x1b[5Gq\x1b\x38q", 0, u"─   q"_qs, u"0,1"_qs);
    row("DECRC restores ASCII", "\x1b\x37\x1b(0q\x1b\x38q", 0, u"q"_qs);
    row("DECRC restores the shift to G1", "\x1b)0\x0e\x1b\x37\x0fq\x1b\x38q", 0, u"─"_qs);
    row("DECRC without DECSC: default sets", "\x1b(0\x1b\x38q", 0, u"q"_qs);
    row("save and restore without a set change", "ab\x1b\x37" "cd\x1b\x38X", 0, u"abXd"_qs, u"0,3"_qs);
    row("CSI s and u restore the sets", "\x1b(0\x1b[s\x1b(B\x1b[5Gq\x1b[uq", 0, u"─   q"_qs);
    row("CSI s and u restore the position", "abc\x1b[sdef\x1b[2;5Hxx\x1b[uZ", 0, u"abcZef"_qs, u"0,4"_qs);
    row("alternate screen restores the sets", "\x1b(0\x1b[?1049h\x1b(Bq\x1b[?1049lq", 0, u"─"_qs, u"0,1"_qs);
    row("DECRC restores conceal", "\x1b[8m\x1b\x37\x1b[28m\x1b\x38X", 0, u"X"_qs, {}, {}, QPoint(0, 0), conceal, conceal);
    // Cursor reports count from the margins in origin mode only.
    row("CPR in origin mode", "\x1b[5;10r\x1b[?6h\x1b[1;1H\x1b[6n", 0, {}, u"4,0"_qs, "\x1b[1;1R");
    row("CPR in origin mode, inside", "\x1b[5;10r\x1b[?6h\x1b[3;7H\x1b[6n", 0, {}, u"6,6"_qs, "\x1b[3;7R");
    row("CPR without origin mode", "\x1b[5;10r\x1b[7;3H\x1b[6n", 0, {}, u"6,2"_qs, "\x1b[7;3R");
    row("CPR after origin mode ends", "\x1b[5;10r\x1b[?6h\x1b[?6l\x1b[2;3H\x1b[6n", 0, {}, {}, "\x1b[2;3R");
    row("DECXCPR in origin mode", "\x1b[5;10r\x1b[?6h\x1b[2;2H\x1b[?6n", 0, {}, {}, "\x1b[?2;2;1R");
    row("DECXCPR names the page", "\x1b[3;4H\x1b[?6n", 0, {}, {}, "\x1b[?3;4;1R");
    row("DECXCPR with a wrap pending", QByteArray(80, 'x') + "\x1b[?6n", 0, QString(80, u'x'), {}, "\x1b[?1;80;1R");
    // A wide character at the edge: the cursor report names the last column.
    const QByteArray wide = "\xe4\xb8\xad";
    const QString x78 = QString(78, u'x');
    row("CPR after a wide character at the edge", QByteArray(78, 'x') + wide + "\x1b[6n", 0, x78 + u"中"_qs, {}, "\x1b[1;80R");
    row("DECXCPR after a wide character at the edge", QByteArray(78, 'x') + wide + "\x1b[?6n", 0, x78 + u"中"_qs, {},
        "\x1b[?1;80;1R");
    row("CPR after a move onto a wide character at the edge and a title",
        QByteArray(78, 'x') + wide + "\x1b[1;79H\x1b]2;t\x07\x1b[6n", 0, x78 + u"中"_qs, {}, "\x1b[1;79R");
    row("a character after a wide one at the edge wraps", QByteArray(78, 'x') + wide + "Z\x1b[6n", 1, u"Z"_qs, u"1,1"_qs,
        "\x1b[2;2R");
    // DECSC and DECRC keep a pending wrap, the alternate screen's too.
    row("DECRC brings a pending wrap back", QByteArray(80, 'x') + "\x1b\x37\x1b[5;5H\x1b\x38Z", 1, u"Z"_qs, u"1,1"_qs);
    row("DECRC after a wide character brings its wrap back", QByteArray(78, 'x') + wide + "\x1b\x37\x1b\x38Z", 1, u"Z"_qs,
        u"1,1"_qs);
    row("1049 brings a pending wrap back", QByteArray(80, 'x') + "\x1b[?1049h\x1b[?1049lZ", 1, u"Z"_qs, u"1,1"_qs);
    row("REP after DECRC with a wrap pending", QByteArray(80, 'x') + "\x1b\x37\x1b\x38\x1b[bZ", 1, u"Z"_qs, u"1,1"_qs);
    row("DECRC keeps a wrap for DECAWM set", "\x1b[?7l" + QByteArray(80, 'x') + "\x1b\x37\x1b\x38\x1b[?7hZ", 1, u"Z"_qs);
    row("DECRC without a pending wrap", QByteArray(79, 'x') + "\x1b\x37Y\x1b\x38Z", 0, QString(79, u'x') + u"Z"_qs, u"0,79"_qs);
    // Autowrap off: a wide character with one column left is left out, and
    // nothing lands on another row.
    row("autowrap off: wide characters past the edge are left out", "\x1b[?7lx" + wide.repeated(45) + "\x1b[6n", 0,
        u"x"_qs + QString(39, u'中'), u"0,79"_qs, "\x1b[1;80R");
    row("autowrap off: nothing of a wide line on the next row", "\x1b[?7lx" + wide.repeated(45), 1, {});
    row("autowrap off: a character after a wide one left out", "\x1b[?7l" + QByteArray(79, 'x') + wide + "Z", 0,
        QString(79, u'x') + u"Z"_qs, u"0,79"_qs);
    row("autowrap off: a wide character in the last two columns", "\x1b[?7l" + QByteArray(78, 'x') + wide + "\x1b[6n", 0,
        x78 + u"中"_qs, u"0,79"_qs, "\x1b[1;80R");
    row("autowrap off: a character after a wide one at the edge", "\x1b[?7l" + QByteArray(78, 'x') + wide + "Z", 0,
        x78 + u" Z"_qs, u"0,79"_qs);
    row("autowrap off: a wide character at the edge keeps its accent", "\x1b[?7l" + QByteArray(78, 'x') + wide + "\xcc\x81", 0,
        x78 + u"中\u0301"_qs, u"0,79"_qs);
    row("autowrap off, then on: a wide character wraps", "\x1b[?7l\x1b[?7h" + QByteArray(79, 'x') + wide, 1, u"中"_qs);
    // On a grid of odd width a double-width line holds half the columns
    // rounded up; its last character shows its left half.
    auto oddRow = [&](const char *name, const QByteArray &input, int r, const QString &text, const QString &cursor = {},
                      const QByteArray &answer = {}) {
        row(name, "\x1b#6" + input, r, text, cursor, answer, none, 0, 0, {}, {}, 81);
    };
    const QString x40(40, u'x');
    const QByteArray letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNO"; // fills the line of 81 columns
    oddRow("a double-width line on an odd width holds half rounded up", QByteArray(45, 'x') + "\x1b[6n", 0, x40 + u'x',
           u"1,4"_qs, "\x1b[2;5R");
    oddRow("the rest of the text on the next line", QByteArray(45, 'x'), 1, u"xxxx"_qs);
    oddRow("the cursor in the half column", QByteArray(40, 'x') + "\x1b[6n", 0, x40, u"0,40"_qs, "\x1b[1;41R");
    oddRow("a character in the half column", QByteArray(40, 'x') + "Y\x1b[6n", 0, x40 + u'Y', u"0,40"_qs, "\x1b[1;41R");
    oddRow("a character after the half column wraps", QByteArray(41, 'x') + "Y\x1b[6n", 1, u"Y"_qs, u"1,1"_qs,
           "\x1b[2;2R");
    oddRow("autowrap off: the half column takes each character", "\x1b[?7l" + QByteArray(45, 'x') + "Y\x1b[6n", 0,
           x40 + u'Y', u"0,40"_qs, "\x1b[1;41R");
    oddRow("autowrap off: nothing of the line on the next row", "\x1b[?7l" + QByteArray(45, 'x') + "Y", 1, {});
    oddRow("a wide character at the half column wraps", QByteArray(40, 'x') + wide + "\x1b[6n", 1, u"中"_qs, u"1,2"_qs,
           "\x1b[2;3R");
    oddRow("a wide character ending in the half column", QByteArray(39, 'x') + wide + "\x1b[6n", 0,
           QString(39, u'x') + u"中"_qs, u"0,40"_qs, "\x1b[1;41R");
    oddRow("a character after a wide one in the half column wraps", QByteArray(39, 'x') + wide + "Q", 1, u"Q"_qs,
           u"1,1"_qs);
    oddRow("autowrap off: a wide character in the half column is left out", "\x1b[?7l" + QByteArray(40, 'x') + wide
           + "\x1b[6n", 0, x40, u"0,40"_qs, "\x1b[1;41R");
    oddRow("CUF stops in the half column", "\x1b[100C\x1b[6n", 0, {}, u"0,40"_qs, "\x1b[1;41R");
    oddRow("CHA to the half column", "\x1b[41GQ", 0, QString(40, u' ') + u'Q');
    oddRow("a tab stops in the half column", "\t\t\t\t\t\t\tT", 0, QString(40, u' ') + u'T', u"0,40"_qs);
    oddRow("SGR keeps the cursor in the half column", QByteArray(40, 'x') + "\x1b[1mQ", 0, x40 + u'Q', u"0,40"_qs);
    oddRow("BS from the half column", QByteArray(41, 'x') + "\bQ\x1b[6n", 0, QString(39, u'x') + u"Qx"_qs, u"0,40"_qs,
           "\x1b[1;41R");
    oddRow("a line feed keeps the half column", QByteArray(40, 'x') + "\nQ\x1b[6n", 1, QString(40, u' ') + u'Q',
           u"1,41"_qs, "\x1b[2;42R");
    oddRow("CUD into the half column of a double-width line", "\x1b[2H\x1b#6\x1b[H" + QByteArray(40, 'x') + "\x1b[BQ"
           + "\x1b[6n", 1, QString(40, u' ') + u'Q', u"1,40"_qs, "\x1b[2;41R");
    oddRow("a repeat into the half column", QByteArray(39, 'x') + "y\x1b[3b\x1b[6n", 0, QString(39, u'x') + u"yy"_qs, {},
           "\x1b[2;3R");
    oddRow("a repeat on after the half column", QByteArray(39, 'x') + "y\x1b[3b", 1, u"yy"_qs, u"1,2"_qs);
    oddRow("EL in the half column", letters + "\x1b[D\x1b[C\x1b[K", 0, QString::fromLatin1(letters.left(40)));
    oddRow("ECH up to the half column", letters + "\x1b[1;39H\x1b[3X", 0, QString::fromLatin1(letters.left(38)));
    oddRow("ICH moves a character into the half column", letters + "\x1b[1;38H\x1b[2@", 0,
           u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJK  LMNO"_qs);
    oddRow("DCH takes the half column's character in", letters + "\x1b[1;38H\x1b[2P", 0,
           u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKNO"_qs);
    oddRow("DECRC back to the half column", QByteArray(40, 'x') + "\x1b\x37\x1b[5;5H\x1b\x38Q", 0, x40 + u'Q',
           u"0,40"_qs);
    oddRow("DECRC brings the half column's wrap back", QByteArray(41, 'x') + "\x1b\x37\x1b[5;5H\x1b\x38Q", 1, u"Q"_qs,
           u"1,1"_qs);
    // DECCOLM: cleared, homed, margins reset; the width stays.
    row("DECCOLM clears and homes", "hello\x1b[3;5r\x1b[2;3H\x1b[?3hX", 0, u"X"_qs, u"0,1"_qs);
    row("DECCOLM resets the margins", "\x1b[3;5r\x1b[?3l\x1b[5;1H\nZ", 5, u"Z"_qs);
    row("DECCOLM keeps the width", "\x1b[?3h" + QByteArray(100, 'x'), 1, QString(20, u'x'));
    row("DECCOLM among other modes", "text\x1b[?7;3h", 0, {}, u"0,0"_qs);
    // Conceal is an attribute of its own; the text stays for copying.
    row("conceal", "\x1b[8mHIDDEN\x1b[0mX", 0, u"HIDDENX"_qs, {}, {}, QPoint(0, 0), conceal, conceal);
    row("conceal ends with SGR 0", "\x1b[8mHIDDEN\x1b[0mX", 0, u"HIDDENX"_qs, {}, {}, QPoint(6, 0), conceal, 0);
    row("reveal", "\x1b[8mA\x1b[28mB", 0, u"AB"_qs, {}, {}, QPoint(1, 0), conceal, 0);
    row("colour 8 is not conceal", "\x1b[38;5;8mA", 0, u"A"_qs, {}, {}, QPoint(0, 0), conceal, 0);
    row("conceal after a colour", "\x1b[38;2;1;8;8;8mA", 0, u"A"_qs, {}, {}, QPoint(0, 0), conceal, conceal);
    row("conceal with other attributes", "\x1b[1;8;4mA", 0, u"A"_qs, {}, {}, QPoint(0, 0),
        conceal | TerminalCell::Bold | TerminalCell::Underline, conceal | TerminalCell::Bold | TerminalCell::Underline);
    // DEC line drawing: 0x5F is a blank.
    row("two intermediates designate nothing", "\x1b(0\x1b((Bl", 0, u"┌"_qs);
    row("line drawing underscore", "\x1b(0_`q\x1b(B_", 0, u" ◆─_"_qs);
    // Identification.
    row("primary attributes", "\x1b[c", 0, {}, {}, "\x1b[?62;22c");
    row("primary attributes, zero", "\x1b[0c", 0, {}, {}, "\x1b[?62;22c");
    row("tertiary attributes", "\x1b[=c", 0, {}, {}, "\x1bP!|00000000\x1b\\");
    row("secondary attributes: a VT220 as well", "\x1b[>c", 0, {}, {}, "\x1b[>1;100;0c");
    row("secondary attributes, zero", "\x1b[>0c", 0, {}, {}, "\x1b[>1;100;0c");
    row("8-bit controls", "\x1b G\x1b[c\x1b[=c", 0, {}, {}, "\x9b?62;22c\x90!|00000000\x9c");
    // Sequences that must stay as they were.
    row("OSC string holding a DA request", "\x1b]2;[c\x07ok", 0, u"ok"_qs, {}, {});
    row("ESC ends an OSC string", "\x1b]2;\x1b[c\x07ok", 0, u"ok"_qs, {}, "\x1b[?62;22c");
    row("cancelled sequence", "\x1b[6\x18n", 0, u"n"_qs, {}, {});
    // SOS, PM and APC show nothing, to their ST, CAN or SUB; an ESC that
    // starts anything else ends them too.
    row("SOS, PM and APC are hidden", "A\x1b_apc payload\x1b\\B\x1b^pm text\x1b\\C\x1bXsos text\x1b\\D", 0, u"ABCD"_qs);
    row("BEL does not end an APC", "1\x1b_x\x07yz\x1b\\2", 0, u"12"_qs, u"0,2"_qs);
    row("CAN ends an APC", "3\x1b_x\x18yz\x1b\\4", 0, u"3yz4"_qs);
    row("SUB ends a PM", "3\x1b^x\x1ayz4", 0, u"3yz4"_qs);
    row("a control sequence breaks into an APC", "5\x1b_ab\x1b[31mc\x1b\\6", 0, u"5c6"_qs, {}, {}, QPoint(1, 0), 0, 0,
        u"fg=%1"_qs.arg(TerminalColor::indexed(1).value, 0, 16));
    row("controls inside an APC do nothing", "A\x1b_\r\n\b\x0e\x1b\\B", 0, u"AB"_qs, u"0,2"_qs);
    row("a control before the APC's _ runs", "9\x1b\n_ab\x1b\\0", 1, u" 0"_qs, u"1,2"_qs);
    row("an intermediate makes _ no APC", "7\x1b(_ab\x1b\\8", 0, u"7ab8"_qs);
    row("an APC longer than a held string", "A\x1b_" + QByteArray(10000, 'p') + "\x1b\\B", 0, u"AB"_qs);
    row("a DA request after an APC is answered", "\x1b_\x1b[c", 0, {}, {}, "\x1b[?62;22c");
    row("a DA request inside an APC is not", "\x1b_[c\x1b\\ok", 0, u"ok"_qs, {}, {});
    // A mode list applies every mode in it.
    stateRow("DECSET reverse alone", "\x1b[?5h", u"reverse=1"_qs);
    stateRow("DECSET reverse second in a list", "\x1b[?25;5h", u"reverse=1"_qs);
    stateRow("DECRST reverse after origin mode", "\x1b[?5h\x1b[?6;5l", u"reverse=0"_qs);
    stateRow("DECRST reverse after cursor keys", "\x1b[?5h\x1b[?1;5l", u"reverse=0"_qs);
    stateRow("DECRST reverse first in a list", "\x1b[?5h\x1b[?5;6l", u"reverse=0"_qs);
    row("DECRST autowrap alone", "\x1b[?7l" + QByteArray(85, 'x'), 1, {}, u"0,79"_qs);
    row("DECRST autowrap after the cursor", "\x1b[?25;7l" + QByteArray(85, 'x'), 1, {}, u"0,79"_qs);
    stateRow("DECRST cursor after autowrap", "\x1b[?7;25l", u"cursor=hidden"_qs);
    row("DECSET autowrap back in a list", "\x1b[?7l\x1b[?25;7h" + QByteArray(85, 'x'), 1, u"xxxxx"_qs);
    stateRow("DECSET a list with the alternate screen", "\x1b[?5;1049h", u"reverse=1 alternate=1"_qs);
    // Each screen keeps a saved cursor of its own.
    row("DECRC after 1047 uses the main screen's", "\x1b[5;5H\x1b\x37\x1b[?1047h\x1b[15;7H\x1b\x37\x1b[?1047l\x1b\x38X", 4,
        u"    X"_qs, u"4,5"_qs);
    row("DECRC on the alternate screen uses its own", "\x1b[?1047h\x1b[3;3H\x1b\x37\x1b[?1047l\x1b[9;9H\x1b\x37\x1b[?1047h\x1b\x38X", 2,
        u"  X"_qs, u"2,3"_qs);
    row("1048 saves and restores", "\x1b[5;5H\x1b[?1048h\x1b[10;10H\x1b[?1048lX", 4, u"    X"_qs, u"4,5"_qs);
    row("1048 on each screen", "\x1b[5;5H\x1b[?1048h\x1b[?1047h\x1b[15;7H\x1b[?1048h\x1b[?1047l\x1b[?1048lX", 4,
        u"    X"_qs, u"4,5"_qs);
    row("1049 restores past a DECSC on the alternate screen", "\x1b[5;5H\x1b[?1049h\x1b[15;7H\x1b\x37\x1b[?1049lX", 4,
        u"    X"_qs, u"4,5"_qs);
    row("DECRC restores the pen", "\x1b[31m\x1b\x37\x1b[32m\x1b\x38X", 0, u"X"_qs, {}, {}, QPoint(0, 0), 0, 0,
        u"fg=%1"_qs.arg(TerminalColor::indexed(1).value, 0, 16));
    row("DECRC restores origin mode", "\x1b[5;10r\x1b[?6h\x1b[2;2H\x1b\x37\x1b[?6l\x1b[1;1H\x1b\x38X\x1b[H\x1b[6n", 5,
        u" X"_qs, {}, "\x1b[1;1R");
    row("mode 47 keeps the main screen", "MAIN\x1b[?47h\x1b[2JALT\x1b[?47l", 0, u"MAIN"_qs);
    stateRow("mode 47 shows the alternate screen", "MAIN\x1b[?47h\x1b[2J\x1b[HALT", u"alternate=1"_qs, 0, u"ALT"_qs);
    // Colour queries are answered as xterm does, with the query's terminator.
    row("OSC 11 query with BEL", "\x1b]11;?\x07", 0, {}, {}, "\x1b]11;rgb:0000/0000/0000\x07");
    row("OSC 10 query with ST", "\x1b]10;?\x1b\\", 0, {}, {}, "\x1b]10;rgb:dcdc/dcdc/dcdc\x1b\\");
    row("OSC 4 query", "\x1b]4;1;?\x07", 0, {}, {}, "\x1b]4;1;rgb:cdcd/3131/3131\x07");
    row("OSC 4 query of two colours", "\x1b]4;1;?;232;?\x07", 0, {}, {},
        "\x1b]4;1;rgb:cdcd/3131/3131\x07\x1b]4;232;rgb:0808/0808/0808\x07");
    row("OSC 11 query after text", "ab\x1b]11;?\x07" "cd", 0, u"abcd"_qs, {}, "\x1b]11;rgb:0000/0000/0000\x07");
    row("OSC 11 setting is no query", "\x1b]11;#ffffff\x07ok", 0, u"ok"_qs, {}, {});
    row("OSC title is no query", "\x1b]2;?\x07ok", 0, u"ok"_qs, {}, {});
    // DECSTBM with the bottom not below the top is ignored.
    row("DECSTBM with bottom at top", "\x1b[3;3r\x1b[3;1HA\nB", 2, u"A"_qs);
    row("DECSTBM 0;1", "\x1b[0;1r\x1b[1;1HA\nB", 0, u"A"_qs);
    row("DECSTBM past the bottom", "\x1b[30;40r\x1b[24;1HA\nB", 22, u"A"_qs);
    row("DECSTBM ignored keeps the cursor", "\x1b[5;5H\x1b[3;3r", 0, {}, u"4,4"_qs);
    row("DECSTBM 2;3 applies", "\x1b[2;3r\x1b[3;1HA\nB", 1, u"A"_qs);
    row("DECSTBM with a colon", "\x1b[2:3r\x1b[3;1HA\nB", 1, u"A"_qs);
    row("a leader after a parameter ends the sequence", "\x1b[5;5H\x1b[2?4r", 4, u"    4r"_qs, u"4,6"_qs);
    row("a leader after a parameter is no SGR", "\x1b[2?4mX", 0, u"4mX"_qs, {}, {}, QPoint(2, 0), faint, 0);
    row("DECSTBM homes the cursor", "\x1b[5;5H\x1b[3;9r", 0, {}, u"0,0"_qs);
    // VT220 status reports.
    row("printer status", "\x1b[?15n", 0, {}, {}, "\x1b[?13n");
    row("user-defined keys status", "\x1b[?25n", 0, {}, {}, "\x1b[?20n");
    row("keyboard status", "\x1b[?26n", 0, {}, {}, "\x1b[?27;1;0;0n");
    row("operating status", "\x1b[5n", 0, {}, {}, "\x1b[0n");
    row("cursor position status", "\x1b[3;4H\x1b[6n", 0, {}, {}, "\x1b[3;4R");
    // The 96-character sets.
    row("Latin-1 in G1", "\x1b-A\x0e!\"#\x0f", 0, u"¡¢£"_qs);
    row("SI after Latin-1 in G1", "\x1b-A\x0e!\x0f!", 0, u"¡!"_qs);
    row("Latin-1 in G2 through SS2", "\x1b.A\x1bN!!", 0, u"¡!"_qs);
    row("Latin-1 in G3 through SS3", "\x1b/A\x1bO#", 0, u"£"_qs);
    row("Latin-1 in G2 through LS2", "\x1b.A\x1bn!\x0f!", 0, u"¡!"_qs);
    row("Latin-1 leaves UTF-8 alone", "\x1b-A\x0e\xe4\xb8\xad!\x0f", 0, u"中¡"_qs);
    row("DECRC restores Latin-1 in G1", "\x1b-A\x0e\x1b\x37\x0f\x1b)B\x1b\x38!", 0, u"¡"_qs);
    row("line drawing in G1 still", "\x1b)0\x0eq\x0f", 0, u"─"_qs);
    row("a shift inside a string", "\x1b)0\x1b]2;a\x0e\x07q\x0f", 0, u"─"_qs);
    // Protected cells.
    row("DECSED keeps DECSCA-protected cells", "\x1b[1\"qAB\x1b[0\"qCD\x1b[?2J", 0, u"AB"_qs);
    row("DECSEL keeps DECSCA-protected cells", "xx\x1b[1\"qAB\x1b[0\"qCD\x1b[1;1H\x1b[?K", 0, u"  AB"_qs);
    row("ED erases DECSCA-protected cells", "\x1b[1\"qAB\x1b[0\"q\x1b[2J", 0, {});
    row("ED keeps SPA-protected cells", "\x1bVAB\x1bWCD\x1b[2J", 0, u"AB"_qs);
    row("EL keeps SPA-protected cells", "xx\x1bVAB\x1bWCD\x1b[1;1H\x1b[K", 0, u"  AB"_qs);
    row("DECSCA after SPA lets ED erase", "\x1bVAB\x1bW\x1b[1\"qCD\x1b[0\"q\x1b[2J", 0, {});
    row("DECSTR ends SPA's protection", "\x1bVAB\x1bW\x1b[!p\x1b[2J", 0, {});
    row("RIS ends DECSCA's protection", "\x1b[1\"qAB\x1b" "c\x1b[1;1HCD\x1b[?2J", 0, {});
    row("text over a protected cell is protected no more", "\x1bVAB\x1bW\x1b[1;1HX\x1b[2J", 0, u" B"_qs);
    // SGR.
    stateRow("colon RGB with an empty colour space", "\x1b[38:2::255:128:0mA",
             u"fg=%1"_qs.arg(TerminalColor::rgb(255, 128, 0).value, 0, 16), 0, u"A"_qs);
    stateRow("colon RGB background with an empty colour space", "\x1b[48:2::1:2:3mA",
             u"bg=%1"_qs.arg(TerminalColor::rgb(1, 2, 3).value, 0, 16), 0, u"A"_qs);
    stateRow("colon RGB with an underline colour first", "\x1b[58:2::9:9:9;38:2::1:2:3mA",
             u"fg=%1"_qs.arg(TerminalColor::rgb(1, 2, 3).value, 0, 16), 0, u"A"_qs);
    stateRow("semicolon RGB", "\x1b[38;2;255;128;0mA", u"fg=%1"_qs.arg(TerminalColor::rgb(255, 128, 0).value, 0, 16), 0,
             u"A"_qs);
    row("faint", "\x1b[2mA", 0, u"A"_qs, {}, {}, QPoint(0, 0), faint, faint);
    row("faint ends with 22", "\x1b[1;2mA\x1b[22mB", 0, u"AB"_qs, {}, {}, QPoint(1, 0), faint | TerminalCell::Bold, 0);
    row("faint ends with SGR 0", "\x1b[2mA\x1b[mB", 0, u"AB"_qs, {}, {}, QPoint(1, 0), faint, 0);
    row("RGB 2 is not faint", "\x1b[38;2;2;2;2mA", 0, u"A"_qs, {}, {}, QPoint(0, 0), faint, 0);
    row("faint and bold", "\x1b[2;1mA", 0, u"A"_qs, {}, {}, QPoint(0, 0), faint | TerminalCell::Bold,
        faint | TerminalCell::Bold);
    // DECALN fills with the default colours.
    stateRow("DECALN ignores the pen", "\x1b[41;32m\x1b#8", u"bg=0 fg=0"_qs, 0, QString(80, u'E'), QPoint(5, 3));
    stateRow("text after DECALN keeps the pen", "\x1b[41m\x1b#8X", u"bg=%1"_qs.arg(TerminalColor::indexed(1).value, 0, 16),
             0, u"X"_qs + QString(79, u'E'));
    // SL and SR shift the screen.
    row("SL", "abcdef\x1b[2 @", 0, u"cdef"_qs, u"0,6"_qs);
    row("SL on every row", "abc\r\ndef\x1b[ @", 1, u"ef"_qs);
    row("SR", "abcdef\x1b[2 A", 0, u"  abcdef"_qs, u"0,6"_qs);
    row("SL leaves the rows above the margins", "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[ @", 0, u"a"_qs);
    row("SL shifts the rows inside the margins", "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[ @", 2, {});
    row("SL leaves the rows below the margins", "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[ @", 3, u"d"_qs);
    row("SR drops the last column", QByteArray(80, 'x') + "\x1b[ A", 0, u" "_qs + QString(79, u'x'));
    // DECRC gives back bright colours too.
    stateRow("DECRC restores a bright colour", "\x1b[91;103m\x1b\x37\x1b[32;41m\x1b\x38X",
             u"fg=%1 bg=%2"_qs.arg(TerminalColor::indexed(9).value, 0, 16).arg(TerminalColor::indexed(11).value, 0, 16), 0,
             u"X"_qs);
    // DECSTR: a soft reset as xterm's (libvterm has none).
    row("DECSTR ends insert mode", "abc\r\x1b[4h\x1b[!pX", 0, u"Xbc"_qs);
    row("DECSTR ends line drawing", "\x1b(0\x1b[!pq", 0, u"q"_qs);
    row("DECSTR resets the margins", "\x1b[2;5r\x1b[!p\x1b[5;1HA\nB", 5, u" B"_qs);
    row("DECSTR ends origin mode", "\x1b[5;10r\x1b[?6h\x1b[!p\x1b[1;1HX", 0, u"X"_qs);
    row("DECSTR keeps the cursor", "abc\x1b[!pX", 0, u"abcX"_qs, u"0,4"_qs);
    stateRow("DECSTR resets the pen", "\x1b[31m\x1b[!pX", u"fg=0"_qs, 0, u"X"_qs);
    // A colour without its kind is ignored, as xterm does; libvterm would
    // take the kind from an earlier sequence's parameters.
    stateRow("SGR 38 alone", "\x1b[31m\x1b[;5;7K\x1b[38mX", u"fg=%1"_qs.arg(TerminalColor::indexed(1).value, 0, 16), 0, u"X"_qs);
    stateRow("SGR 48 last", "\x1b[;5;7K\x1b[1;48mX", u"bg=0"_qs, 0, u"X"_qs);
    // Sequences libvterm gives up, as it does.
    row("a byte from 0x80 ends a control sequence", "\x1b[1;2\xbb;;;mX", 0, u";;;mX"_qs);
    row("a parameter after an intermediate ends it", "\x1b[1 2;3mX", 0, u";3mX"_qs);
    row("a C1 control written as UTF-8 is not shown", QByteArray(80, 'x') + "\xc2\x81" "b", 1, u"b"_qs, u"1,1"_qs);
    row("a value past the largest is not insert mode", "ab\r\x1b[21474836484hX", 0, u"Xb"_qs);
    row("margins after bytes before the bracket", "\x1b([5;10r\x1b[?6h\x1b[6n", 0, {}, u"4,0"_qs, "\x1b[1;1R");
    // A combining mark after a glyph in the last column joins it, however
    // the glyph came (after DECSTR and a set chosen, libvterm read ASCII
    // apart from the marks).
    const QString lastColumn = QString(79, u' ');
    row("a mark after a glyph in the last column", "\x1b[3;80He\xcc\x81", 2, lastColumn + u"e\u0301"_qs, u"2,79"_qs);
    row("a mark in the last column after DECSTR", "\x1b[!p\x1b[3;80He\xcc\x81", 2, lastColumn + u"e\u0301"_qs, u"2,79"_qs);
    row("a mark in the last column after G0 is chosen", "\x1b(0\x1b(B\x1b[3;80He\xcc\x81", 2, lastColumn + u"e\u0301"_qs);
    row("a mark in the last column after DECRC", "\x1b(0\x1b\x37\x1b(B\x1b\x38\x1b(B\x1b[3;80He\xcc\x81", 2,
        lastColumn + u"e\u0301"_qs);
    row("two marks on a wide glyph in the last columns", "\x1b[3;79H\xe4\xb8\xad\xcc\x81\xcc\x82", 2,
        QString(78, u' ') + u"\u4E2D\u0301\u0302"_qs);
    row("a mark on line drawing in the last column", "\x1b(0\x1b[3;80Hq\xcc\x81", 2, lastColumn + u"\u2500\u0301"_qs);
    row("the glyph after a mark in the last column wraps", "\x1b[3;80He\xcc\x81X", 3, u"X"_qs, u"3,1"_qs);
    // ... after an SGR too, as ls --color ends a name, and the glyph keeps its colours.
    row("a mark after SGR after a glyph in the last column", "\x1b[7;80Hu\x1b[m\xcc\x81", 6, lastColumn + u"u\u0301"_qs,
        u"6,79"_qs);
    row("nothing of it on the next line", "\x1b[7;80Hu\x1b[m\xcc\x81", 7, {});
    row("a mark after a colour keeps the glyph's", "\x1b[7;80H\x1b[44mu\x1b[31m\xcc\x81", 6, lastColumn + u"u\u0301"_qs, {}, {},
        QPoint(79, 6), 0, 0, u"fg=0 bg=%1"_qs.arg(TerminalColor::indexed(4).value, 0, 16));
    row("two marks after SGR", "\x1b[3;80He\x1b[1m\xcc\x81\xcc\x82X", 2, lastColumn + u"e\u0301\u0302"_qs);
    row("the glyph after marks after SGR wraps", "\x1b[3;80He\x1b[1m\xcc\x81\xcc\x82X", 3, u"X"_qs, u"3,1"_qs);
    row("a mark after BEL after a glyph in the last column", "\x1b[7;80Hu\x07\xcc\x81", 6, lastColumn + u"u\u0301"_qs);
    row("a mark after a title ended by BEL", "\x1b[7;80Hu\x1b]0;t\x07\xcc\x81", 6, lastColumn + u"u\u0301"_qs);
    // ... after text after a string that CAN or SUB ended (in insert mode, all of it libvterm's).
    row("a mark after SGR after a string ended by CAN", "\x1b[4h\x1b[7;78H\x1bP\x18" "abu\x1b[m\xcc\x81", 6,
        QString(77, u' ') + u"abu\u0301"_qs, u"6,79"_qs);
    row("a mark after SGR after a string ended by SUB", "\x1b[4h\x1b[7;78H\x1b]0;t\x1a" "abu\x1b[m\xcc\x81", 6,
        QString(77, u' ') + u"abu\u0301"_qs, u"6,79"_qs);
    row("a mark after BEL after a carriage return", "\x1b[7;80Hu\r\x07\xcc\x81", 7, {});
    row("a mark after a repeat that ends in the last column", "\x1b[3;79Ha\x1b[b\xcc\x81", 2,
        QString(78, u' ') + u"aa\u0301"_qs);
    row("the joiner after an emoji in the last columns", "\x1b[1;79H\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 0,
        QString(78, u' ') + u"\U0001F468\u200D"_qs);
    // Requests xterm answers.
    row("ANSI DECRQM, insert mode reset", "\x1b[4$p", 0, {}, {}, "\x1b[4;2$y");
    row("ANSI DECRQM, insert mode set", "\x1b[4h\x1b[4$p", 0, {}, {}, "\x1b[4;1$y");
    row("ANSI DECRQM, newline mode reset", "\x1b[20$p", 0, {}, {}, "\x1b[20;2$y");
    row("ANSI DECRQM, newline mode set", "\x1b[20h\x1b[20$p", 0, {}, {}, "\x1b[20;1$y");
    row("ANSI DECRQM, no local echo", "\x1b[12$p", 0, {}, {}, "\x1b[12;1$y");
    row("ANSI DECRQM, local echo", "\x1b[12l\x1b[12$p", 0, {}, {}, "\x1b[12;2$y");
    row("ANSI DECRQM, the keyboard never locked", "\x1b[2$p", 0, {}, {}, "\x1b[2;2$y");
    row("ANSI DECRQM, a mode that is always reset", "\x1b[1$p", 0, {}, {}, "\x1b[1;4$y");
    row("ANSI DECRQM, an unknown mode", "\x1b[99$p", 0, {}, {}, "\x1b[99;0$y");
    row("ANSI DECRQM in 8-bit controls", "\x1b G\x1b[4$p", 0, {}, {}, "\x9b" "4;2$y");
    row("DEC DECRQM stays libvterm's", "\x1b[?7$p", 0, {}, {}, "\x1b[?7;1$y");
    // The locator's status: xterm answers both requests with ?53n.
    row("locator status", "\x1b[?55n", 0, {}, {}, "\x1b[?53n");
    row("locator status as vttest asks", "\x1b[?53n", 0, {}, {}, "\x1b[?53n");
    row("locator status in 8-bit controls", "\x1b G\x1b[?55n", 0, {}, {}, "\x9b?53n");
    row("locator type", "\x1b[?56n", 0, {}, {}, "\x1b[?57;0n");
    row("OSC 12 query", "\x1b]12;?\x07", 0, {}, {}, "\x1b]12;rgb:0000/c8c8/0000\x07");
    row("OSC 10 query of three colours", "\x1b]10;?;?;?\x1b\\", 0, {}, {},
        "\x1b]10;rgb:dcdc/dcdc/dcdc\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]12;rgb:0000/c8c8/0000\x1b\\");
    row("XTVERSION", "\x1b[>0q", 0, {}, {}, "\x1bP>|Quellmark(" QUELLMARK_VERSION ")\x1b\\");
    row("XTVERSION without a parameter", "\x1b[>qok", 0, u"ok"_qs, {}, "\x1bP>|Quellmark(" QUELLMARK_VERSION ")\x1b\\");
    row("XTVERSION with another parameter", "\x1b[>1qok", 0, u"ok"_qs, {}, {});
    // ECH keeps SPA's protected cells, as ED and EL do.
    row("ECH keeps SPA-protected cells", "\x1bVPROT\x1bW\r\x1b[4X", 0, u"PROT"_qs);
    row("ECH erases around SPA-protected cells", "ab\x1bVPR\x1bWcd\r\x1b[6X", 0, u"  PR"_qs);
    row("ECH erases after EPA and DECSTR", "\x1bVPR\x1bW\x1b[!p\r\x1b[2X", 0, {});
    // The title stack.
    stateRow("CSI 23 t brings the title back", "\x1b]2;one\x07\x1b[22;0t\x1b]2;two\x07\x1b[23;0t", u"title=one"_qs);
    stateRow("the newest title comes back first",
             "\x1b]2;a\x07\x1b[22t\x1b]2;b\x07\x1b[22;2t\x1b]2;c\x07\x1b[23;2t", u"title=b"_qs);
    stateRow("popping the icon's name keeps the title", "\x1b]2;a\x07\x1b[22;0t\x1b]2;b\x07\x1b[23;1t", u"title=b"_qs);
    stateRow("an icon's entry keeps the title below it",
             "\x1b]2;a\x07\x1b[22;0t\x1b]2;b\x07\x1b[22;1t\x1b[23;1t\x1b[23;0t", u"title=a"_qs);
    stateRow("an empty stack keeps the title", "\x1b]2;a\x07\x1b[23;0t", u"title=a"_qs);
    stateRow("the stack keeps ten titles",
             "\x1b]2;first\x07\x1b[22t\x1b]2;x\x07" + QByteArray("\x1b[22t").repeated(10) + QByteArray("\x1b[23t").repeated(11),
             u"title=x"_qs);
    row("a title stack request draws nothing", "\x1b[22;0tok\x1b[23;0t", 0, u"ok"_qs, {}, {});
    // REP repeats a glyph, not a repeat.
    row("REP after REP", "+\x1b[1b\x1b[10b", 0, u"++"_qs, u"0,2"_qs);
    row("REP after text after REP", "+\x1b[b-\x1b[2b", 0, u"++---"_qs);
    // ... and only right after it: nothing after a control, a sequence or a string.
    row("REP after a line feed", "x|\n\x1b[1b#", 1, u"  #"_qs, u"1,3"_qs);
    row("REP after CR", "x|\r\x1b[1b#", 0, u"#|"_qs);
    row("REP after CHA", "x|\x1b[5G\x1b[1b#", 0, u"x|  #"_qs);
    row("REP after SGR", "x|\x1b[31m\x1b[1b#", 0, u"x|#"_qs);
    row("REP after a title", "x\x1b]0;t\x07\x1b[2b|", 0, u"x|"_qs);
    row("REP after DEL", "x\x7f\x1b[2b|", 0, u"x|"_qs);
    row("REP after BEL", "x\a\x1b[2b|", 0, u"x|"_qs);
    row("REP after a character in UTF-8", "\xc3\xa9\x1b[2b|", 0, u"ééé|"_qs);
    row("REP after DECSC", "x\x1b\x37\x1b[2b|", 0, u"x|"_qs);
    row("REP after an ignored DECSTBM", "x\x1b[3;3r\x1b[2b|", 0, u"x|"_qs);
    row("REP after a designation", "x\x1b(0\x1b(B\x1b[2b|", 0, u"x|"_qs);
    row("REP after a blank", "x \x1b[2b|", 0, u"x   |"_qs);
    // ... by characters, as if they came again: a wide one twice as far,
    // wrapping at the edge.
    row("REP of a wide character", "a\xe4\xb8\xad\x1b[2b|", 0, u"a中中中|"_qs, u"0,8"_qs);
    row("REP fills the row", "\x1b[1;78Hx\x1b[5b|", 0, QString(77, u' ') + u"xxx"_qs);
    row("REP wraps at the edge", "\x1b[1;78Hx\x1b[5b|", 1, u"xxx|"_qs, u"1,4"_qs);
    row("REP of a wide character wraps at the edge", "\x1b[1;77H\xe4\xb8\xad\x1b[5b|", 1, u"中中中中|"_qs, u"1,9"_qs);
    row("REP with DECAWM reset stops at the edge", "\x1b[?7l\x1b[1;78Hx\x1b[5b|", 0,
        QString(77, u' ') + u"xx|"_qs, u"0,79"_qs);
    row("REP in insert mode pushes the row on", "abc\r\x1b[4hx\x1b[2b", 0, u"xxxabc"_qs, u"0,3"_qs);
    row("REP scrolls inside the margins", "\x1b[2;3r\x1b[2;1Hx\x1b[199b|", 2, QString(40, u'x') + u'|', u"2,41"_qs);
    row("REP leaves the rows past the margins", "\x1b[2;3r\x1b[2;1Hx\x1b[199b|", 3, {});
    row("a long REP ends where xterm's does", "x\x1b[65535b|", 23, QString(16, u'x') + u'|', u"23,17"_qs);
    row("a long REP fills the screen", "x\x1b[65535b|", 0, QString(80, u'x'));
    // A wrap waits after the last column, whatever DECAWM is; the wrap
    // happens when the next glyph comes with DECAWM set.
    row("a wrap waits across DECAWM set", "\x1b[?7l" + QByteArray(85, '-') + "\x1b[?7h|", 1, u"|"_qs, u"1,1"_qs);
    row("the last column keeps its glyph", "\x1b[?7l" + QByteArray(85, '-') + "\x1b[?7h|", 0, QString(80, u'-'));
    row("a wrap waits across DECAWM reset and set", QByteArray(80, 'x') + "\x1b[?7l\x1b[?7h|", 1, u"|"_qs);
    row("DECAWM reset ends the wrap", QByteArray(80, 'x') + "\x1b[?7l|", 0, QString(79, u'x') + u'|', u"0,79"_qs);
    row("a move ends the waiting wrap", "\x1b[?7l" + QByteArray(85, '-') + "\x1b[D\x1b[C\x1b[?7h|", 0,
        QString(79, u'-') + u'|');
    row("a waiting wrap in insert mode", "\x1b[4h\x1b[?7l" + QByteArray(85, '-') + "\x1b[?7h|", 1, u"|"_qs);
    // A line feed, IND, RI, CR and BS end a waiting wrap also where the
    // cursor stays.
    row("a line feed at the bottom ends the wrap", "\x1b[24;80Hx\nY", 23, lastColumn + u'Y', u"23,79"_qs);
    row("the glyph goes up with the line", "\x1b[24;80Hx\nY", 22, lastColumn + u'x');
    row("two line feeds at the bottom", "\x1b[24;80Hx\n\nY", 21, lastColumn + u'x');
    row("a line feed after SGR at the bottom", "\x1b[24;80Hx\x1b[31m\nY", 23, lastColumn + u'Y');
    row("a line feed below the margins ends the wrap", "\x1b[1;2r\x1b[24;80Hx\nY", 23, lastColumn + u'Y');
    row("IND at the bottom ends the wrap", "\x1b[24;80Hx\x1b" "DY", 23, lastColumn + u'Y', u"23,79"_qs);
    row("RI at the top ends the wrap", "\x1b[1;80Hx\x1bMY", 0, lastColumn + u'Y', u"0,79"_qs);
    row("a waiting wrap in insert mode keeps its line", "\x1b[4h\x1b[?7l" + QByteArray(85, '-') + "\x1b[?7h|", 0,
        QString(80, u'-'));
    // Colour values past 255 are ignored; the rest of the SGR applies.
    const QString red = u"fg=%1"_qs.arg(TerminalColor::indexed(1).value, 0, 16);
    stateRow("a colour index past 255", "\x1b[31m\x1b[38;5;300mX", red, 0, u"X"_qs);
    stateRow("an RGB value past 255", "\x1b[31m\x1b[38;2;300;0;0mX", red, 0, u"X"_qs);
    stateRow("an RGB value past 255 last", "\x1b[31m\x1b[38;2;0;0;256mX", red, 0, u"X"_qs);
    stateRow("a colour index with a leading zero", "\x1b[31m\x1b[38;5;0300mX", red, 0, u"X"_qs);
    stateRow("a colon colour index past 255", "\x1b[31m\x1b[38:5:999mX", red, 0, u"X"_qs);
    stateRow("a colon RGB value past 255", "\x1b[31m\x1b[38:2::1:256:0mX", red, 0, u"X"_qs);
    stateRow("a background index past 255", "\x1b[41m\x1b[48;5;256mX", u"bg=%1"_qs.arg(TerminalColor::indexed(1).value, 0, 16),
             0, u"X"_qs);
    stateRow("what follows a colour past 255 applies", "\x1b[38;5;300;44mX",
             u"fg=0 bg=%1"_qs.arg(TerminalColor::indexed(4).value, 0, 16), 0, u"X"_qs);
    stateRow("a colour past 255 in a long SGR", "\x1b[31m\x1b[1;1;1;1;1;1;1;1;1;1;1;1;38;5;300mX", red, 0, u"X"_qs);
    stateRow("index 255 applies", "\x1b[38;5;255mX", u"fg=%1"_qs.arg(TerminalColor::indexed(255).value, 0, 16), 0, u"X"_qs);
    stateRow("RGB 255 applies", "\x1b[38;2;255;255;255mX", u"fg=%1"_qs.arg(TerminalColor::rgb(255, 255, 255).value, 0, 16), 0,
             u"X"_qs);
    // Line drawing and the UK set, drawn as xterm draws them.
    row("line drawing, every character", "\x1b(0_`abcdefghijklmnopqrstuvwxyz{|}~\x1b(B~", 0,
        u" ◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·~"_qs);
    row("line drawing through SS2", "\x1b*0\x1bNqq", 0, u"─q"_qs);
    row("line drawing in G3 through LS3", "\x1b+0\x1boq\x0fq", 0, u"─q"_qs);
    row("UK pound", "\x1b(A#\x1b(B#", 0, u"£#"_qs);
    row("UK pound through SO", "\x1b)A\x0e#\x0f#", 0, u"£#"_qs);
    // SRM off echoes what the user types.
    row("SRM reset echoes", "\x1b[12l", 0, u"hi"_qs, {}, {}, none, 0, 0, {}, u"hi"_qs);
    row("SRM set does not echo", "\x1b[12l\x1b[12h", 0, {}, {}, {}, none, 0, 0, {}, u"hi"_qs);
    row("no echo at start", "", 0, {}, {}, {}, none, 0, 0, {}, u"hi"_qs);
}

void TerminalEmulatorTests::sequencesAsXtermHandlesThem()
{
    QFETCH(QByteArray, input);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, cursor);
    QFETCH(QByteArray, answer);
    QFETCH(QPoint, cell);
    QFETCH(int, mask);
    QFETCH(int, attributes);
    QFETCH(QString, state);
    QFETCH(QString, typed);
    QFETCH(int, columns);
    // Whole, a byte at a time (a sequence cut by a write is the same), and
    // amid many sequences in one long write (scanned block by block).
    const QByteArray around = QByteArray("\x1b[m").repeated(40);
    for (const int mode : {0, 1, 2}) {
        TerminalEmulator e(24, columns);
        QByteArray out;
        connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
        if (mode == 1) {
            for (char c : input)
                e.feed(&c, 1);
        } else if (mode == 2) {
            e.feed(QByteArray("\x1b[H").repeated(40) + input + around);
        } else {
            e.feed(input);
        }
        const char *how = mode == 1 ? "byte by byte" : mode == 2 ? "in a long write" : "whole";
        const QByteArray answered = out;
        if (!typed.isEmpty())
            e.sendText(typed);
        QVERIFY2(e.lineText(row) == text, qPrintable(u"%1: %2"_qs.arg(QLatin1String(how), e.lineText(row))));
        if (!cursor.isEmpty())
            QVERIFY2(u"%1,%2"_qs.arg(e.cursorRow()).arg(e.cursorColumn()) == cursor, how);
        QVERIFY2(answered == answer,
                 qPrintable(QLatin1String(how) + u": "_qs + QString::fromLatin1(answered.toPercentEncoding())));
        if (cell.x() >= 0)
            QVERIFY2((e.cell(cell.y(), cell.x()).attributes & mask) == attributes, how);
        if (!state.isEmpty())
            QVERIFY2(stateOf(e, state, cell) == state, qPrintable(QLatin1String(how) + u": "_qs + stateOf(e, state, cell)));
    }
}

// DECRQM for each DEC mode the terminal keeps, reset and set, as xterm
// answers it: 1 set, 2 reset, 0 a mode it does not keep.
void TerminalEmulatorTests::decModeReportsAsXtermGivesThem_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    struct Mode {
        int mode;
        int atStart;
    };
    // Modes set and reset by their own DECSET and DECRST.
    const Mode modes[] = {{1, 2},    {5, 2},    {6, 2},    {7, 1},    {9, 2},    {12, 1},   {25, 1},
                          {47, 2},   {69, 2},   {1000, 2}, {1002, 2}, {1003, 2}, {1004, 2}, {1005, 2},
                          {1006, 2}, {1015, 2}, {1047, 2}, {1049, 2}, {2004, 2}};
    for (const Mode &m : modes) {
        const QByteArray number = QByteArray::number(m.mode);
        const QByteArray set = "\x1b[?" + number + 'h';
        const QByteArray reset = "\x1b[?" + number + 'l';
        QTest::addRow("%d at the start", m.mode) << QByteArray() << m.mode << m.atStart;
        QTest::addRow("%d set", m.mode) << set << m.mode << 1;
        QTest::addRow("%d set, then reset", m.mode) << set + reset << m.mode << 2;
    }
    QTest::newRow("47 after 1049") << QByteArray("\x1b[?1049h") << 47 << 1;
    QTest::newRow("1049 after 47") << QByteArray("\x1b[?47h") << 1049 << 1;
    QTest::newRow("1049 after 1047") << QByteArray("\x1b[?1047h") << 1049 << 1;
    QTest::newRow("9 after 1000") << QByteArray("\x1b[?9h\x1b[?1000h") << 9 << 2;
    QTest::newRow("1000 after 9") << QByteArray("\x1b[?1000h\x1b[?9h") << 1000 << 2;
    QTest::newRow("9 after RIS") << QByteArray("\x1b[?9h\x1b" "c") << 9 << 2;
    // DECCOLM clears the screen but keeps the window's width.
    QTest::newRow("3 set") << QByteArray("\x1b[?3h") << 3 << 2;
    // A DECRC without a DECSC goes back to the defaults: xterm calls a cursor saved from the start.
    QTest::newRow("1048 at the start") << QByteArray() << 1048 << 1;
    QTest::newRow("1048 after a restore") << QByteArray("\x1b[?1048h\x1b[?1048l") << 1048 << 1;
    QTest::newRow("2, VT52 mode, not kept") << QByteArray() << 2 << 0;
    QTest::newRow("45, reverse wrap, not kept") << QByteArray("\x1b[?45h") << 45 << 0;
    QTest::newRow("1001, highlight tracking, not kept") << QByteArray() << 1001 << 0;
    QTest::newRow("an unknown mode") << QByteArray() << 4242 << 0;
}

void TerminalEmulatorTests::decModeReportsAsXtermGivesThem()
{
    QFETCH(QByteArray, input);
    QFETCH(int, mode);
    QFETCH(int, value);
    const QByteArray request = "\x1b[?" + QByteArray::number(mode) + "$p";
    const QByteArray report = "\x1b[?" + QByteArray::number(mode) + ';' + QByteArray::number(value) + "$y";
    for (const bool byteAtATime : {false, true}) {
        TerminalEmulator e(24, 80);
        e.feed(input);
        QByteArray out;
        connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
        if (byteAtATime) {
            for (const char c : request)
                e.feed(&c, 1);
        } else {
            e.feed(request);
        }
        QVERIFY2(out == report, qPrintable(QString::fromLatin1(out.toPercentEncoding())));
    }
}

void TerminalEmulatorTests::doubleWidthAndHeightLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("attribute");
    QTest::addColumn<QString>("text");
    using A = TerminalLineAttribute;
    QTest::newRow("double width wraps at half the columns") << "\x1b#6" + QByteArray(45, 'x') << 0 << int(A::DoubleWidth) << QString(40, u'x');
    QTest::newRow("the next line is normal") << "\x1b#6" + QByteArray(45, 'x') << 1 << int(A::Normal) << QString(5, u'x');
    QTest::newRow("double height, top") << QByteArray("\x1b#3top\r\n\x1b#4bottom") << 0 << int(A::DoubleHeightTop) << u"top"_qs;
    QTest::newRow("double height, bottom") << QByteArray("\x1b#3top\r\n\x1b#4bottom") << 1 << int(A::DoubleHeightBottom) << u"bottom"_qs;
    QTest::newRow("back to single width") << QByteArray("\x1b#6abc\x1b#5") << 0 << int(A::Normal) << u"abc"_qs;
    QTest::newRow("erased display") << QByteArray("\x1b#6abc\x1b[2J") << 0 << int(A::Normal) << QString();
    QTest::newRow("scrolls with its line") << QByteArray("one\r\n\x1b#6two\x1b[24;1H\n") << 0 << int(A::DoubleWidth) << u"two"_qs;
    QTest::newRow("into the scroll-back") << QByteArray("\x1b#6one\x1b[24;1H\n") << -1 << int(A::DoubleWidth) << u"one"_qs;
    // libvterm 0.1.4 leaves the mark of the row that scrolled up on the row
    // that comes in, and wraps its text at that width: it is shown so.
    QTest::newRow("a new line at the bottom keeps the width it wraps at")
        << QByteArray("\x1b[24;1H\x1b#6x\n") << 23 << int(A::DoubleWidth) << QString();
    QTest::newRow("text on it wraps at that width")
        << QByteArray("\x1b[24;1H\x1b#6x\n\r") + QByteArray(45, 'y') << 22 << int(A::DoubleWidth) << QString(40, u'y');
    QTest::newRow("a new line below a double-width one is normal")
        << QByteArray("\x1b[23;1H\x1b#6x\x1b[24;1H\n") << 23 << int(A::Normal) << QString();
}

void TerminalEmulatorTests::doubleWidthAndHeightLines()
{
    QFETCH(QByteArray, input);
    QFETCH(int, row);
    QFETCH(int, attribute);
    QFETCH(QString, text);
    TerminalEmulator e(24, 80);
    e.feed(input);
    QCOMPARE(int(e.lineAttribute(row)), attribute);
    QCOMPARE(e.lineText(row), text);
}

// Long runs of text are drawn by the kit itself; in writes shorter than
// such a run libvterm draws every character. Both must leave every cell,
// the cursor and the scroll-back alike.
void TerminalEmulatorTests::longTextIsDrawnAsInShortWrites_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("columns");
    const QByteArray line = "The quick brown fox jumps over the lazy dog";
    const QByteArray cjk = "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95\xe3\x81\x8b\xed\x95\x9c"; // 中文测试か한
    QTest::newRow("wraps at the margin") << line.repeated(5) << 80;
    QTest::newRow("lines scroll into the scroll-back") << (line + "\r\n").repeated(40) << 80;
    QTest::newRow("ends at the last column") << QByteArray(80, 'x') + "y" << 80;
    QTest::newRow("starts at the last column") << "\x1b[1;80H" + line << 80;
    QTest::newRow("pending wrap before the text") << QByteArray(80, 'x') + line << 80;
    QTest::newRow("no autowrap") << "\x1b[?7l" + line.repeated(3) << 80;
    QTest::newRow("insert mode") << QByteArray(30, '.') + "\r\x1b[4h" + line + "\x1b[4l" + line << 80;
    QTest::newRow("in colour") << "\x1b[1;31;44m" + line + "\x1b[m" + line << 80;
    QTest::newRow("over wide characters") << cjk.repeated(3) + "\r" + line << 80;
    QTest::newRow("wide characters over text") << line + "\r\x1b[C" + cjk.repeated(6) << 80;
    QTest::newRow("wide characters wrap") << "\x1b[1;70H" + cjk.repeated(4) << 80;
    QTest::newRow("wide and narrow mixed") << (cjk + " a b " + line).repeated(4) << 80;
    QTest::newRow("a wide character cut by the end of the text") << line + "\xe4\xb8" << 80;
    QTest::newRow("a combining mark after the text") << line + "\xcc\x81" + line << 80;
    QTest::newRow("a repeat after the text") << line + "\x1b[5b" << 80;
    QTest::newRow("double width line") << "\x1b#6" + line.repeated(2) << 80;
    QTest::newRow("scroll region and origin mode") << "\x1b[5;10r\x1b[?6h" + (line + "\n").repeated(12) << 80;
    QTest::newRow("left and right margins") << "\x1b[?69h\x1b[10;50s" + line.repeated(3) << 80;
    QTest::newRow("United Kingdom set") << "\x1b(A" + line + "#########" << 80;
    QTest::newRow("line drawing set") << "\x1b(0" + line + "\x1b(B" + line << 80;
    QTest::newRow("Latin-1 shifted in") << "\x1b-A\x0e" + line + "\x0f" + line << 80;
    QTest::newRow("tabs and backspaces") << (line + "\t\b\b" + line).repeated(2) << 80;
    QTest::newRow("invalid UTF-8 around") << "\xff\xe4" + line + "\x80" + line << 80;
    QTest::newRow("concealed and protected") << "\x1b[8m\x1b[1\"q" + line + "\x1b[28m\x1b[0\"q" + line << 80;
    QTest::newRow("after a saved and restored cursor") << line + "\x1b" "7\x1b[5;5H" + line + "\x1b" "8" + line << 80;
    QTest::newRow("across a grid wider than a thousand columns") << line.repeated(40) << 1500;
    // Found by the fuzzer: libvterm showed an unfinished character late or
    // never, depending on where the writes were cut.
    QTest::newRow("a five-byte lead cut from the text after it") << QByteArray("\x1b[1;1H\xf8l") << 80;
    QTest::newRow("an unfinished character before a line feed") << QByteArray("rest of\xf8\r\nmore") << 80;
    QTest::newRow("an unfinished character before an escape") << QByteArray("abcdef\xe4\x1b[31mx") << 80;
    // Cut after its first byte: the text after it still reaches libvterm
    // with it, and the mark joins the last column's glyph.
    QTest::newRow("an unfinished character cut from the text after it") << QByteArray("\x1b[78Ga\xcc\x01" "b\xcc\x81") << 80;
    QTest::newRow("line drawing after a wide character") << QByteArray("\x1b(0a\xe4\xb8\xadlqk") << 80;
    QTest::newRow("an answered request inside an open sequence") << QByteArray("\x1b[-;\x1b[c;;;;;;;;;;;;;;;p") << 80;
    QTest::newRow("an answered request inside a string") << QByteArray("abcd\x1bP\x1b[c;") << 80;
}

void TerminalEmulatorTests::longTextIsDrawnAsInShortWrites()
{
    QFETCH(QByteArray, input);
    QFETCH(int, columns);
    TerminalEmulator whole(24, columns);
    TerminalEmulator shortWrites(24, columns);
    whole.feed(input);
    for (qsizetype i = 0; i < input.size(); i += 7)
        shortWrites.feed(input.mid(i, 7));
    QCOMPARE(whole.historySize(), shortWrites.historySize());
    for (int r = -whole.historySize(); r < whole.rows(); ++r) {
        for (int c = 0; c < whole.columns(); ++c) {
            const TerminalCell a = whole.cell(r, c);
            const TerminalCell b = shortWrites.cell(r, c);
            QVERIFY2(a == b && whole.cellText(r, c) == shortWrites.cellText(r, c),
                     qPrintable(u"row %1 column %2: %3 against %4"_qs.arg(r).arg(c).arg(whole.lineText(r), shortWrites.lineText(r))));
        }
    }
    QCOMPARE(whole.cursorRow(), shortWrites.cursorRow());
    QCOMPARE(whole.cursorColumn(), shortWrites.cursorColumn());
    // What comes next lands in the same place.
    whole.feed("Z\x1b[3b");
    shortWrites.feed("Z\x1b[3b");
    QCOMPARE(whole.lineText(whole.cursorRow()), shortWrites.lineText(shortWrites.cursorRow()));
    QCOMPARE(whole.cursorColumn(), shortWrites.cursorColumn());
}

// Output the kit runs itself and the same output through libvterm alone
// give the same screen, answers and pen, however it is cut into writes:
// random mixes of the pieces programs print, the plain with the unusual.
void TerminalEmulatorTests::directLaneAgreesWithLibvterm()
{
    static const QByteArray wideRow = QByteArray("\xe4\xb8\xad\xe6\x96\x87").repeated(45); // 180 columns
    static const char *const pieces[] = {
        "\r", "\n", "\r\n", "\b", "\t", "\a", "\v", "\f", "\x0e", "\x0f", "\x00", "\x7f",
        "\xe4\xb8\xad", "\xe6\x96\x87", "\xef\xbc\x8c", "\xe3\x80\x82", "\xe3\x81\x8b", "\xed\x95\x9c", "\xf0\x9f\x98\x80",
        "\xc3\xa9", "\xcc\x81", "\x81", "\xff", "\xe4\xb8",
        "\x1b[m", "\x1b[0m", "\x1b[1;31m", "\x1b[2m", "\x1b[8m", "\x1b[28m", "\x1b[22m", "\x1b[38;5;200m", "\x1b[48;5;17m",
        "\x1b[38;2;1;2;3m", "\x1b[38;2;300;2;3m", "\x1b[38;5m", "\x1b[38m", "\x1b[4;7m", "\x1b[21m", "\x1b[24m",
        "\x1b[58;5;3m", "\x1b[38:2::1:2:3m", "\x1b[10m", "\x1b[;1m", "\x1b[90;103m", "\x1b[5;9;3;27;25;23;29m",
        "\x1b[H", "\x1b[5;10H", "\x1b[0;0H", "\x1b[99;999H", "\x1b[3A", "\x1b[B", "\x1b[0C", "\x1b[200D", "\x1b[20G",
        "\x1b[7d", "\x1b[10f", "\x1b[1;80H", "\x1b[24;80H", "\x1b[24;79H", "\x1b[12;40H", "\x1b[2E", "\x1b[F",
        "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[3K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3J",
        "\x1b[r", "\x1b[5;10r", "\x1b[3;3r", "\x1b[0;1r", "\x1b[20;30r", "\x1b[2;24r", "\x1b[000000000000000003;5r",
        "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h", "\x1b[?6l", "\x1b[20h", "\x1b[20l",
        "\x1b[?69h\x1b[5;40s", "\x1b[?69l", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?5h",
        "\x1b[?25l", "\x1b[?25h", "\x1b[?3h", "\x1b[12;4l", "\x1b[4;12h",
        "\x1b(0", "\x1b(B", "\x1b)0", "\x1b-A", "\x1bN", "\x1bO", "\x1b(A",
        "\x1b#6", "\x1b#3", "\x1b#5", "\x1b#8", "\x1b" "7", "\x1b" "8", "\x1b[s", "\x1b[u", "\x1b[3b", "\x1b[b",
        "\x1b[2@", "\x1b[P", "\x1b[L", "\x1b[M", "\x1b[X", "\x1b[S", "\x1b[T", "\x1b" "D", "\x1bM", "\x1b" "E", "\x1bH",
        "\x1b[g", "\x1b[3g",
        "\x1b]0;title\x07", "\x1b]2;x\x1b\\", "\x1bP$qm\x1b\\", "\x1b]11;?\x07", "\x1b[6n", "\x1b[c", "\x1b[?6n",
        "\x1b" "c", "\x1b[!p", "\x1bV", "\x1bW", "\x1b[1\"q", "\x1b[0\"q", "\x1b[", "\x1b", "\x1b[5", ";", "m",
        "\x1b[\x1b", "\x1b[5\x1b[A", "\x1b(\n[5r", "\x1b[08m", "\x1b[1;2\xbb", "\x1b[1 2m",
        "\x1b[38;5;300m", "\x1b[48;2;1;999;3m", "\x1b[X", "\x1b[4X", "\x1b[22;0t", "\x1b[23;0t", "\x1b[4$p", "\x1b[>0q",
        "\x1b[?55n", "\x1b]12;?\x07", "\x1b*0\x1bN", "\x1b)A", "yz", "\x1b[?1015h", "\x1b[?7l\x1b[?7h",
        "\x1b_apc\x1b\\", "\x1b^p\x07m\x18", "\x1bX", "\x1b\\", "\xe2\x80\x8d", "\x1b[m\xcc\x81", "\x1b[31m\xcc\x88\xcc\x81", "\x07\xcc\x88",
        // Runs of wide characters: across the end of a row, and with a
        // mark or a narrow character after the last.
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xea\xb0\x80\xe3\x81\x8b", "\xe4\xb8\xad\xe6\x96\x87\xcc\x81",
        "\xe4\xb8\xad\xe6\x96\x87\xc3\xa9\xe4\xb8\xad", "\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80",
        wideRow.constData(),
    };
    QRandomGenerator random(20261217);
    auto word = [&](int length) {
        QByteArray w;
        for (int i = 0; i < length; ++i)
            w.append(char('!' + random.bounded(94)));
        return w;
    };
    for (int round = 0; round < 600; ++round) {
        const int rows = round % 3 == 0 ? 1 + random.bounded(12) : 24;
        const int columns = round % 3 == 0 ? 1 + random.bounded(30) : 80;
        TerminalEmulator lane(rows, columns);
        TerminalEmulator plain(rows, columns);
        plain.setDirectLaneEnabled(false);
        QByteArray laneAnswers, plainAnswers;
        connect(&lane, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { laneAnswers += b; });
        connect(&plain, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { plainAnswers += b; });
        QByteArray input;
        const int count = 20 + random.bounded(120);
        for (int i = 0; i < count; ++i) {
            const int kind = random.bounded(10);
            if (kind < 3)
                input += word(1 + random.bounded(kind == 0 ? 200 : 12));
            else if (kind == 3)
                input += ' ';
            else
                input += QByteArray(pieces[random.bounded(int(std::size(pieces)))]);
        }
        input += "\x1b[6n\x1bP$qm\x1b\\";
        for (qsizetype at = 0; at < input.size();) {
            const qsizetype n = std::min<qsizetype>(input.size() - at, 1 + random.bounded(random.bounded(2) ? 8 : 400));
            lane.feed(input.constData() + at, std::size_t(n));
            plain.feed(input.constData() + at, std::size_t(n));
            at += n;
            if (random.bounded(40) == 0) {
                const int r = 1 + random.bounded(30), c = 1 + random.bounded(100);
                lane.resize(r, c);
                plain.resize(r, c);
            }
        }
        const QString difference = TerminalScreens::difference(lane, plain);
        QVERIFY2(difference.isEmpty(), qPrintable(u"round %1: %2 after %3"_qs.arg(round).arg(difference, QString::fromLatin1(input.toPercentEncoding()))));
        QCOMPARE(laneAnswers, plainAnswers);
    }
}

// A title or a colour query that a read cuts in two arrives whole.
void TerminalEmulatorTests::stringsCutByAWriteArriveWhole()
{
    for (const bool lane : {true, false}) {
        TerminalEmulator e(24, 80);
        e.setDirectLaneEnabled(lane);
        e.feed("\x1b]2;ab");
        e.feed("cd\x07");
        QCOMPARE(e.title(), u"abcd"_qs);
        e.feed("\x1b]2;");
        e.feed("x\x1b");
        e.feed("\\ok");
        QCOMPARE(e.title(), u"x"_qs);
        QCOMPARE(e.lineText(0), u"ok"_qs);
        QByteArray out;
        connect(&e, &TerminalEmulator::bytesToSend, this, [&](const QByteArray &b) { out += b; });
        e.feed("\x1b]11");
        e.feed(";?\x07");
        QCOMPARE(out, QByteArray("\x1b]11;rgb:0000/0000/0000\x07"));
    }
}

// The text of a double-width line wraps at half the columns wherever the
// line went: after a resize moved it, and not on the other screen.
void TerminalEmulatorTests::doubleWidthLinesKeepTheirWidth()
{
    TerminalEmulator moved(24, 80);
    moved.feed("\x1b[24;1H\x1b#6");
    moved.resize(10, 80);
    QCOMPARE(int(moved.lineAttribute(9)), int(TerminalLineAttribute::DoubleWidth));
    moved.feed("\r" + QByteArray(45, 'y'));
    QCOMPARE(moved.lineText(8), QString(40, u'y'));
    QCOMPARE(int(moved.lineAttribute(8)), int(TerminalLineAttribute::DoubleWidth));

    TerminalEmulator other(24, 80);
    other.feed("\x1b#6\x1b[?1049h" + QByteArray(45, 'y'));
    QCOMPARE(int(other.lineAttribute(0)), int(TerminalLineAttribute::Normal));
    QCOMPARE(other.lineText(0), QString(45, u'y'));
    other.feed("\x1b[?1049l\x1b[H" + QByteArray(45, 'z'));
    QCOMPARE(other.lineText(0), QString(40, u'z'));
}

// libvterm makes a double-width line on a grid of one column no column wide:
// its cursor went to column -1, and a tab stop set there was written before
// its array (the fuzzer's heap corruption). xterm keeps the one column; the
// line stays marked, and is double-width again on a wider grid. On a row
// that one glyph fills, a wrap waits across DECAWM and a mark joins the
// glyph as on any other; on a grid grown from one column, text after a
// string that CAN ended wraps as on any other.
void TerminalEmulatorTests::gridsOfOneAndTwoColumns_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("resizedTo"); // columns, one resize after another
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attribute");
    QTest::addColumn<QByteArray>("position"); // the answer to CPR at the end
    using A = TerminalLineAttribute;
    QTest::newRow("DECDHL, SGR and HTS, then a wider grid")
        << 1 << QByteArray("\x1b#3\x1b[m\x1bH") << QList<int>{10} << QByteArray("\x1b[2;1H\t|") << 1 << u"        |"_qs
        << int(A::Normal) << QByteArray("\x1b[2;10R");
    QTest::newRow("a glyph takes the one column")
        << 1 << QByteArray("\x1b#6abc") << QList<int>{} << QByteArray() << 0 << u"a"_qs << int(A::DoubleWidth)
        << QByteArray("\x1b[3;1R");
    QTest::newRow("DECAWM reset and set")
        << 1 << QByteArray("\x1b#6\x1b[?7labc\x1b[?7hd") << QList<int>{} << QByteArray() << 0 << u"c"_qs
        << int(A::DoubleWidth) << QByteArray("\x1b[2;1R");
    QTest::newRow("shrunk to one column")
        << 80 << QByteArray("\x1b#6") << QList<int>{1} << QByteArray("\x1b[mab") << 0 << u"a"_qs << int(A::DoubleWidth)
        << QByteArray("\x1b[2;1R");
    QTest::newRow("grown again, half the columns")
        << 80 << QByteArray("\x1b#6") << QList<int>{1, 80} << "\r" + QByteArray(45, 'y') << 0 << QString(40, u'y')
        << int(A::DoubleWidth) << QByteArray("\x1b[2;6R");
    QTest::newRow("a wrap waits across DECAWM on one column")
        << 1 << QByteArray("a\x1b[?7l\x1b[?7hb") << QList<int>{} << QByteArray() << 1 << u"b"_qs << int(A::Normal)
        << QByteArray("\x1b[2;1R");
    QTest::newRow("DECAWM reset, the next glyph takes the one column")
        << 1 << QByteArray("a\x1b[?7lb\x1b[?7hc") << QList<int>{} << QByteArray() << 0 << u"b"_qs << int(A::Normal)
        << QByteArray("\x1b[2;1R");
    QTest::newRow("a wrap waits across DECAWM on a double-width line of two columns")
        << 2 << QByteArray("\x1b#6a\x1b[?7l\x1b[?7hb") << QList<int>{} << QByteArray() << 1 << u"b"_qs
        << int(A::Normal) << QByteArray("\x1b[2;2R");
    QTest::newRow("a wrap waits across DECAWM after a wide character on two columns")
        << 2 << QByteArray("\xe4\xb8\xad\x1b[?7l\x1b[?7hb") << QList<int>{} << QByteArray() << 1 << u"b"_qs
        << int(A::Normal) << QByteArray("\x1b[2;2R");
    QTest::newRow("CR on one column ends the wrap")
        << 1 << QByteArray("x\rY") << QList<int>{} << QByteArray() << 0 << u"Y"_qs << int(A::Normal)
        << QByteArray("\x1b[1;1R");
    QTest::newRow("BS on one column ends the wrap")
        << 1 << QByteArray("x\x1b[31m\bY") << QList<int>{} << QByteArray() << 0 << u"Y"_qs << int(A::Normal)
        << QByteArray("\x1b[1;1R");
    QTest::newRow("NEL at the bottom of one column ends the wrap")
        << 1 << QByteArray("\x1b[4;1Hx\x1b" "EY") << QList<int>{} << QByteArray() << 3 << u"Y"_qs << int(A::Normal)
        << QByteArray("\x1b[4;1R");
    QTest::newRow("CR after a wide character on two columns ends the wrap")
        << 2 << QByteArray("\xe4\xb8\xad\rY") << QList<int>{} << QByteArray() << 0 << u"Y"_qs << int(A::Normal)
        << QByteArray("\x1b[1;2R");
    QTest::newRow("a mark after SGR joins the glyph in the one column")
        << 1 << QByteArray("x\x1b[m") << QList<int>{} << QByteArray("\xcc\x81") << 0 << u"x\u0301"_qs
        << int(A::Normal) << QByteArray("\x1b[1;1R");
    QTest::newRow("grown to three, a wrap after a string CAN ended")
        << 1 << QByteArray() << QList<int>{3} << QByteArray("\x1bP\x18" "abc\x1b[md") << 1 << u"d"_qs
        << int(A::Normal) << QByteArray("\x1b[2;2R");
    QTest::newRow("grown to three, a wrap after a string an answered request broke into")
        << 1 << QByteArray() << QList<int>{3} << QByteArray("\x1bP\x1b[>c" "abc\x1b[md") << 1 << u"d"_qs
        << int(A::Normal) << QByteArray("\x1b[2;2R");
}

void TerminalEmulatorTests::gridsOfOneAndTwoColumns()
{
    QFETCH(int, columns);
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, resizedTo);
    QFETCH(QByteArray, after);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(int, attribute);
    QFETCH(QByteArray, position);
    TerminalEmulator e(4, columns);
    e.feed(input);
    for (int c : resizedTo)
        e.resize(4, c);
    e.feed(after);
    QCOMPARE(e.lineText(row), text);
    QCOMPARE(int(e.lineAttribute(row)), attribute);
    QCOMPARE(answerTo(e, "\x1b[6n"), position);
}

QTEST_GUILESS_MAIN(TerminalEmulatorTests)
#include "TerminalEmulatorTests.moc"
