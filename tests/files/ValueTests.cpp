// Pure tables: the natural name order, the pane orders, the selection rule,
// escaped names, the remote commands and the bookmark store on a settings
// file of its own.

#include "EntryNames.h"
#include "FileEntry.h"
#include "FileEntryBlocks.h"
#include "FileNameOrder.h"
#include "FileNameText.h"
#include "FileSorting.h"
#include "RemoteDirectoryBookmarkStore.h"
#include "RemoteFileBrowser.h"
#include "RemoteFileCommands.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The path is dir, a slash and the name, so the defaults turn "x" into "/d/x" and a dir of "/b"
// gives "/b/x". A dir that ends in a slash would double it. Tests that need two entries with the
// same name pass different dirs.
FileEntry file(const QString &name, qint64 size = 0, const QString &date = {}, const QString &dir = u"/d"_s)
{
    FileEntry e;
    e.name = name;
    e.path = dir + u'/' + name;
    e.size = size;
    e.modificationDate = date;
    return e;
}

// A folder carries a size of 4096, which is larger than the file sizes in the sort tables. A row
// that expects folders ahead of a 5-byte file in ascending size can therefore pass only if that
// size is ignored. There is no dir parameter, so a folder's path starts with "/d/".
FileEntry folder(const QString &name, const QString &date = {})
{
    FileEntry e = file(name, 4096, date);
    e.isDirectory = true;
    return e;
}

} // namespace

// QtTest runs each private slot as a test, and a slot with a "_data" partner once for each row
// that partner adds. The class has no fields, so tests share nothing through it. Those that need
// settings create their own temporary directory, and nameOrder(), which changes the process-wide
// locale, puts it back.
class ValueTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nameOrder_data();
    void nameOrder();
    void defaultOrder();
    void sortOptions_data();
    void sortOptions();
    void sortTexts();
    void portionsSortLikeTheWhole_data();
    void portionsSortLikeTheWhole();
    void entryBlocksReadLikeOneList();
    void selection();
    void escapedNames_data();
    void escapedNames();
    void shownNamesNeverCollide();
    void remoteCommands();
    void nameProblems_data();
    void nameProblems();
    void nameCommands_data();
    void nameCommands();
    void listingCommand_data();
    void listingCommand();
    void bookmarks();
    void bookmarkRefusals_data();
    void bookmarkRefusals();
    void unreadableBookmarksKeptAside();
    void bookmarksReadOtherForm();
};

void ValueTests::nameOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // The expected sign of compare(a, b): -1 when a comes first, 1 when b does, 0 when the names
    // count as equal.
    QTest::addColumn<int>("sign");
    const QString en = u"en_US"_s;
    const QString zh = u"zh_CN"_s;
    QTest::newRow("digits by value") << en << u"a2"_s << u"a10"_s << -1;
    QTest::newRow("case ignored") << en << u"apple"_s << u"Banana"_s << -1;
    QTest::newRow("same but case") << en << u"Readme"_s << u"README"_s << 0;
    // Both numbers exceed what 64 bits can hold, so the digits can't be compared by converting
    // them to an integer. Character by character, '1' would come before '9' and give the wrong
    // order.
    QTest::newRow("long numbers") << en << u"v99999999999999999999"_s << u"v100000000000000000000"_s << -1;
    QTest::newRow("prefix first") << en << u"abc"_s << u"abcd"_s << -1;
    QTest::newRow("digits before letters") << en << u"1x"_s << u"ax"_s << -1;
    // The names differ in accents alone, and the result is still -1, not 0: accents break a tie
    // between otherwise equal names, while case, as in the Readme row, doesn't.
    QTest::newRow("accents after the plain letter") << en << u"resume"_s << u"résumé"_s << -1;
    QTest::newRow("accented letter among its kin") << en << u"élan"_s << u"zebra"_s << -1;
    QTest::newRow("digits inside chinese") << zh << u"中文 2"_s << u"中文 10"_s << -1;
    QTest::newRow("pinyin bei before shang") << zh << u"北京"_s << u"上海"_s << -1;
    QTest::newRow("pinyin shang before zhong") << zh << u"上海"_s << u"中国"_s << -1;
    // By code units 'B' (66) precedes 'a' (97), which would give -1. The expected 1 shows that
    // case is ignored under a Chinese locale as well.
    QTest::newRow("mixed case beside chinese") << zh << u"Beta"_s << u"alpha"_s << 1;
    QTest::newRow("numbered chinese files") << zh << u"日志9.log"_s << u"日志10.log"_s << -1;
    // No language set: the common order, not code units.
    QTest::newRow("C: case ignored") << u"C"_s << u"apple"_s << u"Banana"_s << -1;
    QTest::newRow("C: digits by value") << u"C"_s << u"a2"_s << u"a10"_s << -1;
}

void ValueTests::nameOrder()
{
    QFETCH(QString, locale);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // A default-constructed QLocale is a copy of the current default, so this has to be taken
    // before setDefault(). The guard below restores it even when a failing QCOMPARE returns early,
    // which would otherwise leave the row's locale set for later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    const int forward = FileNameOrder::compare(a, b);
    const int backward = FileNameOrder::compare(b, a);
    // compare() promises a sign and not a size, so the result is reduced first: 5 becomes 1 - 0 =
    // 1, and -3 becomes 0 - 1 = -1.
    QCOMPARE((forward > 0) - (forward < 0), sign);
    // Swapping the arguments must flip the sign. A comparison without this symmetry would make the
    // result of a sort undefined.
    QCOMPARE((backward > 0) - (backward < 0), -sign);

    // A listing sorts the same way, whatever order it came in.
    QList<FileEntry> entries{file(b), file(a)};
    // The list starts as b, a, so for a negative sign the sort has to move something to pass. When
    // the sign is 0 neither branch below applies, as either order is right.
    sortInDefaultOrder(entries);
    if (sign < 0)
        QCOMPARE(names(entries), (QStringList{a, b}));
    else if (sign > 0)
        QCOMPARE(names(entries), (QStringList{b, a}));
}

void ValueTests::defaultOrder()
{
    QList<FileEntry> entries{file(u"a10"_s), folder(u"zeta"_s), file(u"Banana"_s), file(u"a2"_s),
                             folder(u"Alpha"_s), file(u"apple"_s), file(u"APPLE"_s, 0, {}, u"/e"_s)};
    // By name alone "zeta" would come last, but as a folder it stays ahead of "a2". "apple" and
    // "APPLE" compare equal, so they show whether the sort is stable.
    sortInDefaultOrder(entries);
    // Folders first; equal names keep the order they came in.
    QCOMPARE(names(entries), (QStringList{u"Alpha"_s, u"zeta"_s, u"a2"_s, u"a10"_s, u"apple"_s, u"APPLE"_s,
                                          u"Banana"_s}));

    // Same path, other size: another value, the same id.
    FileEntry before = file(u"x"_s, 1);
    FileEntry after = file(u"x"_s, 2);
    QVERIFY(before != after);
    QCOMPARE(before.id(), after.id());
}

void ValueTests::sortOptions_data()
{
    // The sort field travels through the table as an int and is cast back to FileSortField in
    // sortOptions().
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("foldersFirst");
    QTest::addColumn<QStringList>("expected");
    // d1, d2 folders; files a (10 B, 2024-01-02), b.TXT (10 B, no date),
    // c.md (5 B, 2024-03-01), e (20 B, 2023-12-31)
    QTest::newRow("name descending, folders first")
        << int(FileSortField::name) << false << true
        << QStringList{u"d2"_s, u"d1"_s, u"e"_s, u"c.md"_s, u"b.TXT"_s, u"a"_s};
    // The direction applies to the size only: e has 20 bytes, a and b.TXT tie at 10 and stay in
    // ascending name order, and c.md has 5. The two folders tie as well, so d1 precedes d2, unlike
    // in the row above where the name itself is reversed.
    QTest::newRow("size descending, ties by name ascending")
        << int(FileSortField::size) << false << true
        << QStringList{u"d1"_s, u"d2"_s, u"e"_s, u"a"_s, u"b.TXT"_s, u"c.md"_s};
    // The folders hold 4096 in their size field but sort as 0, which puts them before c.md with
    // its 5 bytes.
    QTest::newRow("size ascending, folders count as 0")
        << int(FileSortField::size) << true << false
        << QStringList{u"d1"_s, u"d2"_s, u"c.md"_s, u"a"_s, u"b.TXT"_s, u"e"_s};
    QTest::newRow("modified ascending, undated last")
        << int(FileSortField::modified) << true << false
        << QStringList{u"e"_s, u"a"_s, u"c.md"_s, u"b.TXT"_s, u"d1"_s, u"d2"_s};
    // Only the dated entries turn round against the row above. The undated ones, b.TXT, d1 and d2,
    // keep both their place at the end and their ascending names.
    QTest::newRow("modified descending, undated still last")
        << int(FileSortField::modified) << false << false
        << QStringList{u"c.md"_s, u"a"_s, u"e"_s, u"b.TXT"_s, u"d1"_s, u"d2"_s};
    // Files without an extension come first, then "md", then "TXT". Capitals don't pull TXT ahead
    // of md, as they would in a comparison by code units.
    QTest::newRow("type, folders among the extensions")
        << int(FileSortField::type) << true << false
        << QStringList{u"a"_s, u"e"_s, u"c.md"_s, u"b.TXT"_s, u"d1"_s, u"d2"_s};
}

void ValueTests::sortOptions()
{
    QFETCH(int, field);
    QFETCH(bool, ascending);
    QFETCH(bool, foldersFirst);
    QFETCH(QStringList, expected);
    // The input has d2 before d1 and b.TXT before a, the reverse of the order expected for ties. A
    // sort that merely left equal entries as they came would fail the size and date rows.
    const QList<FileEntry> entries{file(u"c.md"_s, 5, u"2024-03-01 10:00:00"_s), folder(u"d2"_s),
                                   file(u"b.TXT"_s, 10), file(u"a"_s, 10, u"2024-01-02 00:00:00"_s),
                                   folder(u"d1"_s), file(u"e"_s, 20, u"2023-12-31 23:59:59"_s)};
    const FileSortOptions options{FileSortField(field), ascending, foldersFirst};
    QCOMPARE(names(options.sorted(entries)), expected);
}

void ValueTests::sortTexts()
{
    // These braces list field, ascending and foldersFirst in that order. Neither text mentions
    // foldersFirst, although it is set in both.
    QCOMPARE((FileSortOptions{FileSortField::modified, false, true}.helpText()), u"按修改时间降序排列"_s);
    QCOMPARE((FileSortOptions{FileSortField::size, true, true}.accessibleText()), u"文件排序：大小，升序"_s);
    QCOMPARE(FileSortOptions::ascendingText(FileSortField::modified), u"最早修改在前"_s);
    // Size and modification time have wording of their own, while type and name use the general "A
    // → Z" and "Z → A" texts.
    QCOMPARE(FileSortOptions::descendingText(FileSortField::size), u"从大到小"_s);
    QCOMPARE(FileSortOptions::ascendingText(FileSortField::type), u"升序（A → Z）"_s);
    QCOMPARE(FileSortOptions::descendingText(FileSortField::name), u"降序（Z → A）"_s);
    QCOMPARE(sortFieldFromText(u"大小"_s), FileSortField::size);
    // The English word is not the text of a field, so the lookup falls back to name instead of
    // failing.
    QCOMPARE(sortFieldFromText(u"size"_s), FileSortField::name);
    // Same name in two folders: the path decides, in either direction.
    const QList<FileEntry> twins{file(u"x"_s, 0, {}, u"/b"_s), file(u"x"_s, 0, {}, u"/a"_s)};
    // The sort is descending and "/b/x" comes first in the input, yet "/a/x" wins: the path
    // tie-break is ascending whatever the direction.
    QCOMPARE((FileSortOptions{FileSortField::name, false, true}.sorted(twins).first().path), u"/a/x"_s);
}

void ValueTests::portionsSortLikeTheWhole_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("foldersFirst");
    // Each field is crossed with both directions and both folder settings, four rows per field. A
    // field added to EnumCases is covered here without another edit.
    for (const FileSortField field : EnumCases<FileSortField>::values) {
        for (const bool ascending : {true, false}) {
            for (const bool foldersFirst : {true, false}) {
                QTest::addRow("%s %s%s", qPrintable(text(field)), ascending ? "ascending" : "descending",
                              foldersFirst ? ", folders first" : "")
                    << int(field) << ascending << foldersFirst;
            }
        }
    }
}

// A listing comes in portions, each sorted and merged into the rows: the
// rows are those of sorting the whole, ties (equal names, sizes, dates,
// types, a name in two folders) included.
void ValueTests::portionsSortLikeTheWhole()
{
    QFETCH(int, field);
    QFETCH(bool, ascending);
    QFETCH(bool, foldersFirst);
    // The ties are deliberate: "b.TXT" and "B.txt" differ in case only, "x" occurs as two files
    // and a folder, "a10.md" and "A2.md" share size and date, and several entries have the same
    // date. The paths are all different, which lets the comparison below tell the entries apart.
    const QList<FileEntry> entries{
        file(u"b.TXT"_s, 10),
        folder(u"d2"_s, u"2024-01-02 00:00:00"_s),
        file(u"a10.md"_s, 5, u"2024-03-01 10:00:00"_s),
        file(u"x"_s, 10, u"2024-01-02 00:00:00"_s, u"/b"_s),
        file(u"A2.md"_s, 5, u"2024-03-01 10:00:00"_s),
        folder(u"d1"_s),
        file(u"x"_s, 10, u"2024-01-02 00:00:00"_s, u"/a"_s),
        file(u"B.txt"_s, 20),
        file(u"e"_s, 20, u"2023-12-31 23:59:59"_s),
        file(u"数据"_s, 0, u"2024-01-02 00:00:00"_s),
        folder(u"x"_s),
    };
    const FileSortOptions options{FileSortField(field), ascending, foldersFirst};
    // Turns an order, a list of indexes, into paths, because names alone could not tell the three
    // "x" entries apart. It may index entries even for an order computed over listed, since listed
    // is filled from the front of entries in the same sequence. The slash marks folders in a
    // failure message.
    const auto paths = [&](const QList<qsizetype> &order) {
        QStringList result;
        for (const qsizetype i : order)
            result << entries[i].path + (entries[i].isDirectory ? u"/"_s : QString());
        return result;
    };
    const QStringList whole = paths(options.order(entries));
    // With 11 entries, a portion of 1 means 11 merges, 3 gives 3+3+3+2, 4 gives 4+4+3, and 11 is a
    // single merge into an empty order.
    for (const qsizetype portion : {1, 3, 4, 11}) {
        FileNameKeys keys;
        QList<FileEntry> listed;
        QList<qsizetype> order;
        for (qsizetype from = 0; from < entries.size(); from += portion) {
            // Taken before the portion is appended, as it marks where the new entries begin. In
            // the second round of portion 4 it is 4 while listed grows to 8. Read after the loop
            // below, it would equal the size and mark nothing as new.
            const qsizetype firstNew = listed.size();
            // mid() stops at the end of the list, so the last portion may be shorter.
            for (const FileEntry &entry : entries.mid(from, portion)) {
                listed << entry;
                // One key is added per listed entry, in the same sequence and before merged()
                // runs, so that keys and listed stay in step.
                keys.add(entry);
            }
            // The previous result is the input of the next merge, so an error made in an early
            // portion carries through to the final comparison.
            order = options.merged(order, firstNew, listed, keys);
        }
        QCOMPARE(paths(order), whole);
    }
}

// Portions of every size across the edges of the blocks, from nothing and
// from a plain list, read back like one list appended to.
void ValueTests::entryBlocksReadLikeOneList()
{
    // The block size comes from the class, so the sizes below keep hitting the block edges if
    // blockBits changes.
    const qsizetype blockSize = qsizetype(1) << FileEntryBlocks::blockBits;
    QList<FileEntry> all;
    for (int i = 0; i < 3 * blockSize + 7; ++i)
        all << file(u"f"_s + QString::number(i));
    // From an empty start the first three portions add up to 1 + (blockSize - 2) + 1 = blockSize,
    // landing exactly on an edge. The 0 then appends nothing there, and the 3 opens the next
    // block. The sizes around a full block follow, and the 1000 takes what is left.
    const QList<qsizetype> portions{1, blockSize - 2, 1, 0, 3, blockSize, blockSize + 1, 1000};
    for (const qsizetype start : {qsizetype(0), qsizetype(5), blockSize + 3}) {
        FileEntryBlocks blocks(all.first(start));
        qsizetype size = start;
        for (const qsizetype portion : portions) {
            // Clipped to what remains of the list. From 0, the last portion shrinks to 3, as 3 *
            // blockSize + 4 entries are already in. From the larger starts the list runs out one
            // portion earlier and the last append is empty.
            const qsizetype count = std::min(portion, all.size() - size);
            blocks.append(all.mid(size, count));
            size += count;
            QCOMPARE(blocks.size(), size);
        }
        // Confirms that the portions reached the end of the list, without which the comparisons
        // below would cover only a part of it.
        QCOMPARE(size, all.size());
        // Reading by index and reading through toList() are checked separately.
        for (qsizetype i = 0; i < size; ++i)
            QCOMPARE(blocks[i].name, all[i].name);
        QCOMPARE(blocks.toList(), all);
        // After clear() the object must take entries again from position 0, with nothing left of
        // the old blocks.
        blocks.clear();
        QVERIFY(blocks.isEmpty());
        blocks.append(all.first(3));
        QCOMPARE(blocks.toList(), all.first(3));
    }
}

void ValueTests::selection()
{
    const FileEntry a = file(u"a"_s);
    const FileEntry b = file(u"b"_s);
    // A selection is a set of paths, not of names or entries.
    const QSet<QString> onlyA{a.path};
    // Control toggles: on a selected entry it removes that entry and here leaves the set empty, on
    // another it adds to the set.
    QCOMPARE(FileSelectionPolicy::nextSelection(onlyA, a, Qt::ControlModifier), QSet<QString>{});
    QCOMPARE(FileSelectionPolicy::nextSelection(onlyA, b, Qt::ControlModifier), (QSet<QString>{a.path, b.path}));
    // Shift selects the clicked entry alone and not a range from a to b. Meta does the same as no
    // modifier.
    QCOMPARE(FileSelectionPolicy::nextSelection(onlyA, b, Qt::ShiftModifier), QSet<QString>{b.path});
    QCOMPARE(FileSelectionPolicy::nextSelection(onlyA, b, Qt::MetaModifier), QSet<QString>{b.path});
    // A plain click on one of several selected entries narrows the selection to that entry.
    QCOMPARE(FileSelectionPolicy::nextSelection({a.path, b.path}, a, Qt::NoModifier), QSet<QString>{a.path});
}

void ValueTests::escapedNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("escaped");
    QTest::addColumn<bool>("lookalike"); // escaped only because it reads like an escape
    QTest::newRow("plain") << QByteArray("notes.txt") << u"notes.txt"_s << false << false;
    QTest::newRow("chinese") << QByteArray("数据.txt") << u"数据.txt"_s << false << false;
    QTest::newRow("backslash alone") << QByteArray("a\\b") << u"a\\b"_s << false << false;
    QTest::newRow("newline") << QByteArray("a1.txt\nhidden") << u"a1.txt\\x0Ahidden"_s << true << false;
    // Once a name needs escaping, its backslashes are doubled too, so that unescape() can tell a
    // real backslash from the start of an escape. In the row "backslash alone" nothing needs
    // escaping and the backslash stays single.
    QTest::newRow("tab and backslash") << QByteArray("a\t\\") << u"a\\x09\\\\"_s << true << false;
    QTest::newRow("carriage return") << QByteArray("..\r") << u"..\\x0D"_s << true << false;
    QTest::newRow("not utf-8") << QByteArray("caf\xe9") << u"caf\\xE9"_s << true << false;
    // These two bytes are an overlong form of '/', invalid in UTF-8. A lenient decoder would put a
    // path separator into the name, so the bytes are shown instead.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << u"\\xC0\\xAF"_s << true << false;
    // This is valid UTF-8 for U+2028, but it could break the line on screen. A character that is
    // escaped shows one escape for each of its bytes, here three.
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8") << u"a\\xE2\\x80\\xA8"_s << true << false;
    // Valid UTF-8 for U+E0001, which takes two QChars. A check that looks at single QChars would
    // see only surrogates and miss that it is a format character.
    QTest::newRow("supplementary format") << QByteArray("a\xf3\xa0\x80\x81") << u"a\\xF3\\xA0\\x80\\x81"_s << true << false;
    // The bytes are a literal backslash, 'x', '0', 'A'. Shown unchanged they would look the same
    // as a name with a real line feed, so the backslash is doubled.
    QTest::newRow("reads like an escaped line feed") << QByteArray("a\\x0Ab") << u"a\\\\x0Ab"_s << true << true;
    QTest::newRow("two backslashes") << QByteArray("a\\\\b") << u"a\\\\\\\\b"_s << true << true;
    // Escapes are written with upper-case hex, so a lower-case "\x2d" can't be mistaken for one
    // and needs no change.
    QTest::newRow("lower-case hex as systemd writes it") << QByteArray("dev-disk-by\\x2duuid.swap")
                                                         << u"dev-disk-by\\x2duuid.swap"_s << false << false;
    // One hex digit after the 'x' doesn't make an escape, so the name stays as it is.
    QTest::newRow("backslash x at the end") << QByteArray("a\\xA") << u"a\\xA"_s << false << false;
}

void ValueTests::escapedNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, escaped);
    const auto decoded = FileNameText::decode(bytes);
    QCOMPARE(decoded.text, shown);
    QCOMPARE(decoded.escaped, escaped);
    // Only escaped text is turned back into bytes. Unescaped text may hold a lone backslash that
    // stands for itself.
    if (escaped)
        QCOMPARE(FileNameText::unescape(decoded.text), bytes);
    // The refusal names the real reason: a typed "a\x0Ab" holds no control
    // character.
    QFETCH(bool, lookalike);
    QCOMPARE(FileNameText::isEscapeLookalike(decoded.text), lookalike);
    if (escaped) {
        FileEntry entry;
        entry.name = decoded.text;
        entry.hasEscapedName = true;
        const QString refusal = unusableNameMessage(entry);
        QVERIFY2(refusal.contains(lookalike ? u"像转义写法"_s : u"控制字符或无效编码"_s), qPrintable(refusal));
        QVERIFY2(refusal.startsWith(u"“"_s + decoded.text + u"”"_s), qPrintable(refusal));
    }
}

void ValueTests::shownNamesNeverCollide()
{
    // Names built to look like each other once escaped.
    const QList<QByteArray> names{"a\nb",        "a\\x0Ab",  "a\\\\x0Ab",    "a\\\nb", "a\\\\\nb",
                                  "caf\xe9",     "caf\\xE9", "caf\\\\xE9",   "\\",     "\\\\",
                                  "\\x5C",      "\x5c\n",   "a\\x0ab",      "a\tb",   "a\\x09b"};
    // Maps each shown text to the bytes it came from. "a", line feed, "b" shows as a\x0Ab, so the
    // name that literally reads a\x0Ab has to show as a\\x0Ab, and a second name with the same
    // text fails the test.
    QHash<QString, QByteArray> shown;
    for (const QByteArray &name : names) {
        const auto decoded = FileNameText::decode(name);
        QVERIFY2(!shown.contains(decoded.text), qPrintable(decoded.text));
        shown.insert(decoded.text, name);
        if (decoded.escaped)
            QCOMPARE(FileNameText::unescape(decoded.text), name);
    }
}

void ValueTests::remoteCommands()
{
    // Inside single quotes the shell expands nothing, and a quote can't be escaped there. Each one
    // closes the string, adds \' and opens it again. The "--" ends the options, so that a name
    // can't be read as one.
    QCOMPARE(RemoteFileCommands::makeDirectory(u"/tmp/it's"_s), u"mkdir -- '/tmp/it'\\''s'"_s);
    // "test -e" follows links and is false for a dangling one, so "test -h" is needed to keep mv
    // from replacing such a link. The && chain runs mv only when both tests find the name free.
    QCOMPARE(RemoteFileCommands::rename(u"/a/-x"_s, u"/a/$(y)"_s),
             u"test ! -e '/a/$(y)' && test ! -h '/a/$(y)' && mv -- '/a/-x' '/a/$(y)'"_s);
    // Onto itself: mv alone, which reports that there is nothing to move.
    QCOMPARE(RemoteFileCommands::rename(u"/a/x"_s, u"/a/x"_s), u"mv -- '/a/x' '/a/x'"_s);
    QCOMPARE(RemoteFileCommands::remove({u"/a"_s, u"/b c"_s, u"/d'"_s}), u"rm -rf -- '/a' '/b c' '/d'\\'''"_s);
}

void ValueTests::nameProblems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << u"新建文件夹"_s << true;
    QTest::newRow("quotes and dollar") << u"it's $(x)"_s << true;
    QTest::newRow("empty") << u""_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("dot") << u"."_s << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("tab") << u"a\tb"_s << false;
    QTest::newRow("zero width joiner is format") << u"a\u200Db"_s << false;
}

void ValueTests::nameProblems()
{
    QFETCH(QString, name);
    QFETCH(bool, usable);
    // nameProblem() returns a value when there is something to complain about, so an empty
    // optional means the name is usable.
    QCOMPARE(!RemoteFileCommands::nameProblem(name).has_value(), usable);
}

// What a prompt's value does in a remote folder that lists "a.txt" and
// "b": a command, or the sentence shown instead.
void ValueTests::nameCommands_data()
{
    QTest::addColumn<QString>("renamed"); // empty: a new folder
    QTest::addColumn<bool>("escaped");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("problem");
    const QString taken = u"已有名为“b”的项目，未重命名。"_s;
    QTest::newRow("new folder, trimmed") << QString() << false << u"  new  "_s << u"mkdir -- '/srv/new'"_s
                                         << QString();
    // The listing is the server's business when a folder is made: mkdir
    // itself refuses a name that exists.
    QTest::newRow("new folder with a listed name") << QString() << false << u"b"_s << u"mkdir -- '/srv/b'"_s
                                                   << QString();
    QTest::newRow("rename") << u"a.txt"_s << false << u"c.txt"_s
                            << u"test ! -e '/srv/c.txt' && test ! -h '/srv/c.txt' && mv -- '/srv/a.txt' '/srv/c.txt'"_s
                            << QString();
    QTest::newRow("rename onto another entry") << u"a.txt"_s << false << u"b"_s << QString() << taken;
    // The value is trimmed before it is looked up, so surrounding spaces don't get past the check
    // against the listing.
    QTest::newRow("rename onto another entry, spaced") << u"a.txt"_s << false << u" b "_s << QString() << taken;
    // "a.txt" is in the listing too, but an entry's own name does not count as taken.
    QTest::newRow("rename onto itself") << u"a.txt"_s << false << u"a.txt"_s << u"mv -- '/srv/a.txt' '/srv/a.txt'"_s
                                        << QString();
    // The listing is compared with case, so "A.txt" is not refused here. Whether the server treats
    // it as the same file is left to the two tests in the command.
    QTest::newRow("name differs in case only") << u"a.txt"_s << false << u"A.txt"_s
                                               << u"test ! -e '/srv/A.txt' && test ! -h '/srv/A.txt' && mv -- "
                                                  "'/srv/a.txt' '/srv/A.txt'"_s
                                               << QString();
    QTest::newRow("blank") << QString() << false << u"   "_s << QString() << u"请输入名称。"_s;
    QTest::newRow("dot dot") << u"a.txt"_s << false << u".."_s << QString() << u"名称不能是 . 或 ..。"_s;
    QTest::newRow("control character") << QString() << false << u"a\nb"_s << QString()
                                       << u"名称不能包含控制字符。"_s;
    FileEntry escaped = file(u"a\\x0Ab"_s);
    escaped.hasEscapedName = true;
    // The new name "c" would be fine. It is the old name that rules out the rename, because its
    // shown text is not the name on the server.
    QTest::newRow("escaped entry") << escaped.name << true << u"c"_s << QString() << unusableNameMessage(escaped);
}

void ValueTests::nameCommands()
{
    QFETCH(QString, renamed);
    QFETCH(bool, escaped);
    QFETCH(QString, value);
    QFETCH(QString, command);
    QFETCH(QString, problem);
    // folder() places "b" under "/d", so its path is "/d/b" and not "/srv/b". The rows that refuse
    // "b" therefore depend on a match by name.
    QList<FileEntry> listed{file(u"a.txt"_s, 0, {}, u"/srv"_s), folder(u"b"_s)};
    // Stays empty when the row has no old name, which makes nameCommand() create a folder instead
    // of renaming.
    std::optional<FileEntry> entry;
    if (!renamed.isEmpty()) {
        entry = file(renamed, 0, {}, u"/srv"_s);
        entry->hasEscapedName = escaped;
    }
    const auto made = RemoteFileCommands::nameCommand(u"/srv"_s, value, entry, listed);
    // A result holds either a command or a problem, and the table leaves the other column empty.
    // error() is read only when there is no value.
    QCOMPARE(made.value_or(QString()), command);
    QCOMPARE(made ? QString() : made.error(), problem);
    // The local side checks the value by the same rule; only the remote
    // listing's rule is the remote side's own.
    const auto name = RemoteFileCommands::typedName(value, entry);
    // typedName() isn't given the listing, so it must accept a value that nameCommand() refuses as
    // taken. For the other refusals both must give the same sentence.
    const bool listingRefused = problem.startsWith(u"已有名为"_s);
    QCOMPARE(name ? QString() : name.error(), listingRefused ? QString() : problem);
}

void ValueTests::listingCommand_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("start");
    QTest::newRow("absolute") << u"/var/log"_s << u"cd -- '/var/log' && printf"_s;
    // $HOME is in double quotes so that the remote shell expands it, while a home path with spaces
    // stays one word.
    QTest::newRow("empty is home") << u""_s << u"cd -- \"$HOME\" && printf"_s;
    QTest::newRow("tilde") << u"~"_s << u"cd -- \"$HOME\" && printf"_s;
    // A tilde inside quotes is not expanded by the shell, so "~/" becomes "$HOME"/ and only the
    // rest goes into single quotes.
    QTest::newRow("under home") << u"~/src"_s << u"cd -- \"$HOME\"/'src' && printf"_s;
    QTest::newRow("quote") << u"/tmp/it's"_s << u"cd -- '/tmp/it'\\''s' && printf"_s;
}

void ValueTests::listingCommand()
{
    QFETCH(QString, path);
    QFETCH(QString, start);
    const QString command = RemoteFileBrowser::listingCommand(path);
    QVERIFY2(command.startsWith(start), qPrintable(command));
    // Descriptor 3 is a copy of the outer standard output, opened for the whole group, and the
    // group ends with the status kept in s.
    QVERIFY(command.endsWith(u"exit \"$s\"; } 3>&1"_s));
    // "-mindepth 1" leaves out the folder itself, "-maxdepth 1" keeps find from descending, and
    // the race option silences errors about entries that vanish during the listing.
    QVERIFY(command.contains(u"LC_ALL=C find . -ignore_readdir_race -mindepth 1 -maxdepth 1 \\("_s));
    // The order of the redirections matters: "2>&1" first points errors at the stream captured
    // here, then ">&3" moves the listing to the outer output. Swapped, errors would follow the
    // listing to descriptor 3.
    QVERIFY(command.contains(u" -o -printf '__TOVIK_UNREADABLE__%f\\0' \\) 2>&1 >&3 3>&-)"_s));
    QVERIFY(command.contains(u"printf '__TOVIK_PWD__%s\\0' \"$PWD\""_s));
    // Records end in a NUL because a file name can hold a line feed but never a NUL. The name is
    // the last field, so a tab inside it can't shift the fields before it.
    QVERIFY(command.contains(u"-printf '__TOVIK_ENTRY__%y%Y\\t%s\\t%M\\t%TY-%Tm-%Td %TH:%TM:%TS\\t%u/%g\\t%f\\0'"_s));
}

void ValueTests::bookmarks()
{
    QTemporaryDir dir;
    // This local hides the file() helper for the rest of the method.
    const QString file = dir.filePath(u"settings.ini"_s);
    const QUuid profile = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    {
        // The inner scope destroys the store and then the settings, whose destructor writes
        // pending changes, before the file is opened again below.
        QSettings settings(file, QSettings::IniFormat);
        RemoteDirectoryBookmarkStore store(&settings);
        QVERIFY(store.bookmarks(profile).isEmpty());
        QVERIFY(!store.takeLoadNotice());
        QVERIFY(store.save(u"  日志  "_s, u"/var/log"_s, profile));
        QVERIFY(store.save(u"app"_s, u"/srv/app"_s, profile));
        // Paths are compared as text, so "/srv/app" and "/srv/app/" are two bookmarks. Together
        // with "/var/log" that makes the 3 expected below.
        QVERIFY(store.save(u"app slash"_s, u"/srv/app/"_s, profile));
        QVERIFY(store.save(u"x"_s, u"/x"_s, other));
        // Taken before the path is saved again. An equal id afterwards shows that the bookmark was
        // updated and not replaced by a new one.
        const QUuid firstID = store.bookmarks(profile).first().id;
        // The same path again renames in place.
        QVERIFY(store.save(u"logs"_s, u"/var/log"_s, profile));
        const auto list = store.bookmarks(profile);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.first().id, firstID);
        QCOMPARE(list.first().name, u"logs"_s);
        QCOMPARE(store.bookmark(u"/srv/app"_s, profile)->name, u"app"_s);
        // Removing the last bookmark of a profile must also drop the profile's id from the stored
        // value, which is checked on the raw bytes below.
        store.remove(store.bookmarks(other).first(), other);
        QVERIFY(store.bookmarks(other).isEmpty());
        // Removing from a profile without bookmarks still writes.
        store.remove(RemoteDirectoryBookmark{}, QUuid::createUuid());
    }
    QSettings settings(file, QSettings::IniFormat);
    const QByteArray stored = settings.value(QString::fromLatin1(RemoteDirectoryBookmarkStore::key)).toByteArray();
    QVERIFY(!stored.contains(uuidText(other).toUtf8()));
    // A new store on the reopened file shows that names, paths and order survive in the file and
    // not just in memory.
    RemoteDirectoryBookmarkStore again(&settings);
    const auto list = again.bookmarks(profile);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].name, u"logs"_s);
    QCOMPARE(list[2].path, u"/srv/app/"_s);
}

void ValueTests::bookmarkRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("blank name") << u"   "_s << u"/tmp"_s;
    QTest::newRow("line break in name") << u"a\nb"_s << u"/tmp"_s;
    QTest::newRow("tab in name") << u"a\tb"_s << u"/tmp"_s;
    QTest::newRow("relative") << u"t"_s << u"tmp"_s;
    // The store doesn't expand "~", so such a path counts as relative and is refused.
    QTest::newRow("tilde") << u"t"_s << u"~/tmp"_s;
    QTest::newRow("tab in path") << u"t"_s << u"/tmp/a\tb"_s;
    QTest::newRow("line break in path") << u"t"_s << u"/tmp/a\nb"_s;
    QTest::newRow("supplementary format in path") << u"t"_s << u"/tmp/\U000E0041"_s;
}

void ValueTests::bookmarkRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"s.ini"_s), QSettings::IniFormat);
    RemoteDirectoryBookmarkStore store(&settings);
    // The spy is connected before save(), as it counts only signals sent after its creation. A
    // refused save must leave no trace: no bookmark, no signal and no key in the settings.
    QSignalSpy changed(&store, &RemoteDirectoryBookmarkStore::changed);
    const QUuid profile = QUuid::createUuid();
    QVERIFY(!store.save(name, path, profile));
    QVERIFY(store.bookmarks(profile).isEmpty());
    QCOMPARE(changed.size(), 0);
    QVERIFY(!settings.contains(QString::fromLatin1(RemoteDirectoryBookmarkStore::key)));
}

void ValueTests::unreadableBookmarksKeptAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"s.ini"_s);
    // This is well-formed JSON, but its key is no UUID and its list holds no bookmarks, so the
    // refusal comes from the content and not from the parser.
    const QByteArray broken("{\"not a uuid\": [1, 2]}");
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(RemoteDirectoryBookmarkStore::key), broken);
    }
    QSettings settings(file, QSettings::IniFormat);
    RemoteDirectoryBookmarkStore store(&settings);
    const QUuid profile = QUuid::createUuid();
    // An unreadable value reads as no bookmarks, and the notice tells the user where the old value
    // went.
    QVERIFY(store.bookmarks(profile).isEmpty());
    const auto notice = store.takeLoadNotice();
    QVERIFY(notice);
    QVERIFY(notice->contains(QString::fromLatin1(RemoteDirectoryBookmarkStore::asideKey)));
    QVERIFY(!store.takeLoadNotice()); // told once
    // Saving writes a new value under the main key, and the unreadable bytes must still be intact
    // under the aside key afterwards.
    QVERIFY(store.save(u"t"_s, u"/tmp"_s, profile));
    QCOMPARE(settings.value(QString::fromLatin1(RemoteDirectoryBookmarkStore::asideKey)).toByteArray(), broken);

    // A second unreadable value does not push the first one out.
    settings.setValue(QString::fromLatin1(RemoteDirectoryBookmarkStore::key), QByteArray("[]]"));
    RemoteDirectoryBookmarkStore second(&settings);
    QVERIFY(second.takeLoadNotice());
    QCOMPARE(settings.value(QString::fromLatin1(RemoteDirectoryBookmarkStore::asideKey)).toByteArray(), broken);
    // The aside key is already in use, so the second value goes to the same key with ".2" added.
    QCOMPARE(settings.value(QString::fromLatin1(RemoteDirectoryBookmarkStore::asideKey) + u".2"_s).toByteArray(),
             QByteArray("[]]"));
}

void ValueTests::bookmarksReadOtherForm()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"s.ini"_s), QSettings::IniFormat);
    const QUuid profile = QUuid::createUuid();
    // An array in which a profile's id is followed by the list of its bookmarks, in place of an
    // object with the ids as keys.
    const QByteArray alternating = "[\"" + uuidText(profile).toUtf8() + "\",[{\"id\":\""
        + uuidText(QUuid::createUuid()).toUtf8() + "\",\"name\":\"log\",\"path\":\"/var/log\"}]]";
    settings.setValue(QString::fromLatin1(RemoteDirectoryBookmarkStore::key), alternating);
    RemoteDirectoryBookmarkStore store(&settings);
    // No notice means the value was accepted as it is and not put aside as unreadable.
    QVERIFY(!store.takeLoadNotice());
    QCOMPARE(store.bookmarks(profile).size(), 1);
    QCOMPARE(store.bookmarks(profile).first().path, u"/var/log"_s);
}

// Starts a QCoreApplication without any GUI, so the tests run on a machine that has no display.
QTEST_GUILESS_MAIN(ValueTests)
#include "ValueTests.moc"
