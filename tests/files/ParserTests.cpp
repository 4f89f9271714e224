// The NUL-record reader of the remote listing: hostile names, the marker
// rules, and the same result whatever byte the output is cut at.

#include "EntryNames.h"
#include "FileNameText.h"
#include "RemoteEntryParser.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The closing NUL, not a line feed, ends a record, so a path or name may hold line feeds and still
// be one record.
QByteArray pathRecord(const QByteArray &path) { return "__TOVIK_PWD__" + path + '\0'; }

// Builds one record of six fields with a tab between them: type, size, mode, date, owner/group,
// name. The name comes last and goes in raw, so a tab inside it can be told from a separator only
// by counting the five tabs before it.
QByteArray entryRecord(const QByteArray &name, const QByteArray &type = "f", const QByteArray &size = "12")
{
    // Only the first letter of the type picks the mode, so the two-letter types of linksToFolders
    // work too: "ld" gets a link's mode and "ff" a file's.
    const QByteArray mode = type.startsWith('d') ? "drwxr-xr-x" : (type.startsWith('l') ? "lrwxrwxrwx" : "-rw-r--r--");
    return "__TOVIK_ENTRY__" + type + '\t' + size + '\t' + mode + "\t2024-03-05 09:07:03.5000000000\troot/root\t"
        + name + '\0';
}

// Everything a name on a server can be that must not break the listing.
QByteArray hostileListing()
{
    // The login text has no NUL of its own, so it shares a record with the path marker; the path
    // must be found behind it.
    QByteArray out = "stray text from a login script" + pathRecord("/srv/x");
    out += entryRecord("a1.txt\nhidden");
    out += entryRecord("x\n__TOVIK_PWD__");
    out += entryRecord("x\n__TOVIK_PWD__/etc"); // a slash: not a name, dropped
    out += entryRecord("..\r", "d");
    out += entryRecord("tab\there");
    // The byte E9 followed by a dot is not valid UTF-8, so the name can be shown only in escaped
    // form.
    out += entryRecord("caf\xe9.bin");
    out += entryRecord("数据 报告.txt");
    out += entryRecord("-rf");
    out += entryRecord("$(touch x)");
    // This name holds the entry marker and five more tabs. A reader that split at all tabs, or
    // looked for the marker inside a name, would make up a folder called "fake".
    out += entryRecord("x\n__TOVIK_ENTRY__d\t1\tdrwx\td\to-g\tfake");
    // The empty name, ".", ".." and "a/b" must give no row. With the slash name above, five of the
    // fourteen entry records are dropped and nine stay.
    out += entryRecord("");
    out += entryRecord(".", "d");
    out += entryRecord("..", "d");
    out += entryRecord("a/b");
    return out;
}

// The names, sorted: the parser keeps the server's order.
QStringList sortedNames(const QList<FileEntry> &entries)
{
    QStringList out = names(entries);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once for each row and reads it with QFETCH.
class ParserTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileNames();
    void splitAtEveryByte();
    void fields();
    void markerRules();
    void fieldCounts_data();
    void fieldCounts();
    void linksToFolders_data();
    void linksToFolders();
    void oversizedRecordDropped();
    void nameListedTwiceKeepsFirst();
    void unreadableEntries_data();
    void unreadableEntries();
};

// Parses the whole hostile listing in one call and checks the names as shown, then the path, the
// flag and the order of the rows.
void ParserTests::hostileNames()
{
    const auto result = RemoteEntryParser::parse(hostileListing());
    QCOMPARE(result.path, u"/srv/x"_s);
    QStringList expected{u"a1.txt\\x0Ahidden"_s, u"x\\x0A__TOVIK_PWD__"_s, u"..\\x0D"_s, u"tab\\x09here"_s,
                         u"caf\\xE9.bin"_s,     u"数据 报告.txt"_s,             u"-rf"_s,      u"$(touch x)"_s,
                         u"x\\x0A__TOVIK_ENTRY__d\\x091\\x09drwx\\x09d\\x09o-g\\x09fake"_s};
    // Sorted the same way as sortedNames does it, so the order of the literals above does not
    // matter.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sortedNames(result.entries), expected);
    for (const FileEntry &e : result.entries) {
        QVERIFY2(e.path.startsWith(u"/srv/x/"_s), qPrintable(e.path));
        QVERIFY(e.name != u".."_s && e.name != u"."_s);
        const bool plain = e.name == u"数据 报告.txt"_s || e.name == u"-rf"_s || e.name == u"$(touch x)"_s;
        // The flag must be set exactly for names whose shown text differs from their bytes: six of
        // the nine rows here, as the three plain ones are shown as they are.
        QCOMPARE(e.hasEscapedName, !plain);
    }
    // The escaped folder "..\r" stays a folder, first in the default order.
    QCOMPARE(result.entries.first().name, u"..\\x0D"_s);
    QVERIFY(result.entries.first().isDirectory);
    // Unescaping must give back the exact bytes, since the shown text "..\x0D" is not the name the
    // server knows.
    QCOMPARE(FileNameText::unescape(result.entries.first().name), QByteArray("..\r"));
}

// Feeds the same bytes in two parts, for each possible cut, and expects what a single parse gives.
// A cut may fall inside a marker, a field or a multi-byte character.
void ParserTests::splitAtEveryByte()
{
    const QByteArray output = hostileListing();
    const auto whole = RemoteEntryParser::parse(output);
    // The bound is inclusive: cut 0 feeds an empty first part and cut size() an empty second one,
    // and neither may change the result.
    for (qsizetype cut = 0; cut <= output.size(); ++cut) {
        RemoteRecordStream stream;
        stream.feed(QByteArrayView(output).first(cut));
        // Entries are taken between the two feeds as well. Adding both batches shows that a row is
        // handed out once, neither lost nor repeated by the early take.
        QList<FileEntry> entries = stream.takeEntries();
        stream.feed(QByteArrayView(output).sliced(cut));
        stream.finish();
        entries += stream.takeEntries();
        // The whole result comes from parse in the default order, so the joined batches have to be
        // sorted before the lists can be compared.
        sortInDefaultOrder(entries);
        QCOMPARE(stream.path(), whole.path);
        QCOMPARE(entries, whole.entries);
    }
    // And one byte at a time.
    RemoteRecordStream stream;
    // The view points at the loop variable, so the stream has to copy the bytes it needs after the
    // call. No finish() is needed here, because the listing ends with a NUL and leaves no open
    // record.
    for (char c : output)
        stream.feed(QByteArrayView(&c, 1));
    QList<FileEntry> entries = stream.takeEntries();
    sortInDefaultOrder(entries);
    QCOMPARE(entries, whole.entries);
}

// Checks how one record's fields land in a FileEntry, then the path join at the root and the odd
// values.
void ParserTests::fields()
{
    const auto result = RemoteEntryParser::parse(pathRecord("/etc") + entryRecord("ssh", "d", "4096"));
    QCOMPARE(result.path, u"/etc"_s);
    QCOMPARE(result.entries.size(), 1);
    const FileEntry &e = result.entries.first();
    QCOMPARE(e.name, u"ssh"_s);
    QCOMPARE(e.path, u"/etc/ssh"_s);
    QVERIFY(e.isDirectory);
    QCOMPARE(e.size, 4096);
    // The record's date has a fraction, ".5000000000", which is cut off at the dot, not rounded.
    QCOMPARE(e.modificationDate, u"2024-03-05 09:07:03"_s);
    QCOMPARE(e.permissions, u"drwxr-xr-x"_s);
    QCOMPARE(e.ownerGroup, u"root/root"_s);

    // Joining at the root must not double the slash: "/" and "etc" give "/etc", not "//etc".
    const auto root = RemoteEntryParser::parse(pathRecord("/") + entryRecord("etc", "d"));
    QCOMPARE(root.entries.first().path, u"/etc"_s);

    // Malformed sizes give 0; a date without a fraction is taken whole.
    const QByteArray odd = pathRecord("/d") + "__TOVIK_ENTRY__f\t12x\t-rw-------\t2024-01-01 00:00:00\tu/g\ta"
        + '\0' + "__TOVIK_ENTRY__f\t\t-rw-------\t2024\tu/g\tb" + '\0'
        + "__TOVIK_ENTRY__f\t99999999999999999999\t-\t\tu/g\tc" + '\0';
    // The three sizes are "12x", an empty field and a twenty-digit number above the 64-bit limit.
    // Each record still gives a row; a bad size does not drop the entry, and "12x" is not read as
    // 12.
    const auto parsed = RemoteEntryParser::parse(odd);
    QCOMPARE(parsed.entries.size(), 3);
    for (const FileEntry &entry : parsed.entries)
        QCOMPARE(entry.size, 0);
    QCOMPARE(parsed.entries[0].modificationDate, u"2024-01-01 00:00:00"_s);
}

void ParserTests::markerRules()
{
    // Entries before the path are ignored, even when a path follows; only
    // the first path counts; a relative or unprintable path is refused.
    const auto early = RemoteEntryParser::parse(entryRecord("early") + pathRecord("/a") + entryRecord("one")
                                                + pathRecord("/b") + entryRecord("two"));
    QCOMPARE(early.path, u"/a"_s);
    // "early" is dropped because no path was known yet. "two" comes after the second path record,
    // yet it stays and is placed under "/a", since "/b" is ignored.
    QCOMPARE(sortedNames(early.entries), (QStringList{u"one"_s, u"two"_s}));
    QCOMPARE(early.entries.last().path, u"/a/two"_s);

    RemoteRecordStream relative;
    // With the path refused there is no folder to put "one" in, so the entry after it is dropped
    // too. refusedPath() tells this case from output that held no path record.
    relative.feed(pathRecord("home/x") + entryRecord("one"));
    QVERIFY(!relative.path());
    QVERIFY(relative.refusedPath());
    QVERIFY(relative.takeEntries().isEmpty());

    RemoteRecordStream control;
    control.feed(pathRecord("/tmp/a\nb") + entryRecord("one"));
    QVERIFY(!control.path());
    QVERIFY(control.refusedPath());

    RemoteRecordStream invalid;
    // The byte FF cannot occur in UTF-8, so this path has no faithful text form.
    invalid.feed(pathRecord("/tmp/\xff"));
    QVERIFY(invalid.refusedPath());

    // A record cut short by the end of the run is still read.
    RemoteRecordStream cut;
    // chopped(1) takes off the closing NUL. Until finish() the stream cannot know that the name is
    // complete, so it holds the record back.
    cut.feed(pathRecord("/a") + entryRecord("last").chopped(1));
    QVERIFY(cut.takeEntries().isEmpty());
    cut.finish();
    QCOMPARE(cut.takeEntries().size(), 1);
}

// An empty name in the second column means that the record must give no row.
void ParserTests::fieldCounts_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QString>("name");
    // With three fields the last one is still the name: type "f", size 5, name "short", and mode
    // and date left empty.
    QTest::newRow("three fields") << QByteArray("f\t5\tshort") << u"short"_s;
    QTest::newRow("two fields") << QByteArray("f\t5") << QString();
    // All five tabs are there but nothing follows the last, so the record is dropped for its empty
    // name, not for its field count.
    QTest::newRow("empty last field") << QByteArray("f\t5\t-rw\td\to/g\t") << QString();
}

void ParserTests::fieldCounts()
{
    QFETCH(QByteArray, rest);
    QFETCH(QString, name);
    // Built by hand because entryRecord writes all six fields.
    const auto result = RemoteEntryParser::parse(pathRecord("/d") + "__TOVIK_ENTRY__" + rest + '\0');
    if (name.isEmpty()) {
        QVERIFY(result.entries.isEmpty());
        return;
    }
    QCOMPARE(result.entries.size(), 1);
    QCOMPARE(result.entries.first().name, name);
    QCOMPARE(result.entries.first().size, 5);
    // The missing fields must come back empty, not filled with the name that stands in their
    // place.
    QVERIFY(result.entries.first().permissions.isEmpty());
    QVERIFY(result.entries.first().modificationDate.isEmpty());
}

// The first letter is the entry's own type and the second, if there is one, that of a link's
// target. "bin" appears both with "ld" and with "lf", so a verdict based on well-known folder
// names would fail a row.
void ParserTests::linksToFolders_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("folder");
    QTest::newRow("bin to a folder") << QByteArray("bin") << QByteArray("ld") << true;
    QTest::newRow("lib64 to a folder") << QByteArray("lib64") << QByteArray("ld") << true;
    QTest::newRow("sbin to a folder") << QByteArray("sbin") << QByteArray("ld") << true;
    QTest::newRow("any link to a folder") << QByteArray("current") << QByteArray("ld") << true;
    QTest::newRow("bin to a file") << QByteArray("bin") << QByteArray("lf") << false;
    QTest::newRow("bin to nowhere") << QByteArray("bin") << QByteArray("lN") << false;
    QTest::newRow("lib in a loop") << QByteArray("lib") << QByteArray("lL") << false;
    // A link with no second letter says nothing of its target and counts as a file.
    QTest::newRow("bin, target unknown") << QByteArray("bin") << QByteArray("l") << false;
    QTest::newRow("a folder") << QByteArray("etc") << QByteArray("dd") << true;
    QTest::newRow("a folder, one letter") << QByteArray("etc") << QByteArray("d") << true;
    QTest::newRow("a file") << QByteArray("bin") << QByteArray("ff") << false;
}

void ParserTests::linksToFolders()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    QFETCH(bool, folder);
    const auto result = RemoteEntryParser::parse(pathRecord("/") + entryRecord(name, type));
    QCOMPARE(result.entries.first().isDirectory, folder);
}

// The same name comes again in a later feed with another size and type. The first row must win, so
// the stream has to remember names across feeds.
void ParserTests::nameListedTwiceKeepsFirst()
{
    RemoteRecordStream stream;
    stream.feed(pathRecord("/d") + entryRecord("twice", "ff", "1") + entryRecord("other"));
    stream.feed(entryRecord("twice", "dd", "2"));
    const auto entries = stream.takeEntries();
    QCOMPARE(sortedNames(entries), (QStringList{u"other"_s, u"twice"_s}));
    // Picks the row by name, so the test does not depend on the order takeEntries gives.
    const FileEntry &kept = entries.first().name == u"twice"_s ? entries.first() : entries.last();
    QCOMPARE(kept.size, 1);
    QVERIFY(!kept.isDirectory);

    // A name and the name that reads like its escaped form are two rows.
    const auto both = RemoteEntryParser::parse(pathRecord("/d") + entryRecord("a\nb") + entryRecord("a\\x0Ab"));
    // The first name holds a real line feed and is shown as "a\x0Ab"; the second holds those
    // characters literally. Without escaping the backslash too, both would get one path and one
    // row would be lost as a duplicate.
    QCOMPARE(both.entries.size(), 2);
    QVERIFY(both.entries[0].path != both.entries[1].path);
}

// One record grows over three feeds without a NUL, past the size the stream is willing to hold.
void ParserTests::oversizedRecordDropped()
{
    RemoteRecordStream stream;
    stream.feed(pathRecord("/d"));
    stream.feed("__TOVIK_ENTRY__f\t1\t-\td\to/g\t");
    // 2 << 20 is 2,097,152 bytes, all part of the name field begun in the feed before.
    stream.feed(QByteArray(2 << 20, 'x'));
    // The "y" still belongs to the oversized record. The stream must skip up to its NUL and read
    // on from there, or "after" would be lost or "y" taken for a record.
    stream.feed(QByteArray("y") + '\0' + entryRecord("after"));
    const auto entries = stream.takeEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, u"after"_s);
}

// Each row gives the raw records and what the stream must make of them: whether the trouble was
// limited to single entries, which names could not be read, and the reasons without repeats.
void ParserTests::unreadableEntries_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<bool>("onlyEntriesFailed");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("reasons");
    const QByteArray listed = pathRecord("/d") + entryRecord("kept");
    const auto unreadable = [](const QByteArray &name) { return "__TOVIK_UNREADABLE__" + name + '\0'; };
    const auto errors = [](const QByteArray &text) { return "__TOVIK_ERRORS__" + text + '\0'; };
    const QByteArray dead = "Transport endpoint is not connected";
    QTest::newRow("a stale mount point")
        << listed + unreadable("gone") + errors("find: './gone': " + dead) << true << QStringList{u"gone"_s}
        << QStringList{QString::fromLatin1(dead)};
    // A name's line feed comes escaped in find's word, raw in its record.
    QTest::newRow("two, one with a line feed, one reason")
        << listed + unreadable("we\nird") + unreadable("gone")
               + errors("find: './we\\nird': " + dead + "\nfind: './gone': " + dead + '\n')
        << true << QStringList{u"we\\x0Aird"_s, u"gone"_s} << QStringList{QString::fromLatin1(dead)};
    // A link into a stale mount is listed; find still says why it fails.
    QTest::newRow("a link's target only") << listed + errors("find: './link': " + dead) << true << QStringList{}
                                          << QStringList{QString::fromLatin1(dead)};
    // This form opens the quote with a backtick and closes it with an apostrophe; the reason after
    // it must still be found.
    QTest::newRow("older find's backtick") << listed + unreadable("gone") + errors("find: `./gone': Permission denied")
                                           << true << QStringList{u"gone"_s} << QStringList{u"Permission denied"_s};
    // The quoted "." is the listed folder itself. One such line is enough to make the whole
    // listing a failure, and its reason is not put among those of the entries.
    QTest::newRow("the folder itself")
        << listed + unreadable("gone") + errors("find: './gone': " + dead + "\nfind: '.': Permission denied") << false
        << QStringList{u"gone"_s} << QStringList{QString::fromLatin1(dead)};
    // No entry is quoted here, so the message cannot be blamed on one.
    QTest::newRow("find's own trouble") << listed + errors("find: memory exhausted") << false << QStringList{}
                                        << QStringList{};
    // The name is kept, but without find's message nothing shows that the folder itself was read
    // well, so the answer is false.
    QTest::newRow("no word at all") << listed + unreadable("gone") << false << QStringList{u"gone"_s} << QStringList{};
    // Before the path nothing counts, and a name cannot start a record.
    QTest::newRow("before the path") << unreadable("early") + errors("find: './early': " + dead) + listed << false
                                     << QStringList{} << QStringList{};
    // Both markers stand in the middle of ordinary entry names, and must not be taken for records
    // of their own.
    QTest::newRow("a name holding the marker")
        << listed + entryRecord("x__TOVIK_ERRORS__find: './x': " + dead) + entryRecord("y__TOVIK_UNREADABLE__z")
        << false << QStringList{} << QStringList{};
    // "kept" already has a row, so it is not named again as unreadable, while its reason is still
    // reported.
    QTest::newRow("listed and unreadable under one name")
        << listed + unreadable("kept") + errors("find: './kept': " + dead) << true << QStringList{}
        << QStringList{QString::fromLatin1(dead)};
}

// Feeds the records in one piece and compares names and reasons unsorted, so they have to keep the
// order in which they came.
void ParserTests::unreadableEntries()
{
    QFETCH(QByteArray, records);
    QFETCH(bool, onlyEntriesFailed);
    QFETCH(QStringList, names);
    QFETCH(QStringList, reasons);
    RemoteRecordStream stream;
    stream.feed(records);
    stream.finish();
    QCOMPARE(stream.onlyEntriesFailed(), onlyEntriesFailed);
    QCOMPARE(stream.unreadable().names, names);
    QCOMPARE(stream.unreadable().reasons, reasons);
    // Named beside the listing, never a row of it.
    QVERIFY(std::ranges::none_of(stream.takeEntries(), [&](const FileEntry &e) { return names.contains(e.name); }));
}

// Parsing needs no window, so the tests run on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(ParserTests)
#include "ParserTests.moc"
