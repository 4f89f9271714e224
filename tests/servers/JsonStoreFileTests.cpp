// The shared small-file mechanism: where the data folder is, atomic writes,
// and unreadable files that survive the next write under a set-aside name.

#include "JsonStoreFile.h"
#include "Files.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

QStringList setAsideFiles(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name + u".unreadable-*"_s}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

class JsonStoreFileTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dataFolderIsNotCreatedUntilWrite();
    void writeReplacesWhole();
    void rejectedContentsSurviveTheWrite();
    void unreadableFiles_data();
    void unreadableFiles();
    void setAsideNamesNeverCollide();
    void failedWriteKeepsOldFile();
};

void JsonStoreFileTests::dataFolderIsNotCreatedUntilWrite()
{
    const QString folder = JsonStoreFile::dataFolder();
    QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/TovikSSH"_s);
    QVERIFY2(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")), "the tests must run isolated");
    QDir(folder).removeRecursively();

    JsonStoreFile file(JsonStoreFile::inDataFolder(u"groups.json"_s));
    QVERIFY(!file.read());
    QVERIFY(!file.problem());
    QVERIFY(!QFileInfo::exists(folder));

    QVERIFY(file.write("[]"));
    QCOMPARE(readFile(folder + u"/groups.json"_s), QByteArray("[]"));
    QDir(folder).removeRecursively();
}

void JsonStoreFileTests::writeReplacesWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a/b/servers.json"_s);
    JsonStoreFile file(path);
    QVERIFY(file.write("[1,2,3,4,5]"));
    QVERIFY(file.write("[]"));
    QCOMPARE(readFile(path), QByteArray("[]"));
    QCOMPARE(JsonStoreFile(path).read().value(), QByteArray("[]"));
    QVERIFY(setAsideFiles(dir.filePath(u"a/b"_s), u"servers.json"_s).isEmpty());
}

void JsonStoreFileTests::rejectedContentsSurviveTheWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"servers.json"_s);
    QVERIFY(writeFile(path, "{not json"));
    JsonStoreFile file(path);
    QCOMPARE(file.read().value(), QByteArray("{not json"));
    QVERIFY(!file.problem());
    file.rejectContents();
    const auto sentence = file.problem();
    QVERIFY(sentence);
    QVERIFY(sentence->contains(u"servers.json"_s));
    QVERIFY(sentence->contains(dir.path()));

    QVERIFY(file.write("[]"));
    QVERIFY(!file.problem());
    QCOMPARE(readFile(path), QByteArray("[]"));
    const QStringList aside = setAsideFiles(dir.path(), u"servers.json"_s);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QRegularExpression(u"^servers\\.json\\.unreadable-\\d{8}T\\d{6}$"_s).match(aside.first()).hasMatch());
    QCOMPARE(file.setAsidePath(), dir.filePath(aside.first()));
    QCOMPARE(readFile(dir.filePath(aside.first())), QByteArray("{not json"));

    // Only the first write moves anything aside.
    QVERIFY(file.write("[1]"));
    QCOMPARE(setAsideFiles(dir.path(), u"servers.json"_s).size(), 1);
}

void JsonStoreFileTests::unreadableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("mode 0000") << u"mode0000"_s;
    QTest::newRow("a folder in its place") << u"folder"_s;
    QTest::newRow("a dangling link") << u"dangling"_s;
}

void JsonStoreFileTests::unreadableFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"host-keys.json"_s);
    if (kind == u"mode0000") {
        QVERIFY(writeFile(path, "{}"));
        QFile::setPermissions(path, {});
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path + u"/inside"_s));
    } else {
        QVERIFY(QFile::link(dir.filePath(u"missing"_s), path));
    }
    QString setAside;
    // Root reads a mode-0000 file: the store runs as the test account.
    QM_AS_TEST_ACCOUNT(QStringList{dir.path()}, [&]() -> QString {
        JsonStoreFile file(path);
        if (file.read())
            return u"the unreadable file was read"_s;
        if (!file.problem())
            return u"no problem reported"_s;
        if (!file.write("{}"))
            return u"the new contents were not written"_s;
        if (kind == u"folder" && !QFileInfo(file.setAsidePath() + u"/inside"_s).isDir())
            return u"the folder was not set aside whole"_s;
        return {};
    });
    QCOMPARE(readFile(path), QByteArray("{}"));
    QCOMPARE(setAsideFiles(dir.path(), u"host-keys.json"_s).size(), 1);
}

void JsonStoreFileTests::setAsideNamesNeverCollide()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"groups.json"_s);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(writeFile(path, QByteArray::number(i) + "garbage"));
        JsonStoreFile file(path);
        QVERIFY(file.read());
        file.rejectContents();
        QVERIFY(file.write("[]"));
    }
    const QStringList aside = setAsideFiles(dir.path(), u"groups.json"_s);
    QCOMPARE(aside.size(), 3);
    QSet<QByteArray> contents;
    for (const QString &name : aside)
        contents.insert(readFile(dir.filePath(name)));
    QCOMPARE(contents, (QSet<QByteArray>{"0garbage", "1garbage", "2garbage"}));
}

void JsonStoreFileTests::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    // The folder cannot be made: a plain file stands where it should be.
    QVERIFY(writeFile(dir.filePath(u"blocked"_s), "x"));
    const auto blocked = JsonStoreFile(dir.filePath(u"blocked/servers.json"_s)).write("[]");
    QVERIFY(!blocked);
    QVERIFY(!blocked.error().isEmpty());

    // Root writes into a read-only folder: the store runs as the test account.
    const QString folder = dir.filePath(u"ro"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/servers.json"_s;
    QVERIFY(writeFile(path, "bad"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QM_AS_TEST_ACCOUNT(QStringList{dir.path()}, [&]() -> QString {
        JsonStoreFile file(path);
        if (!file.read())
            return u"the file could not be read"_s;
        file.rejectContents();
        if (file.write("[]"))
            return u"a write into a read-only folder succeeded"_s;
        if (!file.problem())
            return u"the rejected contents are no longer waiting to be set aside"_s;
        return {};
    });
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readFile(path), QByteArray("bad"));
}

QTEST_MAIN(JsonStoreFileTests)
#include "JsonStoreFileTests.moc"
