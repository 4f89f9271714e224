// Decoding, reading the downloaded copy and the review text, as tables.

#include "MyersDiff.h"
#include "RemoteEditReview.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString tooLarge = u"只支持编辑 2 MB 以内的文本文件。"_s;
const QString notLossless = u"只支持可无损读写的 UTF-8 文本文件。"_s;
const QChar minus(0x2212);

QString lines(const QString &prefix, int count, int firstNumber = 1)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QString::number(firstNumber + i);
    return out.join(u'\n');
}

QString row(QChar mark, int number, const QString &line)
{
    return QString(mark) + u' ' + QString::number(number) + u"  "_s + line;
}

// Length of a longest common subsequence: a minimal script changes
// a + b - 2 * lcs lines.
int lcsLength(const std::vector<int> &a, const std::vector<int> &b)
{
    std::vector<int> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace

class ReviewTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void readSnapshot();
    void readSnapshotErrors();
    void diff_data();
    void diff();
    void diffLimits();
    void longTexts_data();
    void longTexts();
    void myersIsMinimal();
};

void ReviewTests::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("2 MB of ASCII") << QByteArray(2'097'152, 'a') << QString();
    QTest::newRow("one byte more") << QByteArray(2'097'153, 'a') << tooLarge;
    QTest::newRow("zero byte") << QByteArray("ab\0cd", 5) << notLossless;
    QTest::newRow("C3 28") << QByteArray("\xC3\x28") << notLossless;
    QTest::newRow("cut sequence") << QByteArray("ok \xE4\xB8") << notLossless;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << notLossless;
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << notLossless;
    QTest::newRow("CR LF, CR, NEL, LS, PS, NBSP")
        << QByteArray("a\r\nb\rc\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f\xC2\xA0g") << QString();
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBFhello") << QString();
    QTest::newRow("outside the BMP") << QByteArray("\xF0\x9F\x98\x80 中文") << QString();
}

void ReviewTests::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    const auto result = RemoteEditReview::decode(bytes);
    if (failure.isEmpty()) {
        QVERIFY(result.has_value());
        QCOMPARE(result->toUtf8(), bytes);
    } else {
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().localizedDescription(), failure);
    }
}

void ReviewTests::readSnapshot()
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(u"empty"_s, {}));
    QCOMPARE(RemoteEditReview::readSnapshot(dir.filePath(u"empty"_s)), QString());

    // More than one read piece: 65,536 and 4,464 bytes.
    QByteArray text = "第一行\r\n";
    while (text.size() < 70'000)
        text += "byte " + QByteArray::number(text.size()) + "\r\n";
    text.truncate(70'000);
    QVERIFY(write(u"70000"_s, text));
    QCOMPARE(text.size(), 70'000);
    const auto read = RemoteEditReview::readSnapshot(dir.filePath(u"70000"_s));
    QVERIFY(read.has_value());
    QCOMPARE(read->toUtf8(), text);

    QVERIFY(write(u"big"_s, QByteArray(2'097'153, 'x')));
    QCOMPARE(RemoteEditReview::readSnapshot(dir.filePath(u"big"_s)).error().localizedDescription(), tooLarge);
    QVERIFY(write(u"nul"_s, QByteArray("a\0b", 3)));
    QCOMPARE(RemoteEditReview::readSnapshot(dir.filePath(u"nul"_s)).error().localizedDescription(), notLossless);
}

void ReviewTests::readSnapshotErrors()
{
    const auto missing = RemoteEditReview::readSnapshot(u"/nonexistent/qm/snapshot"_s);
    QVERIFY(!missing.has_value());
    QCOMPARE(missing.error().localizedDescription(), u"无法读取下载的副本（文件或文件夹不存在）。"_s);
    // A file that ends before the size it gave: sysfs reports 4,096 bytes
    // and then reads a few.
    const QString shortFile = u"/sys/devices/system/cpu/online"_s;
    if (QFile::exists(shortFile))
        QCOMPARE(RemoteEditReview::readSnapshot(shortFile).error().localizedDescription(), u"远程文件未读取完整。"_s);
    else
        qWarning("no %s here: the short-read case is not run", qPrintable(shortFile));
    // A folder opens but cannot be read.
    QTemporaryDir dir;
    const auto folder = RemoteEditReview::readSnapshot(dir.path());
    QVERIFY(!folder.has_value());
    QVERIFY(!folder.error().localizedDescription().isEmpty());
}

void ReviewTests::diff_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("equal") << u"a\nb"_s << u"a\nb"_s << u"内容相同。"_s;
    QTest::newRow("both empty") << QString() << QString() << u"内容相同。"_s;
    QTest::newRow("CR LF against LF") << u"a\r\nb"_s << u"a\nb"_s << u"文本相同，但换行符格式已变化。"_s;
    QTest::newRow("one line changed") << u"a\nb\nc"_s << u"a\nB\nc"_s
                                      << row(minus, 2, u"b"_s) + u'\n' + row(u'+', 2, u"B"_s);
    QTest::newRow("final break added") << u"x"_s << u"x\n"_s << u"+ 2  "_s;
    QTest::newRow("from empty") << QString() << u"hello"_s << row(minus, 1, QString()) + u'\n' + row(u'+', 1, u"hello"_s);
    // Every break the editor makes ends a line: a lone CR too.
    QTest::newRow("lone CR ends a line") << u"a\rb\nc"_s << u"a\rB\nc"_s
                                         << row(minus, 2, u"b"_s) + u'\n' + row(u'+', 2, u"B"_s);
    QTest::newRow("lone CR file") << u"one\rtwo\rthree\r"_s << u"one\r2\rthree\r"_s
                                  << row(minus, 2, u"two"_s) + u'\n' + row(u'+', 2, u"2"_s);
    QTest::newRow("lone CR against LF") << u"a\rb\r"_s << u"a\nb\n"_s << u"文本相同，但换行符格式已变化。"_s;
    QTest::newRow("CR CR LF is two breaks") << u"a\r\r\nb"_s << u"a\n\nb"_s << u"文本相同，但换行符格式已变化。"_s;
    // A byte-order mark draws as nothing: the row names it.
    QTest::newRow("BOM removed") << u"\uFEFFab\nc"_s << u"ab\nc"_s
                                 << row(minus, 1, u"[BOM]ab"_s) + u'\n' + row(u'+', 1, u"ab"_s);
    QTest::newRow("BOM added") << u"x"_s << u"\uFEFFx"_s << row(minus, 1, u"x"_s) + u'\n' + row(u'+', 1, u"[BOM]x"_s);
    QTest::newRow("BOM on both sides") << u"\uFEFFx"_s << u"\uFEFFy"_s
                                       << row(minus, 1, u"x"_s) + u'\n' + row(u'+', 1, u"y"_s);
    QTest::newRow("zero-width space later is text") << u"a\nb"_s << u"a\n\uFEFFb"_s
                                                    << row(minus, 2, u"b"_s) + u'\n' + row(u'+', 2, u"\uFEFFb"_s);
    // The same look, other bytes: counted as a change.
    QTest::newRow("normalisation differs") << u"caf\u00e9"_s << u"cafe\u0301"_s
                                           << row(minus, 1, u"caf\u00e9"_s) + u'\n' + row(u'+', 1, u"cafe\u0301"_s);
    QTest::newRow("insert between") << u"a\nc"_s << u"a\nb\nc"_s << row(u'+', 2, u"b"_s);
    QTest::newRow("delete at end") << u"a\nb\nc"_s << u"a\nb"_s << row(minus, 3, u"c"_s);

    const QString long321 = QString(321, u'y');
    QTest::newRow("321 characters cut") << u"a"_s << long321 << row(minus, 1, u"a"_s) + u'\n' + row(u'+', 1, QString(320, u'y') + u'…');
    QTest::newRow("320 characters whole") << u"a"_s << QString(320, u'z') << row(minus, 1, u"a"_s) + u'\n' + row(u'+', 1, QString(320, u'z'));
    // 321 characters of two code points each: the cut falls between
    // characters, never inside one.
    QString accented;
    for (int i = 0; i < 321; ++i)
        accented += u"e\u0301"_s;
    QTest::newRow("cut between combining characters")
        << u"a"_s << accented << row(minus, 1, u"a"_s) + u'\n' + row(u'+', 1, accented.left(640) + u'…');
    QString emoji;
    for (int i = 0; i < 321; ++i)
        emoji += u"\U0001F600"_s;
    QTest::newRow("cut between non-BMP characters")
        << u"a"_s << emoji << row(minus, 1, u"a"_s) + u'\n' + row(u'+', 1, emoji.left(640) + u'…');
}

void ReviewTests::diff()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, expected);
    QCOMPARE(RemoteEditReview::diff(oldText, newText), expected);
}

void ReviewTests::diffLimits()
{
    // 200 lines all replaced by 201: 400 rows, then the note.
    {
        const QString result = RemoteEditReview::diff(lines(u"old "_s, 200), lines(u"new "_s, 201));
        const QStringList rows = result.split(u'\n');
        QCOMPARE(rows.size(), 401);
        QCOMPARE(rows.first(), row(minus, 1, u"old 1"_s));
        QCOMPARE(rows.at(199), row(minus, 200, u"old 200"_s));
        QCOMPARE(rows.at(200), row(u'+', 1, u"new 1"_s));
        QCOMPARE(rows.at(399), row(u'+', 200, u"new 200"_s));
        QCOMPARE(rows.last(), u"… 其余变更未展开"_s);
    }
    // 387 × 387 = 149,769 is diffed line by line; with a common first and
    // last line around it, numbers count in the whole text.
    {
        const QString oldText = u"top\n"_s + lines(u"o"_s, 387) + u"\nbottom"_s;
        const QString newText = u"top\n"_s + lines(u"n"_s, 387) + u"\nbottom"_s;
        const QStringList rows = RemoteEditReview::diff(oldText, newText).split(u'\n');
        QCOMPARE(rows.size(), 401);
        QCOMPARE(rows.first(), row(minus, 2, u"o1"_s));
        QCOMPARE(rows.last(), u"… 其余变更未展开"_s);
    }
    // 388 × 388 = 150,544: the block view.
    {
        const QStringList rows = RemoteEditReview::diff(lines(u"o"_s, 388), lines(u"n"_s, 388)).split(u'\n');
        QCOMPARE(rows.first(), u"较大变更：按整段显示（旧 388 行 → 新 388 行）。"_s);
        QCOMPARE(rows.size(), 1 + 190 + 1 + 190 + 1);
        QCOMPARE(rows.at(1), row(minus, 1, u"o1"_s));
        QCOMPARE(rows.at(190), row(minus, 190, u"o190"_s));
        QCOMPARE(rows.at(191), u"… 其余旧行未展开"_s);
        QCOMPARE(rows.at(192), row(u'+', 1, u"n1"_s));
        QCOMPARE(rows.last(), u"… 其余新行未展开"_s);
    }
    // Nothing removed, 4,001 lines added: the sum is over 4,000.
    {
        const QString oldText = u"keep"_s;
        const QString newText = u"keep\n"_s + lines(u"n"_s, 4000);
        const QStringList rows = RemoteEditReview::diff(oldText, newText).split(u'\n');
        // "keep" against "keep" is the common first line; the new text's
        // 4,000 lines follow, so a = 0 and b = 4,000 here: still diffed.
        QCOMPARE(rows.size(), 401);
        const QStringList block = RemoteEditReview::diff(QString(), lines(u"n"_s, 4001)).split(u'\n');
        // The empty old line against 4,001 new ones: a = 1, b = 4,001.
        QCOMPARE(block.first(), u"较大变更：按整段显示（旧 1 行 → 新 4001 行）。"_s);
    }
    {
        const QString common = u"same\n"_s;
        const QStringList rows = RemoteEditReview::diff(common, common + lines(u"n"_s, 4001) + u'\n').split(u'\n');
        QCOMPARE(rows.first(), u"较大变更：按整段显示（旧 0 行 → 新 4001 行）。"_s);
        QCOMPARE(rows.size(), 1 + 190 + 1);
        QCOMPARE(rows.at(1), row(u'+', 2, u"n1"_s));
        QCOMPARE(rows.last(), u"… 其余新行未展开"_s);
    }
}

void ReviewTests::longTexts_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("expected");
    const QString fiftyThousand = QString(u"l\n"_s).repeated(50'000);

    QTest::newRow("50,000 breaks") << fiftyThousand + u"a"_s << fiftyThousand + u"b"_s
                                   << row(minus, 50'001, u"a"_s) + u'\n' + row(u'+', 50'001, u"b"_s);
    // Longer texts show every change, as shorter ones do, not only the first.
    const QString ten = QString(u"m\n"_s).repeated(10);
    QTest::newRow("every change of a long text")
        << u"A\n"_s + ten + u"old\n"_s + fiftyThousand + fiftyThousand
        << u"B\n"_s + ten + u"new\n"_s + fiftyThousand + fiftyThousand
        << QStringList{row(minus, 1, u"A"_s), row(u'+', 1, u"B"_s), row(minus, 12, u"old"_s), row(u'+', 12, u"new"_s)}
               .join(u'\n');
    QTest::newRow("a long text grows") << fiftyThousand << fiftyThousand + u"tail\nmore\n"_s
                                       << row(u'+', 50'001, u"tail"_s) + u'\n' + row(u'+', 50'002, u"more"_s);
    QTest::newRow("line breaks of a long text") << fiftyThousand + fiftyThousand
                                                << QString(u"l\r"_s).repeated(100'000)
                                                << u"文本相同，但换行符格式已变化。"_s;
}

void ReviewTests::longTexts()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, expected);
    QCOMPARE(RemoteEditReview::diff(oldText, newText), expected);
}

void ReviewTests::myersIsMinimal()
{
    // Random small alphabets make many equal lines and many ties.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 400; ++round) {
        std::vector<int> a(random.bounded(0, 60)), b(random.bounded(0, 60));
        const int alphabet = random.bounded(1, 6);
        for (int &v : a)
            v = random.bounded(alphabet);
        for (int &v : b)
            v = random.bounded(alphabet);
        const MyersDiff::Script script = MyersDiff::editScript(a, b);
        // The kept symbols, in order, are the same on both sides.
        std::vector<int> keptA, keptB;
        for (size_t i = 0; i < a.size(); ++i)
            if (!script.removed[i])
                keptA.push_back(a[i]);
        for (size_t j = 0; j < b.size(); ++j)
            if (!script.inserted[j])
                keptB.push_back(b[j]);
        QCOMPARE(keptA, keptB);
        QCOMPARE(int(keptA.size()), lcsLength(a, b));
    }
}

QTEST_GUILESS_MAIN(ReviewTests)
#include "ReviewTests.moc"
