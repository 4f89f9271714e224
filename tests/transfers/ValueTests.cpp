// Transfer requests and items, paths as text and the free-name rule of the
// conflict policy.

#include "PathText.h"
#include "TargetSpace.h"
#include "TransferConflictPolicy.h"
#include "TransferConflictResolver.h"
#include "TransferQueueItem.h"
#include "TransferRequest.h"
#include "TransferStaging.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;

class ValueTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullTargetFromTheProbe_data();
    void fullTargetFromTheProbe();
    void reasonsAsSentences_data();
    void reasonsAsSentences();
    void enumerationTexts();
    void titleAndSubtitle_data();
    void titleAndSubtitle();
    void equality();
    void pathText_data();
    void pathText();
    void joinedPaths_data();
    void joinedPaths();
    void uniqueName_data();
    void uniqueName();
    void uniquePath_data();
    void uniquePath();
    void uniquePathSkipsOccupied_data();
    void uniquePathSkipsOccupied();
};

namespace {

template <typename E>
void checkRoundTrip(const QStringList &texts)
{
    QStringList seen;
    QSet<E> keys;
    for (E value : allCases<E>()) {
        seen << text(value);
        QCOMPARE(fromText<E>(text(value)), std::optional<E>(value));
        keys.insert(value);
    }
    QCOMPARE(seen, texts);
    // Each case is a key of its own in a hash.
    QCOMPARE(keys.size(), qsizetype(texts.size()));
    for (E value : allCases<E>())
        QVERIFY(keys.contains(value));
    QCOMPARE(fromText<E>(u"nonsense"_s), std::nullopt);
    QCOMPARE(fromText<E>(QString()), std::nullopt);
}

TransferRequest request(TransferDirection direction, const QStringList &sources, const QString &target)
{
    TransferRequest r;
    r.direction = direction;
    if (direction == TransferDirection::download) {
        r.remotePaths = sources;
        r.localDestination = target;
    } else {
        r.localPaths = sources;
        r.remoteDestination = target;
    }
    return r;
}

} // namespace

void ValueTests::enumerationTexts()
{
    checkRoundTrip<TransferDirection>({u"上传"_s, u"下载"_s});
    checkRoundTrip<TransferQueueItemState>({u"等待中"_s, u"传输中"_s, u"已完成"_s, u"失败"_s, u"已取消"_s, u"已跳过"_s});
    checkRoundTrip<TransferConflictPolicy>({u"覆盖"_s, u"跳过"_s, u"自动重命名"_s});
}

void ValueTests::titleAndSubtitle_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    const int down = int(TransferDirection::download);
    const int up = int(TransferDirection::upload);

    QTest::newRow("two downloads") << down << QStringList{u"/srv/a.txt"_s, u"/srv/b.txt"_s} << u"/home/u"_s
                                   << u"2 个项目"_s << u"下载到 /home/u"_s;
    QTest::newRow("one download") << down << QStringList{u"/srv/a.txt"_s} << u"/home/u"_s << u"a.txt"_s
                                  << u"下载到 /home/u"_s;
    QTest::newRow("no download") << down << QStringList{} << u"/home/u"_s << u"下载"_s << u"下载到 /home/u"_s;
    QTest::newRow("upload to site") << up << QStringList{u"/home/u/a.txt"_s} << u"/srv/site"_s << u"a.txt"_s
                                    << u"上传到 /srv/site"_s;
    QTest::newRow("three uploads") << up << QStringList{u"/a"_s, u"/b"_s, u"/c"_s} << u"/srv"_s << u"3 个项目"_s
                                   << u"上传到 /srv"_s;
    QTest::newRow("folder with trailing slashes") << up << QStringList{u"/home/u/site//"_s} << u"/srv"_s
                                                  << u"site"_s << u"上传到 /srv"_s;
    QTest::newRow("root") << down << QStringList{u"/"_s} << u"/tmp"_s << u"/"_s << u"下载到 /tmp"_s;
    QTest::newRow("empty path") << up << QStringList{QString()} << u"/srv"_s << u"上传"_s << u"上传到 /srv"_s;
    QTest::newRow("bare name") << down << QStringList{u"notes"_s} << u"/tmp"_s << u"notes"_s << u"下载到 /tmp"_s;
    QTest::newRow("pattern characters kept") << down << QStringList{u"/srv/a[1].txt"_s} << u"/tmp"_s
                                             << u"a[1].txt"_s << u"下载到 /tmp"_s;
    QTest::newRow("empty download target") << down << QStringList{u"/srv/x"_s} << QString() << u"x"_s
                                           << u"下载到 "_s;
}

void ValueTests::titleAndSubtitle()
{
    QFETCH(int, direction);
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    const TransferRequest r = request(TransferDirection(direction), sources, target);
    QTEST(r.title(), "title");
    QTEST(r.subtitle(), "subtitle");
}

void ValueTests::equality()
{
    TransferRequest a = request(TransferDirection::upload, {u"/a"_s}, u"/srv"_s);
    TransferRequest b = a;
    QCOMPARE(a, b);
    b.server.port = 2200; // the profile is compared over all its fields
    QVERIFY(a != b);
    b = a;
    b.password = QString(); // an empty password differs from none
    QVERIFY(a != b);
    QVERIFY(TransferRequest{}.id != TransferRequest{}.id);

    TransferQueueItem first;
    first.request = a;
    TransferQueueItem second = first;
    second.id = QUuid::createUuid();
    QVERIFY(first.id != second.id);
    QVERIFY(first.id != a.id);
    QVERIFY(first != second);
    second.id = first.id;
    QCOMPARE(first, second);
    second.progress = 0.5;
    QVERIFY(first != second);
}

void ValueTests::pathText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("parent");

    QTest::newRow("file") << u"/srv/site/index.html"_s << u"/srv/site/index.html"_s << u"index.html"_s
                          << u"/srv/site"_s;
    QTest::newRow("trailing slashes") << u"/srv/site//"_s << u"/srv/site"_s << u"site"_s << u"/srv"_s;
    QTest::newRow("under the root") << u"/etc"_s << u"/etc"_s << u"etc"_s << u"/"_s;
    QTest::newRow("root") << u"/"_s << u"/"_s << u"/"_s << u"/"_s;
    QTest::newRow("slashes only") << u"///"_s << u"/"_s << u"/"_s << u"/"_s;
    QTest::newRow("doubled slash inside") << u"/srv//site"_s << u"/srv//site"_s << u"site"_s << u"/srv"_s;
    QTest::newRow("doubled slash at the root") << u"//etc"_s << u"//etc"_s << u"etc"_s << u"/"_s;
    QTest::newRow("bare name") << u"notes"_s << u"notes"_s << u"notes"_s << QString();
    QTest::newRow("relative") << u"a/b/"_s << u"a/b"_s << u"b"_s << u"a"_s;
    QTest::newRow("empty") << QString() << QString() << QString() << QString();
    QTest::newRow("CJK and spaces") << u"/home/u/报告 2024/"_s << u"/home/u/报告 2024"_s << u"报告 2024"_s
                                    << u"/home/u"_s;
}

void ValueTests::pathText()
{
    QFETCH(QString, path);
    QTEST(PathText::withoutTrailingSlashes(path), "trimmed");
    QTEST(PathText::lastComponent(path), "last");
    QTEST(PathText::parent(path), "parent");
}

void ValueTests::joinedPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::newRow("root") << u"/"_s << u"etc"_s << u"/etc"_s;
    QTest::newRow("folder") << u"/var"_s << u"log"_s << u"/var/log"_s;
    QTest::newRow("folder with its slash") << u"/var/"_s << u"log"_s << u"/var/log"_s;
    QTest::newRow("no folder") << QString() << u"x"_s << u"x"_s;
    QTest::newRow("relative folder") << u"a"_s << u"b c"_s << u"a/b c"_s;
}

void ValueTests::joinedPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTEST(PathText::joined(folder, name), "joined");
}

void ValueTests::uniqueName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("report, two taken") << u"report.pdf"_s << QStringList{u"report.pdf"_s, u"report 1.pdf"_s}
                                       << u"report 2.pdf"_s;
    QTest::newRow("report, none taken") << u"report.pdf"_s << QStringList{} << u"report 1.pdf"_s;
    QTest::newRow("dot file") << u".env"_s << QStringList{u".env"_s} << u".env 1"_s;
    QTest::newRow("double extension") << u"backup.tar.gz"_s << QStringList{u"backup.tar.gz"_s}
                                      << u"backup.tar 1.gz"_s;
    QTest::newRow("no extension") << u"Makefile"_s << QStringList{u"Makefile"_s, u"Makefile 1"_s}
                                  << u"Makefile 2"_s;
    QTest::newRow("double dot") << u"scratch..tiff"_s << QStringList{} << u"scratch. 1.tiff"_s;
    QTest::newRow("trailing dot") << u"notes."_s << QStringList{} << u"notes 1"_s;
    QTest::newRow("comparison is exact") << u"a.txt"_s << QStringList{u"A 1.txt"_s} << u"a 1.txt"_s;
    QTest::newRow("gap is not filled first") << u"a.txt"_s << QStringList{u"a 2.txt"_s} << u"a 1.txt"_s;
    QStringList many;
    for (int n = 1; n <= 120; ++n)
        many << u"log %1.txt"_s.arg(n);
    QTest::newRow("past a hundred") << u"log.txt"_s << many << u"log 121.txt"_s;
    QTest::newRow("CJK") << u"报告.docx"_s << QStringList{} << u"报告 1.docx"_s;
}

void ValueTests::uniqueName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QTEST(TransferConflictResolver::uniqueName(name, QSet<QString>(existing.begin(), existing.end())), "expected");
}

// Free names for paths that do not name this machine's files.
void ValueTests::uniquePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("under the root") << u"/qm-no-such-file.txt"_s << u"/qm-no-such-file 1.txt"_s;
    QTest::newRow("relative, no slash") << u"qm-no-such.txt"_s << u"qm-no-such 1.txt"_s;
    QTest::newRow("trailing slash ignored") << u"/qm-nowhere/folder/"_s << u"/qm-nowhere/folder 1"_s;
}

void ValueTests::uniquePath()
{
    QFETCH(QString, path);
    QTEST(TransferConflictResolver::uniquePath(path), "expected");
}

// photo 1.jpg taken by a file, a folder or a symbolic link that points
// nowhere: each time the next number is the answer.
void ValueTests::uniquePathSkipsOccupied_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("occupiedBy");
    QTest::addColumn<QString>("occupiedName");
    QTest::addColumn<QString>("expected");
    const QStringList names{u"report.pdf"_s, u".env"_s, u"backup.tar.gz"_s, u"Makefile"_s};
    const QStringList firsts{u"report 1.pdf"_s, u".env 1"_s, u"backup.tar 1.gz"_s, u"Makefile 1"_s};
    const QStringList seconds{u"report 2.pdf"_s, u".env 2"_s, u"backup.tar 2.gz"_s, u"Makefile 2"_s};
    for (qsizetype i = 0; i < names.size(); ++i) {
        QTest::addRow("%s free", qPrintable(names[i])) << names[i] << QString() << QString() << firsts[i];
        for (const QString &kind : {u"file"_s, u"folder"_s, u"dangling link"_s})
            QTest::addRow("%s, %s", qPrintable(names[i]), qPrintable(kind))
                << names[i] << kind << firsts[i] << seconds[i];
    }
}

void ValueTests::uniquePathSkipsOccupied()
{
    QFETCH(QString, name);
    QFETCH(QString, occupiedBy);
    QFETCH(QString, occupiedName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString taken = dir.filePath(occupiedName);
    if (occupiedBy == u"file"_s) {
        QFile f(taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (occupiedBy == u"folder"_s) {
        QVERIFY(QDir().mkdir(taken));
    } else if (occupiedBy == u"dangling link"_s) {
        QVERIFY(QFile::link(dir.filePath(u"gone"_s), taken));
        QVERIFY(!QFileInfo::exists(taken));
    }
    // The given name itself exists: that is why the resolver is asked.
    QFile original(dir.filePath(name));
    QVERIFY(original.open(QIODevice::WriteOnly));
    QFETCH(QString, expected);
    QCOMPARE(TransferConflictResolver::uniquePath(dir.filePath(name)), dir.filePath(expected));
}

void ValueTests::fullTargetFromTheProbe_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("full");
    QTest::newRow("no room left") << QByteArray("quellmark-space 1024 0\nquellmark-inodes 3000 2990\n") << true;
    QTest::newRow("a partial block left") << QByteArray("quellmark-space 1024 12\nquellmark-inodes 3000 2990\n") << true;
    QTest::newRow("room left") << QByteArray("quellmark-space 1048576 204800\nquellmark-inodes 3000 2990\n") << false;
    QTest::newRow("no inodes left") << QByteArray("quellmark-space 1048576 204800\nquellmark-inodes 3000 0\n") << true;
    // /proc and friends report no size at all.
    QTest::newRow("pseudo file system") << QByteArray("quellmark-space 0 0\nquellmark-inodes 0 0\n") << false;
    QTest::newRow("after a login banner") << QByteArray("Welcome!\nquellmark-space 1024 0\n") << true;
    QTest::newRow("df could not tell") << QByteArray() << false;
    QTest::newRow("garbled") << QByteArray("quellmark-space x 0\nquellmark-space 10 -1\n") << false;
}

void ValueTests::fullTargetFromTheProbe()
{
    QFETCH(QByteArray, output);
    QTEST(TargetSpace::remoteReportsFull(output), "full");
}

void ValueTests::reasonsAsSentences_data()
{
    QTest::addColumn<QString>("said"); // the system's words in the C locale
    QTest::addColumn<QString>("placed");
    QTest::addColumn<QString>("folder");
    const QString file = u"/etc/app.conf"_s;
    const QString dir = u"/etc"_s;
    const auto rows = [&](const char *name, const QString &said, const QString &reason) {
        QTest::newRow(name) << said << u"无法放到 "_s + file + u"（"_s + reason + u"）。"_s
                            << u"无法在 "_s + dir + u" 中写入（"_s + reason + u"）。"_s;
    };
    rows("permission", u"mkdir: cannot create directory '/etc/.quellmark-0.part': Permission denied"_s,
         u"没有写入权限"_s);
    rows("read-only file system", u"mkdir: cannot create directory '/etc/.quellmark-0.part': Read-only file system"_s,
         u"文件系统为只读"_s);
    rows("immutable", u"mv: cannot move 'a' to 'b': Operation not permitted"_s, u"不允许修改，文件可能设为了不可更改"_s);
    QTest::newRow("full disk") << u"No space left on device"_s
                               << u"无法放到 "_s + file + u"（服务器磁盘空间不足，文件未改动）。"_s
                               << u"无法在 "_s + dir + u" 中写入（服务器磁盘空间不足）。"_s;
    QTest::newRow("words we do not know stay the system's")
        << u"mkdir: cannot create directory 'x': Too many links"_s << QString()
        << u"无法在 "_s + dir + u" 中写入（Too many links）。"_s;
    QTest::newRow("nothing said") << QString() << QString() << u"无法在 "_s + dir + u" 中写入。"_s;
}

// What a row says when the server's shell refused: the usual sentence
// with the path, never the shell's English alone.
void ValueTests::reasonsAsSentences()
{
    QFETCH(QString, said);
    QFETCH(QString, placed);
    if (!placed.isEmpty())
        QCOMPARE(TransferStaging::placeFailure(u"/etc/app.conf"_s, TransferStaging::errorOfText(said), true), placed);
    QTEST(TransferStaging::unwritableFolder(u"/etc"_s, said, true), "folder");
}

QTEST_GUILESS_MAIN(ValueTests)
#include "ValueTests.moc"
