// The terminal's cells driven directly, without bytes: each row of the table
// runs verbs on a small screen and looks at what the cells show.

#include "TerminalScreen.h"

#include <QtTest>

#include <functional>

using TermKitDetail::TerminalLine;
using TermKitDetail::TerminalScreen;
using Verbs = std::function<void(TerminalScreen &)>;
Q_DECLARE_METATYPE(Verbs)

namespace {

constexpr int Rows = 3;
constexpr int Columns = 8;

// The screen shown, a row at a time joined by '|': '.' for an empty cell,
// a wide character once for its two cells, combining marks after their
// character.
QString shown(const TerminalScreen &screen)
{
    QStringList rows;
    for (int r = 0; r < screen.rows(); ++r) {
        const TerminalLine &l = screen.line(r);
        std::u32string text;
        for (int c = 0; c < int(l.cells.size()); ++c) {
            const TerminalCell &cell = l.cells[std::size_t(c)];
            if (cell.has(TerminalCell::WideContinuation))
                continue;
            text.push_back(cell.character ? cell.character : U'.');
            if (cell.has(TerminalCell::Combining))
                for (const auto &[column, marks] : l.marks)
                    if (column == c)
                        text += marks;
        }
        rows << QString::fromStdU32String(text);
    }
    return rows.join(u'|');
}

void write(TerminalScreen &s, int row, int column, std::u32string_view text, int width = 1)
{
    s.write(row, column, text.data(), int(text.size()), width);
}

} // namespace

class TerminalScreenTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verbs_data();
    void verbs();
};

void TerminalScreenTests::verbs_data()
{
    QTest::addColumn<Verbs>("verbs");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("history"); // lines in the scroll-back
    // A cell whose attributes are looked at, and which of them.
    QTest::addColumn<QPoint>("cell"); // x column, y row
    QTest::addColumn<int>("attributes");

    const int wide = TerminalCell::Wide;
    const int bold = TerminalCell::Bold;
    auto row = [](const char *name, Verbs verbs, const char *screen, int history = 0, QPoint cell = {0, 0},
                  int attributes = -1) {
        QTest::newRow(name) << verbs << QString::fromUtf8(screen) << history << cell << attributes;
    };

    // The one writer.
    row("a run", [](TerminalScreen &s) { write(s, 0, 2, U"abc"); }, "..abc...|........|........");
    row("a run with the pen", [](TerminalScreen &s) {
        s.pen.attributes |= TerminalCell::Bold;
        write(s, 1, 0, U"ab");
    }, "........|ab......|........", 0, {1, 1}, bold);
    row("a run of wide characters", [](TerminalScreen &s) { write(s, 0, 1, U"中文", 2); }, ".中文...|........|........", 0,
        {3, 0}, wide);
    row("a run cut at the edge", [](TerminalScreen &s) { write(s, 0, 6, U"abcd"); }, "......ab|........|........");
    row("a wide character without room takes one cell", [](TerminalScreen &s) { write(s, 0, 7, U"中", 2); },
        ".......中|........|........", 0, {7, 0}, 0);
    row("over the first half of a wide character", [](TerminalScreen &s) {
        write(s, 0, 0, U"中", 2);
        write(s, 0, 0, U"x");
    }, "x.......|........|........");
    row("over the second half of a wide character", [](TerminalScreen &s) {
        write(s, 0, 0, U"中", 2);
        write(s, 0, 1, U"x");
    }, ".x......|........|........");
    row("a wide character over half of another", [](TerminalScreen &s) {
        write(s, 0, 0, U"中", 2);
        write(s, 0, 1, U"文", 2);
    }, ".文.....|........|........");
    row("a run over a wide character in its middle", [](TerminalScreen &s) {
        write(s, 0, 2, U"中", 2);
        write(s, 0, 0, U"abc");
    }, "abc.....|........|........");
    row("marks on a character", [](TerminalScreen &s) {
        write(s, 0, 0, U"e");
        s.addMarks(0, 0, U"\u0301");
    }, "e\u0301.......|........|........", 0, {0, 0}, TerminalCell::Combining);
    row("a character over marks takes them away", [](TerminalScreen &s) {
        write(s, 0, 0, U"e");
        s.addMarks(0, 0, U"\u0301");
        write(s, 0, 0, U"xy");
    }, "xy......|........|........", 0, {0, 0}, 0);

    // Erase.
    row("erase a rectangle", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        write(s, 1, 0, U"abcdefgh");
        s.erase({0, 2, 2, 4}, false);
    }, "ab..efgh|ab..efgh|........");
    row("erase half of a wide character", [](TerminalScreen &s) {
        write(s, 0, 2, U"中", 2);
        s.erase({0, 1, 3, 4}, false);
    }, "........|........|........");
    row("a selective erase keeps protected cells", [](TerminalScreen &s) {
        s.pen.attributes |= TerminalCell::Protected;
        write(s, 0, 0, U"ab");
        s.pen.attributes = 0;
        write(s, 0, 2, U"cd");
        s.erase({0, 1, 0, Columns}, true);
    }, "ab......|........|........");
    row("an erase takes the pen's background", [](TerminalScreen &s) {
        s.pen.background = TerminalColor::indexed(4);
        s.pen.attributes |= TerminalCell::Bold;
        s.erase({0, 1, 0, 1}, false);
    }, "........|........|........", 0, {0, 0}, 0);

    // Scroll, move, shift.
    row("scroll the whole screen up", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        s.scroll({0, Rows, 0, Columns}, 1);
    }, "two.....|........|........", 1);
    row("scroll a region up: nothing to the scroll-back", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        write(s, 2, 0, U"six");
        s.scroll({1, Rows, 0, Columns}, 1);
    }, "one.....|six.....|........", 0);
    row("scroll a region down", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        s.scroll({0, 2, 0, Columns}, -1);
    }, "........|one.....|........", 0);
    row("scroll further than the region", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        s.scroll({0, Rows, 0, Columns}, 10);
    }, "........|........|........", 3);
    row("scroll on the alternate screen: nothing to the scroll-back", [](TerminalScreen &s) {
        s.showAlternate(true, false);
        write(s, 0, 0, U"one");
        s.scroll({0, Rows, 0, Columns}, 1);
    }, "........|........|........", 0);
    row("scroll inside the margins", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        write(s, 2, 0, U"six");
        s.setTopBottomMargins(1, Rows);
        s.scroll(1);
    }, "one.....|six.....|........", 0);
    row("margins not below the top: the whole height", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        s.setTopBottomMargins(2, 2);
        s.scroll(1);
    }, "two.....|........|........", 1);
    row("scroll up inside left and right margins: those columns only", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        write(s, 1, 0, U"ABCDEFGH");
        s.setLeftRightMarginMode(true);
        s.setLeftRightMargins(2, 5);
        s.scroll(1);
    }, "abCDEfgh|AB...FGH|........", 0);
    row("scroll down inside left and right margins", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        write(s, 1, 0, U"ABCDEFGH");
        s.setTopBottomMargins(0, 2);
        s.setLeftRightMarginMode(true);
        s.setLeftRightMargins(2, 5);
        s.scroll(-1);
    }, "ab...fgh|ABcdeFGH|........", 0);
    row("a resize gives the whole height back", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 1, 0, U"two");
        s.setTopBottomMargins(1, 2);
        s.resize(Rows, Columns + 1, 0);
        s.scroll(1);
    }, "two......|.........|.........", 1);
    row("the margins reset", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        s.setTopBottomMargins(1, 2);
        s.setLeftRightMarginMode(true);
        s.setLeftRightMargins(2, 5);
        s.resetMargins();
        s.shiftColumns(1);
    }, "bcdefgh.|........|........");
    row("move a rectangle", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        s.move({1, 2, 4, 7}, {0, 1, 0, 3});
    }, "abcdefgh|....abc.|........");
    row("shift left", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        s.shiftColumns(2);
    }, "cdefgh..|........|........");
    row("shift right inside margins", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        s.setLeftRightMarginMode(true);
        s.setLeftRightMargins(2, 6);
        s.shiftColumns(-1);
    }, "ab.cdegh|........|........");
    row("shift only the rows inside the margins", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        write(s, 1, 0, U"abcdefgh");
        s.setTopBottomMargins(1, Rows);
        s.shiftColumns(1);
    }, "abcdefgh|bcdefgh.|........");
    row("left and right margins out of force: the whole width shifts", [](TerminalScreen &s) {
        write(s, 0, 0, U"abcdefgh");
        s.setLeftRightMargins(2, 6);
        s.shiftColumns(1);
    }, "bcdefgh.|........|........");
    row("shift a wide character to the edge", [](TerminalScreen &s) {
        write(s, 0, 0, U"a");
        write(s, 0, 1, U"中", 2);
        s.shiftColumns(1);
    }, "中......|........|........", 0, {0, 0}, wide);
    row("half a wide character at a margin goes", [](TerminalScreen &s) {
        write(s, 0, 0, U"a");
        write(s, 0, 1, U"中", 2);
        write(s, 0, 3, U"bcd");
        s.setLeftRightMarginMode(true);
        s.setLeftRightMargins(2, Columns);
        s.shiftColumns(1);
    }, "a.bcd...|........|........");

    // Resize and the alternate screen.
    row("narrower cuts a wide character at the new edge", [](TerminalScreen &s) {
        write(s, 0, 6, U"中", 2);
        s.resize(Rows, Columns - 1, 0);
    }, ".......|.......|.......");
    row("shorter with the cursor at the bottom pushes rows up", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 2, 0, U"six");
        s.resize(Rows - 1, Columns, 2);
    }, "........|six.....", 1);
    row("shorter drops blank rows below the cursor first", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        s.resize(Rows - 1, Columns, 0);
    }, "one.....|........", 0);
    row("taller pulls rows back from the scroll-back", [](TerminalScreen &s) {
        write(s, 0, 0, U"one");
        write(s, 2, 0, U"six");
        s.resize(Rows - 1, Columns, 2);
        s.resize(Rows, Columns, 1);
    }, "one.....|........|six.....", 0);
    row("the alternate screen starts blank", [](TerminalScreen &s) {
        write(s, 0, 0, U"main");
        s.showAlternate(true, false);
    }, "........|........|........");
    row("the main screen comes back", [](TerminalScreen &s) {
        write(s, 0, 0, U"main");
        s.showAlternate(true, false);
        write(s, 0, 0, U"alt");
        s.showAlternate(false, false);
    }, "main....|........|........");
    row("the alternate screen kept as it was", [](TerminalScreen &s) {
        s.showAlternate(true, false);
        write(s, 0, 0, U"alt");
        s.showAlternate(false, false);
        s.showAlternate(true, true);
    }, "alt.....|........|........");
}

void TerminalScreenTests::verbs()
{
    QFETCH(Verbs, verbs);
    QFETCH(QString, screen);
    QFETCH(int, history);
    QFETCH(QPoint, cell);
    QFETCH(int, attributes);
    TerminalScreen s(Rows, Columns, 100);
    verbs(s);
    QCOMPARE(shown(s), screen);
    QCOMPARE(s.history().size(), history);
    if (attributes >= 0)
        QCOMPARE(int(s.line(cell.y()).cells[std::size_t(cell.x())].attributes & ~TerminalCell::WideContinuation),
                 attributes);
}

QTEST_GUILESS_MAIN(TerminalScreenTests)
#include "TerminalScreenTests.moc"
