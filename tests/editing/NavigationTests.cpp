// Line ranges and caret figures on the model text, as tables.

#include "GraphemeClusters.h"
#include "TextEditorNavigation.h"

#include <QTextBoundaryFinder>
#include <QtTest>

using namespace Qt::StringLiterals;

// Makes the type known to QMetaType, through which addColumn stores a table cell and QFETCH reads
// it back.
Q_DECLARE_METATYPE(std::optional<TextRange>)

class NavigationTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rangeOfLine_data();
    void rangeOfLine();
    void caretPosition_data();
    void caretPosition();
    void clustersAsTheSegmenterFinds_data();
    void clustersAsTheSegmenterFinds();
};

// Lines count from 1. A range is a location and a length in UTF-16 units, without the line's
// terminator; a line that does not exist gives no range, which is different from an empty one.
void NavigationTests::rangeOfLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<std::optional<TextRange>>("expected");
    const std::optional<TextRange> none;
    const auto range = [](qsizetype location, qsizetype length) { return std::optional<TextRange>(TextRange{location, length}); };

    QTest::newRow("empty, line 1") << QString() << qint64(1) << range(0, 0);
    QTest::newRow("empty, line 2") << QString() << qint64(2) << none;
    QTest::newRow("line 0") << u"abc"_s << qint64(0) << none;
    QTest::newRow("negative") << u"abc"_s << qint64(-3) << none;
    QTest::newRow("abc, line 1") << u"abc"_s << qint64(1) << range(0, 3);
    QTest::newRow("abc, line 2") << u"abc"_s << qint64(2) << none;
    // A final LF opens one more, empty line: it starts at 4, the length of the text, and has
    // length 0.
    QTest::newRow("abc LF, line 2") << u"abc\n"_s << qint64(2) << range(4, 0);
    QTest::newRow("abc LF, line 3") << u"abc\n"_s << qint64(3) << none;
    QTest::newRow("ab LF LF cd, line 2") << u"ab\n\ncd"_s << qint64(2) << range(3, 0);
    QTest::newRow("ab LF LF cd, line 3") << u"ab\n\ncd"_s << qint64(3) << range(4, 2);
    QTest::newRow("a CR LF b, line 1") << u"a\r\nb"_s << qint64(1) << range(0, 1);
    QTest::newRow("a CR LF b, line 2") << u"a\r\nb"_s << qint64(2) << range(3, 1);
    QTest::newRow("lone CR") << u"a\rb"_s << qint64(2) << range(2, 1);
    QTest::newRow("after final CR") << u"a\r"_s << qint64(2) << range(2, 0);
    // U+2028 parts two lines when text follows it, here at 3 after "ab" and the separator. At the
    // end of the text it opens no further line, unlike LF and CR in the rows above.
    QTest::newRow("U+2028 separates") << u"ab\u2028cd"_s << qint64(2) << range(3, 2);
    QTest::newRow("nothing after final U+2028") << u"abc\u2028"_s << qint64(2) << none;
    QTest::newRow("nothing after final U+2029") << u"abc\u2029"_s << qint64(2) << none;
    QTest::newRow("nothing after final NEL") << u"abc\u0085"_s << qint64(2) << none;
    // The emoji takes units 0 and 1, x is 2 and LF is 3, so y is at 4.
    QTest::newRow("non-BMP counts two units") << u"\U0001F600x\ny"_s << qint64(2) << range(4, 1);
    // A line that starts with a form feed keeps it: the range ends where
    // the line does.
    QTest::newRow("leading form feed") << u"a\n\fbc\nd"_s << qint64(2) << range(2, 3);
    // The largest value the type holds: adding 1 to it would overflow, so the lookup has to end by
    // running out of text.
    QTest::newRow("huge line number") << u"a\nb"_s << std::numeric_limits<qint64>::max() << none;
}

void NavigationTests::rangeOfLine()
{
    QFETCH(QString, text);
    QFETCH(qint64, line);
    QFETCH(std::optional<TextRange>, expected);
    QCOMPARE(TextEditorNavigation::rangeOfLine(line, text), expected);
}

// Location and length are in UTF-16 units, while column and selected count whole characters as a
// reader sees them. Line and column start at 1.
void NavigationTests::caretPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("location");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("column");
    QTest::addColumn<qsizetype>("selected");

    QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0) << qsizetype(1) << qsizetype(1) << qsizetype(0);
    QTest::newRow("end of a CR LF b") << u"a\r\nb"_s << qsizetype(4) << qsizetype(0) << qsizetype(2) << qsizetype(2) << qsizetype(0);
    QTest::newRow("lone CR is a line") << u"a\rb"_s << qsizetype(3) << qsizetype(0) << qsizetype(2) << qsizetype(2) << qsizetype(0);
    QTest::newRow("LF LF") << u"\n\nx"_s << qsizetype(3) << qsizetype(0) << qsizetype(3) << qsizetype(2) << qsizetype(0);
    // Caret after e + U+0301 at the start of a line: one character.
    QTest::newRow("combining mark") << u"x\ne\u0301"_s << qsizetype(4) << qsizetype(0) << qsizetype(2) << qsizetype(2) << qsizetype(0);
    QTest::newRow("combining mark selected") << u"e\u0301"_s << qsizetype(0) << qsizetype(2) << qsizetype(1) << qsizetype(1) << qsizetype(1);
    // Four units are two characters, so the caret after them is in column 3.
    QTest::newRow("non-BMP character") << u"\U0001F600\U0001F601"_s << qsizetype(4) << qsizetype(0) << qsizetype(1) << qsizetype(3) << qsizetype(0);
    QTest::newRow("non-BMP selected") << u"a\U0001F600b"_s << qsizetype(1) << qsizetype(2) << qsizetype(1) << qsizetype(2) << qsizetype(1);
    // Two regional indicators, four units in all, join into one flag; the caret after it is in
    // column 2, before the exclamation mark.
    QTest::newRow("flag is one character") << u"\U0001F1E8\U0001F1F3!"_s << qsizetype(4) << qsizetype(0) << qsizetype(1) << qsizetype(2) << qsizetype(0);
    // U+2028 is no counted line, but the column starts after it.
    QTest::newRow("after U+2028") << u"abc\u2028"_s << qsizetype(4) << qsizetype(0) << qsizetype(1) << qsizetype(1) << qsizetype(0);
    // The four units from 1 are b, CR, LF and c. CR LF counts as one character, so 3 are selected,
    // and line and column are those of the selection's start.
    QTest::newRow("selection over a CR LF") << u"ab\r\ncd"_s << qsizetype(1) << qsizetype(4) << qsizetype(1) << qsizetype(2) << qsizetype(3);
    QTest::newRow("one letter selected") << u"abc"_s << qsizetype(1) << qsizetype(1) << qsizetype(1) << qsizetype(2) << qsizetype(1);
}

// The three figures are compared one by one, so a failing row names the figure that is off.
void NavigationTests::caretPosition()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, location);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(qsizetype, selected);
    const CaretPosition p = TextEditorNavigation::caretPosition(text, location, length);
    QCOMPARE(p.line, line);
    QCOMPARE(p.column, column);
    QCOMPARE(p.selectedCount, selected);
}

// The quick count of plain runs agrees with the segmenter wherever plain
// characters meet the ones that join.
void NavigationTests::clustersAsTheSegmenterFinds_data()
{
    // The table has no expected column: the test works the figure out with Qt's segmenter for each
    // row.
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << u"abc 123"_s;
    QTest::newRow("mark after a plain letter") << u"abe\u0301cd"_s;
    QTest::newRow("mark after CJK") << u"中文\u0301字"_s;
    // The first mark has no letter to join and counts by itself; the last joins b. That makes
    // three: mark, a, b with its mark.
    QTest::newRow("marks at the start and end") << u"\u0301ab\u0301"_s;
    QTest::newRow("keycap") << u"x1\uFE0F\u20E3y"_s;
    QTest::newRow("emoji with skin tone") << u"a\U0001F44D\U0001F3FDb"_s;
    // Three emoji and two joiners form one character, so the ten units of the row count as 3.
    QTest::newRow("family with joiners") << u"a\U0001F468\u200D\U0001F469\u200D\U0001F467b"_s;
    // Regional indicators join in pairs: four of them are two flags, and with the four letters the
    // count is 6.
    QTest::newRow("flags") << u"ab\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5cd"_s;
    QTest::newRow("CR LF between letters") << u"a\r\nb\rc\nd"_s;
    QTest::newRow("Hangul jamo") << u"a\u1100\u1161\u11A8b"_s;
    QTest::newRow("prepend before a letter") << u"a\u0600bc"_s;
    QTest::newRow("Devanagari") << u"xक्षिy"_s;
    // Put together from QChar values, since a string literal cannot name an unpaired surrogate.
    QTest::newRow("lone surrogates") << u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00) + u"c"_s;
    QTest::newRow("fullwidth and kana marks") << u"ＡＢか\u3099ｃ"_s;
    // The mark takes the e before it out of the plain run: 5000 letters and one joined character
    // make 5001.
    QTest::newRow("long plain run, one mark at the end") << QString(5000, u'x') + u"e\u0301"_s;
}

void NavigationTests::clustersAsTheSegmenterFinds()
{
    QFETCH(QString, text);
    // The finder starts at 0 and each boundary it reaches closes one character, until it returns
    // -1: "ab" gives the boundaries 1 and 2, so 2. Empty text is kept out of the loop and counts
    // 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype expected = 0;
    while (!text.isEmpty() && finder.toNextBoundary() != -1)
        ++expected;
    QCOMPARE(GraphemeClusters::count(text), expected);
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(NavigationTests)
#include "NavigationTests.moc"
