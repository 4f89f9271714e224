// Command snippets: the danger test, the file format, and the store's
// behaviour around shared use, unreadable files and failed writes.

#include "CommandSnippetStore.h"
#include "JsonStoreFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Checks the danger test on plain command text, then drives the snippet store through real files,
// comparing its list in memory with what lands on disk. A test may plant a file before it builds a
// store, since the store's state at the start is part of what is checked. The init slot supplies a
// new temporary folder and path() names the snippet file in it; one test builds a store without a
// path and so uses the default data folder.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each call draws a new UUID, so snippets with equal names are still different entries. To replace
// an entry, a test must save the object it already holds.
CommandSnippet snippet(const QString &name, const QString &command = u"uptime"_s)
{
    return CommandSnippet{QUuid::createUuid(), name, command, u"系统"_s};
}

} // namespace

class SnippetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void dangerous_data();
    void dangerous();
    void fileFormat();
    void saveAppendsThenReplacesInPlace();
    void removeMissingStillWrites();
    void firstSaveCreatesDataFolder();
    void undecodableFile_data();
    void undecodableFile();
    void failedWriteKeepsChangeAndTells();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(u"snippets.json"_s); }
};

// Qt Test calls this before each test function and each data row. The assignment destroys the
// previous QTemporaryDir and its files, so no row finds a file left by another.
void SnippetTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void SnippetTests::dangerous_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("dangerous");
    QTest::newRow("plain") << u"df -h"_s << false;
    QTest::newRow("sudo REBOOT") << u"sudo REBOOT"_s << true;
    // Only the text counts: the shell would merely print the quoted words, yet the row expects
    // true.
    QTest::newRow("echo rm -rf") << u"echo 'rm -rf'"_s << true;
    QTest::newRow("rm -r folder") << u"rm -r /tmp/x"_s << false;
    QTest::newRow("rm -fr") << u"rm -fr /"_s << false;
    QTest::newRow("mkfs") << u"mkfs.ext4 /dev/sdb1"_s << true;
    QTest::newRow("shutdown") << u"shutdown -h now"_s << true;
    QTest::newRow("word holding reboot") << u"systemctl status rebooter"_s << true;
    QTest::newRow("fork bomb") << u":(){ :|:& };:"_s << true;
    QTest::newRow("dd if=") << u"dd if=/dev/zero of=/dev/sda"_s << true;
    QTest::newRow("dd with two blanks") << u"dd  if=/dev/zero"_s << false;
}

void SnippetTests::dangerous()
{
    QFETCH(QString, command);
    QFETCH(bool, dangerous);
    QCOMPARE(snippet(u"x"_s, command).isPotentiallyDangerous(), dangerous);
}

void SnippetTests::fileFormat()
{
    CommandSnippetStore store(path());
    const CommandSnippet s{QUuid(u"0a1b2c3d-0000-4000-8000-00000000abcd"_s), u"磁盘"_s, u"df -h"_s, u"系统"_s};
    store.save(s);
    // Pins the exact bytes: the key order, no blanks, an upper-case id and Chinese as plain UTF-8.
    // QJsonDocument sorts keys and QUuid::toString gives lower case, so those defaults would fail
    // here.
    QCOMPARE(readAll(path()),
             QByteArray(R"([{"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","name":"磁盘","command":"df -h","group":"系统"}])"));
    // Read back without regard to letter case, other keys ignored.
    writeAll(path(), R"([{"extra":1,"group":"g","command":"c","name":"n","id":"0a1b2c3d-0000-4000-8000-00000000abcd"}])");
    const auto list = CommandSnippetCodec::decodeList(readAll(path()));
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    QCOMPARE(list->first().id, s.id);
    QCOMPARE(list->first().group, u"g"_s);
}

void SnippetTests::saveAppendsThenReplacesInPlace()
{
    CommandSnippetStore store(path());
    CommandSnippet a = snippet(u"a"_s), b = snippet(u"b"_s);
    store.save(a);
    store.save(b);
    a.name = u"a2"_s;
    // The id is unchanged, so this overwrites the first entry. Appending would give three entries,
    // and removing then appending would put a2 after b.
    store.save(a);
    QCOMPARE(store.snippets(), (QList<CommandSnippet>{a, b}));
    const auto onDisk = CommandSnippetCodec::decodeList(readAll(path()));
    QCOMPARE(*onDisk, store.snippets());
}

void SnippetTests::removeMissingStillWrites()
{
    CommandSnippetStore store(path());
    const CommandSnippet a = snippet(u"a"_s);
    store.setSnippets({a}); // not written
    QVERIFY(!QFile::exists(path()));
    // No entry has this id, so the list stays the same, yet it is written out: the file, absent
    // until now, then holds a.
    store.remove(snippet(u"not there"_s));
    QCOMPARE(store.snippets(), QList<CommandSnippet>{a});
    QCOMPARE(*CommandSnippetCodec::decodeList(readAll(path())), QList<CommandSnippet>{a});
    store.remove(a);
    QCOMPARE(readAll(path()), QByteArray("[]"));
}

void SnippetTests::firstSaveCreatesDataFolder()
{
    // The default data folder must not exist when the test starts. The last line deletes it, so
    // that this check also holds on the next run.
    QVERIFY(!QFileInfo::exists(JsonStoreFile::dataFolder()));
    CommandSnippetStore store;
    QVERIFY(store.snippets().isEmpty());
    QVERIFY(!store.errorMessage());
    QVERIFY(!QFileInfo::exists(JsonStoreFile::dataFolder()));
    store.save(snippet(u"a"_s));
    QCOMPARE(store.path(), JsonStoreFile::inDataFolder(u"snippets.json"_s));
    QVERIFY(QFileInfo::exists(store.path()));
    QDir(JsonStoreFile::dataFolder()).removeRecursively();
}

void SnippetTests::undecodableFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("element without group") << QByteArray(R"([{"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","name":"n","command":"c"}])");
    QTest::newRow("id not a UUID") << QByteArray(R"([{"id":"x","name":"n","command":"c","group":"g"}])");
    QTest::newRow("object, not array") << QByteArray(R"({"name":"n"})");
    QTest::newRow("not JSON") << QByteArray("[{");
}

void SnippetTests::undecodableFile()
{
    QFETCH(QByteArray, contents);
    writeAll(path(), contents);
    CommandSnippetStore store(path());
    QVERIFY(store.snippets().isEmpty());
    QVERIFY(store.errorMessage());
    QVERIFY(store.errorMessage()->contains(u"snippets.json"_s));
    // Saving must not destroy a file that could not be read: the old bytes move to a file beside
    // it, and the new one starts with this snippet alone.
    store.save(snippet(u"a"_s));
    QCOMPARE(store.snippets().size(), 1);
    const QStringList aside = QDir(m_dir->path()).entryList({u"snippets.json.unreadable-*"_s});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readAll(m_dir->filePath(aside.first())), contents);
    QCOMPARE(CommandSnippetCodec::decodeList(readAll(path()))->size(), 1);
}

void SnippetTests::failedWriteKeepsChangeAndTells()
{
    // A regular file where the folder should be: no folder can be made.
    writeAll(m_dir->filePath(u"blocker"_s), "x");
    const QString blocked = m_dir->filePath(u"blocker/snippets.json"_s);
    CommandSnippetStore store(blocked);
    QSignalSpy errors(&store, &CommandSnippetStore::errorMessageChanged);
    const CommandSnippet a = snippet(u"a"_s);
    // The write fails but the snippet stays in the list, so the edit is kept while the store
    // lives.
    store.save(a);
    QCOMPARE(store.snippets(), QList<CommandSnippet>{a});
    QVERIFY(store.errorMessage());
    QVERIFY(store.errorMessage()->startsWith(u"保存命令片段失败："_s));
    // Counted before clearErrorMessage is called, so the one signal belongs to the failed save.
    QCOMPARE(errors.count(), 1);
    store.clearErrorMessage();
    QVERIFY(!store.errorMessage());
}

QTEST_GUILESS_MAIN(SnippetTests)
#include "SnippetTests.moc"
