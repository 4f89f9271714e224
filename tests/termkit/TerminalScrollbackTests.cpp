// The packed scroll-back: what goes in comes back out, cell for cell.

#include "TerminalScrollback.h"

#include <QtTest>

using TermKitDetail::TerminalLine;
using TermKitDetail::TerminalScrollback;

Q_DECLARE_METATYPE(TerminalLine)

namespace {

TerminalCell cell(char32_t c, TerminalColor fg = {}, TerminalColor bg = {}, std::uint16_t attributes = 0)
{
    TerminalCell x;
    x.character = c;
    x.foreground = fg;
    x.background = bg;
    x.attributes = attributes;
    return x;
}

// A line of width cells: the given ones first, blanks after.
TerminalLine lineOf(std::vector<TerminalCell> cells, int width, TerminalLineAttribute attribute = TerminalLineAttribute::Normal)
{
    TerminalLine l;
    l.used = int(cells.size());
    cells.resize(std::size_t(width));
    l.cells = std::move(cells);
    l.attribute = attribute;
    return l;
}

std::vector<TerminalCell> text(const char *s, TerminalColor fg = {}, TerminalColor bg = {}, std::uint16_t attributes = 0)
{
    std::vector<TerminalCell> cells;
    for (; *s; ++s)
        cells.push_back(cell(char32_t(*s), fg, bg, attributes));
    return cells;
}

std::vector<TerminalCell> operator+(std::vector<TerminalCell> a, const std::vector<TerminalCell> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<TerminalCell> wide(char32_t c, TerminalColor fg = {}, TerminalColor secondFg = {})
{
    return {cell(c, fg, {}, TerminalCell::Wide), cell(0, secondFg, {}, TerminalCell::WideContinuation)};
}

} // namespace

class TerminalScrollbackTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesComeBackCellForCell_data();
    void linesComeBackCellForCell();
    void oldestLinesGoFirstAndAreCounted();
    void takeNewestGivesTheLineBack();
};

void TerminalScrollbackTests::linesComeBackCellForCell_data()
{
    QTest::addColumn<TerminalLine>("line");
    QTest::addColumn<int>("width");
    QTest::addColumn<TerminalLine>("expected");
    const TerminalColor red = TerminalColor::indexed(1);
    const TerminalColor rgb = TerminalColor::rgb(1, 200, 30);
    const TerminalColor blue = TerminalColor::indexed(4);
    auto same = [](const char *name, const TerminalLine &l) { QTest::newRow(name) << l << int(l.cells.size()) << l; };
    same("empty", lineOf({}, 10));
    same("plain text", lineOf(text("hello"), 10));
    same("colour runs", lineOf(text("ab", red) + text("cd", rgb, blue) + text("ef", {}, {}, TerminalCell::Bold), 10));
    same("kit attributes", lineOf(text("xy", {}, {}, TerminalCell::Faint | TerminalCell::Protected | TerminalCell::Conceal), 4));
    same("a coloured blank at the end", lineOf(text("a") + text(" ", {}, blue), 5));
    same("wide characters", lineOf(text("a") + wide(U'中') + wide(U'文') + text("b"), 8));
    same("wide character with halves in two colours", lineOf(wide(U'中', red, blue), 4));
    same("beyond the basic plane", lineOf(text("a") + std::vector<TerminalCell>{cell(U'😀')}, 4));
    same("wide beyond the basic plane", lineOf(text("a") + wide(U'𠀋') + text("b"), 5));
    // No character is taken for the mark of a second half.
    same("U+FFFF", lineOf(text("a") + std::vector<TerminalCell>{cell(0xFFFF)} + wide(0xFFFF), 5));
    same("double width line", lineOf(text("big"), 6, TerminalLineAttribute::DoubleWidth));
    same("double height bottom", lineOf(text("big"), 6, TerminalLineAttribute::DoubleHeightBottom));
    {
        TerminalLine l = lineOf(text("e") + std::vector<TerminalCell>{cell(U'a', {}, {}, TerminalCell::Combining)}, 4);
        l.marks = {{1, U"\u0301\u0302"}};
        same("combining marks", l);
    }
    // Trailing blanks are not stored; they come back as blanks.
    QTest::newRow("trailing spaces") << lineOf(text("ab  "), 6) << 6 << lineOf(text("ab"), 6);
    // Past Unicode (libvterm decodes the old five- and six-byte forms).
    QTest::newRow("past Unicode") << lineOf(text("a") + std::vector<TerminalCell>{cell(0x3C0000)} + text("b"), 4) << 4
                                  << lineOf(text("a") + std::vector<TerminalCell>{cell(0xFFFD)} + text("b"), 4);
    // Other widths: padded, or cut without half of a wide character.
    QTest::newRow("wider grid") << lineOf(text("ab", red), 3) << 6 << lineOf(text("ab", red), 6);
    QTest::newRow("narrower grid") << lineOf(text("abcdef"), 6) << 3 << lineOf(text("abc"), 3);
    QTest::newRow("narrower grid through a wide character")
        << lineOf(text("ab") + wide(U'中'), 6) << 3 << lineOf(text("ab"), 3);
    {
        TerminalLine l = lineOf(text("abcd") + std::vector<TerminalCell>{cell(U'e', {}, {}, TerminalCell::Combining)}, 6);
        l.marks = {{4, U"\u0301"}};
        QTest::newRow("narrower grid drops the marks past it") << l << 3 << lineOf(text("abc"), 3);
    }
}

void TerminalScrollbackTests::linesComeBackCellForCell()
{
    QFETCH(TerminalLine, line);
    QFETCH(int, width);
    QFETCH(TerminalLine, expected);
    TerminalScrollback history(10);
    history.push(line);
    std::vector<TerminalCell> cells;
    TerminalScrollback::Marks marks;
    history.unpack(0, width, cells, &marks);
    QCOMPARE(int(cells.size()), width);
    for (int i = 0; i < width; ++i) {
        const TerminalCell &got = cells[std::size_t(i)];
        const TerminalCell &want = expected.cells[std::size_t(i)];
        QVERIFY2(got == want, qPrintable(u"column %1: %2/%3 against %4/%5"_qs.arg(i)
                                             .arg(quint32(got.character), 0, 16).arg(got.attributes, 0, 16)
                                             .arg(quint32(want.character), 0, 16).arg(want.attributes, 0, 16)));
    }
    QCOMPARE(marks, expected.marks);
    QCOMPARE(history.attribute(0), line.attribute);
}

void TerminalScrollbackTests::oldestLinesGoFirstAndAreCounted()
{
    TerminalScrollback history(3);
    for (char c = 'a'; c <= 'e'; ++c)
        history.push(lineOf(std::vector<TerminalCell>{cell(char32_t(c))}, 4));
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.pushedCount(), quint64(5));
    std::vector<TerminalCell> cells;
    for (int i = 0; i < 3; ++i) {
        history.unpack(i, 4, cells, nullptr);
        QCOMPARE(cells[0].character, char32_t('e' - i));
    }
    // Evicted storage is reused for a longer line without losing it.
    history.push(lineOf(text("a much longer line than any before it"), 40));
    history.unpack(0, 40, cells, nullptr);
    QCOMPARE(cells[36].character, char32_t('t'));
    history.unpack(2, 4, cells, nullptr);
    QCOMPARE(cells[0].character, char32_t('d'));
}

void TerminalScrollbackTests::takeNewestGivesTheLineBack()
{
    TerminalScrollback history(10);
    history.push(lineOf(text("old"), 5));
    history.push(lineOf(text("new", TerminalColor::indexed(2)), 5, TerminalLineAttribute::DoubleWidth));
    const TerminalLine back = history.takeNewest(5);
    QCOMPARE(back.cells, lineOf(text("new", TerminalColor::indexed(2)), 5).cells);
    QCOMPARE(back.attribute, TerminalLineAttribute::DoubleWidth);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.pushedCount(), quint64(1));
}

QTEST_GUILESS_MAIN(TerminalScrollbackTests)
#include "TerminalScrollbackTests.moc"
