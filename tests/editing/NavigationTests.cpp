// Line ranges and caret figures on the model text, as tables.

#include "TextEditorNavigation.h"

#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<TextRange>)

class NavigationTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rangeOfLine_data();
    void rangeOfLine();
    void caretPosition_data();
    void caretPosition();
};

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
    QTest::newRow("abc LF, line 2") << u"abc\n"_s << qint64(2) << range(4, 0);
    QTest::newRow("abc LF, line 3") << u"abc\n"_s << qint64(3) << none;
    QTest::newRow("ab LF LF cd, line 2") << u"ab\n\ncd"_s << qint64(2) << range(3, 0);
    QTest::newRow("ab LF LF cd, line 3") << u"ab\n\ncd"_s << qint64(3) << range(4, 2);
    QTest::newRow("a CR LF b, line 1") << u"a\r\nb"_s << qint64(1) << range(0, 1);
    QTest::newRow("a CR LF b, line 2") << u"a\r\nb"_s << qint64(2) << range(3, 1);
    QTest::newRow("lone CR") << u"a\rb"_s << qint64(2) << range(2, 1);
    QTest::newRow("after final CR") << u"a\r"_s << qint64(2) << range(2, 0);
    QTest::newRow("U+2028 separates") << u"ab\u2028cd"_s << qint64(2) << range(3, 2);
    QTest::newRow("nothing after final U+2028") << u"abc\u2028"_s << qint64(2) << none;
    QTest::newRow("nothing after final U+2029") << u"abc\u2029"_s << qint64(2) << none;
    QTest::newRow("nothing after final NEL") << u"abc\u0085"_s << qint64(2) << none;
    QTest::newRow("non-BMP counts two units") << u"\U0001F600x\ny"_s << qint64(2) << range(4, 1);
    // A line that starts with a form feed keeps it: the range ends where
    // the line does.
    QTest::newRow("leading form feed") << u"a\n\fbc\nd"_s << qint64(2) << range(2, 3);
    QTest::newRow("huge line number") << u"a\nb"_s << std::numeric_limits<qint64>::max() << none;
}

void NavigationTests::rangeOfLine()
{
    QFETCH(QString, text);
    QFETCH(qint64, line);
    QFETCH(std::optional<TextRange>, expected);
    QCOMPARE(TextEditorNavigation::rangeOfLine(line, text), expected);
}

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
    QTest::newRow("non-BMP character") << u"\U0001F600\U0001F601"_s << qsizetype(4) << qsizetype(0) << qsizetype(1) << qsizetype(3) << qsizetype(0);
    QTest::newRow("non-BMP selected") << u"a\U0001F600b"_s << qsizetype(1) << qsizetype(2) << qsizetype(1) << qsizetype(2) << qsizetype(1);
    QTest::newRow("flag is one character") << u"\U0001F1E8\U0001F1F3!"_s << qsizetype(4) << qsizetype(0) << qsizetype(1) << qsizetype(2) << qsizetype(0);
    // U+2028 is no counted line, but the column starts after it.
    QTest::newRow("after U+2028") << u"abc\u2028"_s << qsizetype(4) << qsizetype(0) << qsizetype(1) << qsizetype(1) << qsizetype(0);
    QTest::newRow("selection over a CR LF") << u"ab\r\ncd"_s << qsizetype(1) << qsizetype(4) << qsizetype(1) << qsizetype(2) << qsizetype(3);
    QTest::newRow("one letter selected") << u"abc"_s << qsizetype(1) << qsizetype(1) << qsizetype(1) << qsizetype(2) << qsizetype(1);
}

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

QTEST_GUILESS_MAIN(NavigationTests)
#include "NavigationTests.moc"
