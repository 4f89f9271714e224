// The local listing, the local file operations and the transfer request
// builders, against real folders of a temporary home.

#include "EntryNames.h"
#include "Files.h"
#include "FileTransferRequests.h"
#include "LocalFileBrowser.h"
#include "LocalFileOperations.h"
#include "StaleMount.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using TestSupport::writeFile;

namespace {

// Builds an entry as a remote listing would hold it, filling in path, name and the folder flag
// only; a caller that wants an escaped name sets hasEscapedName itself afterwards.
FileEntry remoteEntry(const QString &path, bool folder = false)
{
    FileEntry e;
    e.path = path;
    // The name is what follows the last slash: in "/srv/a.txt" that slash is at 4, so mid(5) gives
    // "a.txt". For "/" it is mid(1), an empty name, which downloadRefusals relies on.
    e.name = path.mid(path.lastIndexOf(u'/') + 1);
    e.isDirectory = folder;
    return e;
}

// The server and password are the same for each batch and only the policy varies; uploads() checks
// that the password arrives in each request.
FileTransferRequests::Context context(TransferConflictPolicy policy)
{
    FileTransferRequests::Context c;
    c.server.host = u"127.0.0.1"_s;
    c.password = u"pw"_s;
    c.policy = policy;
    return c;
}

// A file system that does not know the no-replace flag.
int refusesTheFlag(const char *, const char *)
{
    // EINVAL is what renameat2 reports for a flag the file system does not support. Neither path
    // is touched here, so a rename that succeeds with this function was done by the caller's other
    // route.
    errno = EINVAL;
    return -1;
}

// Runs body in a forked child with a mount namespace of its own, where it
// may mount; the answer is body's (empty when all held), or why the child
// could not be set up.
struct MountRun {
    // Set only when the answer began with "SKIP ", and then it holds the text after that mark.
    // With no value here, an empty failure means that all held.
    std::optional<QString> skipped;
    QString failure;
};

// The text sent through the pipe is the only thing that comes back: after the fork the child works
// on its own copy of memory, so a QVERIFY or an assignment inside body would not reach the parent.
// The child leaves through _exit, which runs no destructors; otherwise it could delete the
// temporary folder the parent still uses.
MountRun inOwnMountNamespace(const std::function<QString()> &body)
{
    int report[2];
    // The pipe has to exist before the fork, so that both processes hold its ends.
    if (::pipe(report) != 0)
        return {std::nullopt, u"pipe failed"_s};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // The new namespace starts as a copy whose mounts may still be shared with the old one.
        // Making the whole tree private, recursively from "/", keeps what body mounts from
        // spreading back to the system; body runs only when both steps worked.
        QByteArray answer;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            answer = "SKIP no mount namespace here";
        else
            answer = body().toUtf8();
        (void)!::write(report[1], answer.constData(), size_t(answer.size()));
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent has closed its own write end by now, otherwise the pipe would never report its
    // end. Reading comes before waitpid because a child blocked on a full pipe would not exit.
    const QByteArray answer = TestSupport::drainPipe(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The mark can come from the setup above or from body itself, as in removeStopsAtMountPoint.
    // It is five characters with its space, so "SKIP no mount namespace here" becomes "no mount
    // namespace here".
    if (answer.startsWith("SKIP "))
        return {QString::fromUtf8(answer.mid(5)), {}};
    return {std::nullopt, QString::fromUtf8(answer)};
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table
// first, and the slot of the same name then runs once for each row. Tests that need files make
// their own QTemporaryDir, so the tests leave no files for each other.
class LocalTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listing();
    void onlyHiddenItems();
    void removedFolder();
    void staleMountPointBesideTheListing();
    void dateText();
    void operations();
    void removeDoesNotFollowLinks();
    void renameWithoutTheFlag_data();
    void renameWithoutTheFlag();
    void removeSaysWhereItStopped();
    void removeStopsAtMountPoint();
    void locateChosen_data();
    void locateChosen();
    void droppedItems();
    void uploads_data();
    void uploads();
    void downloads_data();
    void downloads();
    void downloadRefusals();
    void refusalsSaidInOneSentence_data();
    void refusalsSaidInOneSentence();
    void queuedTargetsCountAsTaken();
    void pathOrder();
};

// Checks order, sizes and name escaping in one folder. Folders come first, a link to a folder
// among them, then the rest; within each group case is ignored and digits compare as numbers, so
// "link" precedes "Zeta" and "a2" precedes "a10".
void LocalTests::listing()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"Zeta"_s));
    QVERIFY(writeFile(dir.filePath(u"a10"_s), "0123456789"));
    QVERIFY(writeFile(dir.filePath(u"a2"_s), "12"));
    QVERIFY(writeFile(dir.filePath(u".hidden"_s), "x"));
    // The relative target is resolved from the link's own folder, so this link leads to Zeta and
    // is listed with the folders. The next one leads nowhere and is listed with the files.
    QVERIFY(::symlink("Zeta", QFile::encodeName(dir.filePath(u"link"_s)).constData()) == 0);
    QVERIFY(::symlink("/nowhere", QFile::encodeName(dir.filePath(u"dangling"_s)).constData()) == 0);
    // Raw bytes: Qt's own name decoding would replace the invalid byte.
    const int fd = ::open((QFile::encodeName(dir.path()) + "/bad\xff\n").constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);

    LocalFileBrowser browser(dir.path());
    QVERIFY(!browser.errorMessage());
    const auto &entries = browser.entries();
    // The hidden file is absent. The bytes 0xFF and 0x0A show up as the visible text \xFF and
    // \x0A, and the indexes used below follow this order.
    QCOMPARE(names(entries), (QStringList{u"link"_s, u"Zeta"_s, u"a2"_s, u"a10"_s, u"bad\\xFF\\x0A"_s, u"dangling"_s}));
    QCOMPARE(entries[1].size, 0);
    QCOMPARE(entries[1].path, dir.filePath(u"Zeta"_s));
    QCOMPARE(entries[3].size, 10);
    QVERIFY(entries[4].hasEscapedName);
    QVERIFY(!entries[5].isDirectory);
    // A local entry carries no permissions or owner text, while its date is filled in: "2024-03-05
    // 09:07:03" has 19 characters.
    QVERIFY(entries[2].permissions.isEmpty() && entries[2].ownerGroup.isEmpty());
    QCOMPARE(entries[2].modificationDate.size(), 19);
    ::unlink((QFile::encodeName(dir.path()) + "/bad\xff\n").constData());
}

// A folder with nothing to show is not an error: the list is empty and errorMessage() stays unset,
// which tells it apart from a folder that could not be read.
void LocalTests::onlyHiddenItems()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u".profile"_s), "x"));
    QVERIFY(QDir(dir.path()).mkdir(u".ssh"_s));
    LocalFileBrowser browser(dir.path());
    QVERIFY(browser.entries().isEmpty());
    QVERIFY(!browser.errorMessage());
}

void LocalTests::removedFolder()
{
    QTemporaryDir dir;
    const QString inner = dir.filePath(u"gone"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"gone"_s));
    QVERIFY(writeFile(inner + u"/f"_s, "x"));
    LocalFileBrowser browser(inner);
    // One entry before the removal shows that the empty list afterwards comes from the failed
    // reload and not from a listing that never worked.
    QCOMPARE(browser.entries().size(), 1);
    QVERIFY(QDir(inner).removeRecursively());
    // A reload that fails drops the old entries but keeps the current path, so the message can
    // name the folder and the user stays where they were.
    browser.reload();
    QVERIFY(browser.entries().isEmpty());
    QCOMPARE(browser.currentPath(), inner);
    QCOMPARE(*browser.errorMessage(), u"无法读取文件夹“"_s + inner + u"”：文件或文件夹不存在。"_s);
}

// A mount point that no longer answers must not spoil the listing of its parent: the readable
// items are listed, and the others are counted and named in notice() instead of errorMessage().
void LocalTests::staleMountPointBesideTheListing()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"kept.txt"_s), "x"));
    StaleMount gone(dir.filePath(u"gone"_s));
    QM_REQUIRE_PEER(gone.isMounted(), qPrintable(gone.whyNot()));
    StaleMount twice(dir.filePath(u"again"_s));
    QVERIFY(twice.isMounted());
    LocalFileBrowser browser(dir.path());
    QVERIFY(!browser.errorMessage());
    QCOMPARE(names(browser.entries()), QStringList{u"kept.txt"_s});
    // The names come sorted, "again" before "gone", although the mounts were made the other way
    // round.
    QCOMPARE(browser.notice(), u"有 2 项无法查看，未列出：“again”、“gone”。原因：挂载已断开。"_s);

    // The mount point itself cannot be read: that fails as before.
    browser.setCurrentPath(dir.filePath(u"gone"_s));
    browser.reload();
    QCOMPARE(*browser.errorMessage(), u"无法读取文件夹“"_s + dir.filePath(u"gone"_s) + u"”：挂载已断开。"_s);
    // The notice from the parent's listing is gone after the failed reload, so only the error
    // remains.
    QVERIFY(!browser.notice());
    QVERIFY(browser.entries().isEmpty());
}

void LocalTests::dateText()
{
    // dateText gives local time, so the zone is fixed first, and tzset makes the C library read
    // the variable again. The setting stays for the rest of the process. The expected text also
    // shows that single digits are padded: 9:7:3 is written 09:07:03.
    qputenv("TZ", "UTC");
    ::tzset();
    // 2024-03-05 09:07:03 UTC
    QCOMPARE(LocalFileBrowser::dateText(1709629623), u"2024-03-05 09:07:03"_s);
}

void LocalTests::operations()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a"_s);
    QVERIFY(LocalFileOperations::makeDirectory(a));
    const auto again = LocalFileOperations::makeDirectory(a);
    QVERIFY(!again);
    QCOMPARE(again.error(), u"无法新建文件夹“"_s + a + u"”：同名的项目已经存在。"_s);
    // The parent "x" does not exist and is not created on the way, so making "x/y" fails.
    QVERIFY(!LocalFileOperations::makeDirectory(dir.filePath(u"x/y"_s)));

    QVERIFY(writeFile(dir.filePath(u"f"_s), "keep"));
    QVERIFY(writeFile(dir.filePath(u"g"_s), "other"));
    // An existing target is never replaced.
    QVERIFY(!LocalFileOperations::rename(dir.filePath(u"g"_s), dir.filePath(u"f"_s)));
    // "keep" has 4 bytes and "other" has 5, so a size of 4 shows that f was not replaced by g.
    QCOMPARE(QFile(dir.filePath(u"f"_s)).size(), 4);
    QVERIFY(::symlink("/nowhere", QFile::encodeName(dir.filePath(u"dangling"_s)).constData()) == 0);
    // A dangling link takes up its name too. A check that follows links would call the name free,
    // and the rename would then replace the link.
    QVERIFY(!LocalFileOperations::rename(dir.filePath(u"g"_s), dir.filePath(u"dangling"_s)));
    // This also shows that the two refusals left g in place, since it can still be moved.
    QVERIFY(LocalFileOperations::rename(dir.filePath(u"g"_s), dir.filePath(u"h"_s)));
    QVERIFY(QFile::exists(dir.filePath(u"h"_s)));
}

// Two links lead to the same outside folder, one removed directly and one met while a tree is
// being removed. In both cases the file under outside/precious has to survive.
void LocalTests::removeDoesNotFollowLinks()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(QDir(dir.path()).mkpath(u"outside/precious"_s));
    QVERIFY(writeFile(outside + u"/precious/data"_s, "x"));
    QVERIFY(QDir(dir.path()).mkpath(u"tree/sub"_s));
    QVERIFY(writeFile(dir.filePath(u"tree/sub/file"_s), "x"));
    QVERIFY(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir.filePath(u"tree/sub/in"_s)).constData()) == 0);
    QVERIFY(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir.filePath(u"top"_s)).constData()) == 0);

    // A link to a folder: the link goes, the folder stays.
    QVERIFY(LocalFileOperations::remove(dir.filePath(u"top"_s)));
    QVERIFY(QFile::exists(outside + u"/precious/data"_s));
    // isSymLink looks at the link itself, whatever its target, so it tells that the link is gone.
    QVERIFY(!QFileInfo(dir.filePath(u"top"_s)).isSymLink());
    // A real folder goes with its contents; the link inside it is unlinked.
    QVERIFY(LocalFileOperations::remove(dir.filePath(u"tree"_s)));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"tree"_s)));
    QVERIFY(QFile::exists(outside + u"/precious/data"_s));
    // Removing a path that no longer exists is reported as a failure, not taken as already done.
    const auto missing = LocalFileOperations::remove(dir.filePath(u"tree"_s));
    QVERIFY(!missing);
}

void LocalTests::renameWithoutTheFlag_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("refusal"); // empty: renamed
    QTest::newRow("file to a free name") << u"file"_s << u"moved"_s << QString();
    QTest::newRow("folder to a free name") << u"folder"_s << u"moved"_s << QString();
    QTest::newRow("link to a free name") << u"link"_s << u"moved"_s << QString();
    // A plain rename(2) replaces an existing file without a word, so without the flag the taken
    // name has to be noticed beforehand. The same holds for the two rows below: rename(2) also
    // replaces a link, and a folder may replace an empty folder.
    QTest::newRow("file onto a file") << u"file"_s << u"taken"_s << u"同名的项目已经存在。"_s;
    QTest::newRow("file onto a dangling link") << u"file"_s << u"dangling"_s << u"同名的项目已经存在。"_s;
    QTest::newRow("folder onto an empty folder") << u"folder"_s << u"empty"_s << u"同名的项目已经存在。"_s;
    // rename(2) answers EINVAL here as well, the same code that refusesTheFlag gives, yet the
    // message has to name the real reason.
    QTest::newRow("folder into itself") << u"folder"_s << u"folder/inside"_s << u"不能移动到它自己里面。"_s;
    QTest::newRow("nothing there") << u"missing"_s << u"moved"_s << u"文件或文件夹不存在。"_s;
}

// Each row starts from the same fresh folder and differs only in the two names. An empty refusal
// means that the rename must succeed; otherwise the exact message is compared and the items are
// checked for being still there.
void LocalTests::renameWithoutTheFlag()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"file"_s), "mine"));
    QVERIFY(writeFile(dir.filePath(u"taken"_s), "keep"));
    QVERIFY(QDir(dir.path()).mkpath(u"folder/sub"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"empty"_s));
    QVERIFY(::symlink("file", QFile::encodeName(dir.filePath(u"link"_s)).constData()) == 0);
    QVERIFY(::symlink("/nowhere", QFile::encodeName(dir.filePath(u"dangling"_s)).constData()) == 0);

    // The injected function takes the place of the no-replace rename, so the fallback is tested
    // whatever the real file system supports.
    const auto renamed = LocalFileOperations::Detail::rename(dir.filePath(from), dir.filePath(to), refusesTheFlag);
    if (refusal.isEmpty()) {
        QVERIFY2(renamed, qPrintable(renamed.error()));
        // exists() follows links and is false for a dangling one, so isSymLink is asked too before
        // the old name counts as free.
        QVERIFY(!QFileInfo(dir.filePath(from)).exists() && !QFileInfo(dir.filePath(from)).isSymLink());
        QVERIFY(QFileInfo(dir.filePath(to)).exists() || QFileInfo(dir.filePath(to)).isSymLink());
        return;
    }
    QVERIFY(!renamed);
    QCOMPARE(renamed.error(), u"无法重命名“"_s + dir.filePath(from) + u"”："_s + refusal);
    // Nothing was replaced or lost.
    QCOMPARE(QFile(dir.filePath(u"taken"_s)).size(), 4);
    QVERIFY(QFileInfo(dir.filePath(u"dangling"_s)).isSymLink());
    QVERIFY(QFileInfo(dir.filePath(u"empty"_s)).isDir());
    // The "nothing there" row has no source that could have been kept.
    if (from != u"missing"_s)
        QVERIFY(QFileInfo(dir.filePath(from)).exists());
}

void LocalTests::removeSaysWhereItStopped()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(u"tree"_s);
    const QString locked = tree + u"/locked"_s;
    QVERIFY(QDir(dir.path()).mkpath(u"tree/locked"_s));
    QVERIFY(writeFile(locked + u"/inside"_s, "x"));
    QVERIFY(writeFile(tree + u"/other"_s, "x"));
    // The body answers with text, empty when all held, and so returns at the first mismatch
    // instead of using the QVERIFY macros. Permission bits do not hold back root, so the chmod
    // below only has its effect under an ordinary account.
    QM_AS_TEST_ACCOUNT(QStringList{dir.path()}, [&]() -> QString {
        if (::chmod(QFile::encodeName(locked).constData(), 0) != 0)
            return u"chmod failed"_s;
        // The folder it may not read, named, and what stays.
        const auto inner = LocalFileOperations::remove(tree);
        if (inner)
            return u"a folder it may not read was removed"_s;
        // The message names both the folder that was asked for and the one inside it where the
        // removal stopped.
        const QString expected = u"无法删除“"_s + tree + u"”：没有权限读取文件夹“"_s + locked
            + u"”。删除在此停止：“"_s + locked + u"”、包含它的文件夹和其余尚未删除的项目都保留了。"_s;
        if (inner.error() != expected)
            return inner.error();
        // Here the unreadable folder is the one asked for, so the message says "this folder"
        // instead of giving the path a second time.
        const auto top = LocalFileOperations::remove(locked);
        const QString expectedTop = u"无法删除“"_s + locked + u"”：没有权限读取这个文件夹。它和其中尚未删除的项目都保留了。"_s;
        if (top || top.error() != expectedTop)
            return top ? u"removed"_s : top.error();
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        // The mode is 0700 again at this point; with mode 0 the file could not be looked up and
        // would seem lost.
        if (!QFile::exists(locked + u"/inside"_s))
            return u"the unreadable folder lost its contents"_s;
        // An empty folder it may not read still goes.
        if (!QFile::remove(locked + u"/inside"_s))
            return u"cannot empty it"_s;
        ::chmod(QFile::encodeName(locked).constData(), 0);
        // Removing an empty folder needs write permission on its parent, not on the folder itself,
        // so mode 0 does not stop it.
        if (const auto empty = LocalFileOperations::remove(locked); !empty)
            return empty.error();
        return {};
    });
}

void LocalTests::removeStopsAtMountPoint()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(u"tree"_s);
    const QString mounted = tree + u"/mounted"_s;
    QVERIFY(QDir(dir.path()).mkpath(u"tree/mounted"_s));
    // The mount exists only in the child's namespace, so the removal and its checks have to run
    // there as well; the parent would see an empty folder.
    const MountRun run = inOwnMountNamespace([&]() -> QString {
        // Even in its own namespace the process may be refused the mount. The "SKIP " mark turns
        // that into a skipped test instead of a failed one.
        if (::mount("qm-test", QFile::encodeName(mounted).constData(), "tmpfs", 0, nullptr) != 0)
            return u"SKIP cannot mount a tmpfs here"_s;
        if (!writeFile(mounted + u"/data"_s, "x"))
            return u"cannot write into the mount"_s;
        const auto removed = LocalFileOperations::remove(tree);
        // Kept in a variable instead of being returned at once, so that the umount runs whichever
        // of the checks below fails. The file is looked for before the umount, while it can still
        // be seen.
        QString failure;
        const QString expected = u"无法删除“"_s + tree + u"”：“"_s + mounted
            + u"”是另一个文件系统的挂载点，不会在它里面删除。删除在此停止：“"_s + mounted
            + u"”、包含它的文件夹和其余尚未删除的项目都保留了。"_s;
        if (removed)
            failure = u"removed across a mount point"_s;
        else if (removed.error() != expected)
            failure = removed.error();
        else if (!QFile::exists(mounted + u"/data"_s))
            failure = u"the mounted file system lost its file"_s;
        ::umount(QFile::encodeName(mounted).constData());
        return failure;
    });
    // The skip is raised here, in the parent, because the child has only its pipe to report
    // through.
    if (run.skipped)
        QSKIP(qPrintable(*run.skipped));
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
}

// A chosen path: its folder is listed and the path is what gets selected.
void LocalTests::locateChosen_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folder");   // listed afterwards; empty: the start folder
    QTest::addColumn<QString>("selected"); // empty: nothing
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("refused");
    // A chosen folder is opened itself and nothing in it is selected, whereas a chosen file opens
    // the folder that holds it.
    QTest::newRow("folder") << u"other"_s << u"other"_s << QString() << QStringList{u"dangling"_s, u"plain.txt"_s}
                            << false;
    QTest::newRow("file") << u"other/plain.txt"_s << u"other"_s << u"other/plain.txt"_s
                          << QStringList{u"dangling"_s, u"plain.txt"_s} << false;
    // Not listed by itself: it gets a row until the next reload.
    QTest::newRow("hidden file") << u"other/.hidden"_s << u"other"_s << u"other/.hidden"_s
                                 << QStringList{u"dangling"_s, u"plain.txt"_s, u".hidden"_s} << false;
    // The link itself is what was chosen, so it can be located although its target does not exist.
    QTest::newRow("dangling link") << u"other/dangling"_s << u"other"_s << u"other/dangling"_s
                                   << QStringList{u"dangling"_s, u"plain.txt"_s} << false;
    // A refused path leaves the browser in the start folder, where "other" is the only item.
    QTest::newRow("missing") << u"other/gone"_s << QString() << QString() << QStringList{u"other"_s} << true;
}

void LocalTests::locateChosen()
{
    QFETCH(QString, chosen);
    QFETCH(QString, folder);
    QFETCH(QString, selected);
    QFETCH(QStringList, listed);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"other"_s));
    QVERIFY(writeFile(dir.filePath(u"other/plain.txt"_s), "x"));
    QVERIFY(writeFile(dir.filePath(u"other/.hidden"_s), "12345"));
    // QFile::link takes the target first and the link's name second. The target "nowhere" is never
    // created, which makes the link dangle.
    QVERIFY(QFile::link(dir.filePath(u"other/nowhere"_s), dir.filePath(u"other/dangling"_s)));
    LocalFileBrowser browser(dir.path());
    const auto located = browser.locate(dir.filePath(chosen));
    QCOMPARE(!located, refused);
    if (refused)
        QCOMPARE(located.error(), u"无法读取“"_s + dir.filePath(chosen) + u"”：文件或文件夹不存在。"_s);
    else
        QCOMPARE(*located, selected.isEmpty() ? QString() : dir.filePath(selected));
    QCOMPARE(browser.currentPath(), folder.isEmpty() ? dir.path() : dir.filePath(folder));
    QCOMPARE(names(browser.entries()), listed);
    // The row added for the hidden file carries real details and not just a name: "12345" gives
    // size 5.
    if (chosen.endsWith(u".hidden"_s))
        QCOMPARE(browser.entries().last().size, 5);
}

// Dropped paths become folder copies where they lead to a folder.
void LocalTests::droppedItems()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    QVERIFY(writeFile(dir.filePath(u"file"_s), "x"));
    QVERIFY(QFile::link(dir.filePath(u"folder"_s), dir.filePath(u"to folder"_s)));
    QVERIFY(QFile::link(dir.filePath(u"gone"_s), dir.filePath(u"dangling"_s)));
    const QStringList names{u"folder"_s, u"file"_s, u"to folder"_s, u"dangling"_s, u"missing"_s};
    QStringList paths;
    for (const QString &name : names)
        paths << dir.filePath(name);
    // Each path gives one item in the same place, even a dangling or missing one, so nothing
    // dropped vanishes silently.
    const auto items = FileTransferRequests::localItems(paths);
    QCOMPARE(items.size(), names.size());
    QList<bool> folders;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i].path, paths[i]);
        folders << items[i].isDirectory;
    }
    // The flag follows links: "to folder" counts as a folder. The dangling link and the missing
    // path lead to no folder and are passed on as not being one.
    QCOMPARE(folders, (QList<bool>{true, false, true, false, false}));
}

void LocalTests::uploads_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("destinations");
    // One destination for each expected request, in the order of the items. "/srv" alone means
    // that the item keeps its name, while a renamed item gets a full path.
    QTest::newRow("overwrite") << int(TransferConflictPolicy::overwrite)
                               << QStringList{u"/srv"_s, u"/srv"_s, u"/srv"_s, u"/srv"_s};
    // Only "c" has no namesake in /srv, so it is the one request left.
    QTest::newRow("skip") << int(TransferConflictPolicy::skip) << QStringList{u"/srv"_s};
    // Two dropped files share a name: the second gets its own free name.
    QTest::newRow("rename") << int(TransferConflictPolicy::rename)
                            << QStringList{u"/srv/a 2.txt"_s, u"/srv/b 1"_s, u"/srv"_s, u"/srv/a 3.txt"_s};
}

void LocalTests::uploads()
{
    QFETCH(int, policy);
    QFETCH(QStringList, destinations);
    // With these names taken, the rename policy tries "a 1.txt", finds it there and gives the
    // first file "a 2.txt"; the second a.txt then gets "a 3.txt". The folder b becomes "b 1", and
    // c is free and keeps its name.
    const QList<FileEntry> remote{remoteEntry(u"/srv/a.txt"_s), remoteEntry(u"/srv/a 1.txt"_s),
                                  remoteEntry(u"/srv/b"_s, true)};
    const QList<FileTransferRequests::LocalItem> items{{u"/home/u/a.txt"_s, false},
                                                       {u"/home/u/b"_s, true},
                                                       {u"/home/u/c"_s, false},
                                                       {u"/tmp/a.txt"_s, false}};
    const auto batch = FileTransferRequests::uploads(items, u"/srv"_s, remote, {}, context(TransferConflictPolicy(policy)));
    QStringList got;
    for (const TransferRequest &r : batch.requests) {
        got << r.remoteDestination;
        QCOMPARE(r.direction, TransferDirection::upload);
        QCOMPARE(r.password, std::optional<QString>(u"pw"_s));
        QVERIFY(r.localDestination.isEmpty() && r.remotePaths.isEmpty());
        // Only the folder asks for a recursive copy.
        QCOMPARE(r.recursive, r.localPaths.first() == u"/home/u/b"_s);
    }
    QCOMPARE(got, destinations);
    // What "跳过" left out comes back as the requests it would have been.
    QStringList skipped;
    for (const TransferRequest &r : batch.skipped)
        skipped << r.localPaths.first();
    // Both files called a.txt are left out, since each meets the remote a.txt, and they come back
    // in the order given.
    const QStringList leftOut{u"/home/u/a.txt"_s, u"/home/u/b"_s, u"/tmp/a.txt"_s};
    QCOMPARE(skipped, policy == int(TransferConflictPolicy::skip) ? leftOut : QStringList());
    // No remote directory yet: nothing.
    QVERIFY(FileTransferRequests::uploads(items, {}, remote, {}, context(TransferConflictPolicy(policy))).requests.isEmpty());
}

void LocalTests::downloads_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("destinations"); // relative to the folder, "." for the folder itself
    QTest::newRow("overwrite") << int(TransferConflictPolicy::overwrite)
                               << QStringList{u"."_s, u"."_s, u"."_s, u"."_s};
    QTest::newRow("skip") << int(TransferConflictPolicy::skip) << QStringList{u"."_s};
    // Requests come in path order, not in the order selected: dangling, dir, new.txt, r.txt. The
    // folder holds "r.txt" and "r 1.txt", so the last one becomes "r 2.txt"; a name without an
    // extension has the number at its end.
    QTest::newRow("rename") << int(TransferConflictPolicy::rename)
                            << QStringList{u"dangling 1"_s, u"dir 1"_s, u"."_s, u"r 2.txt"_s};
}

void LocalTests::downloads()
{
    QFETCH(int, policy);
    QFETCH(QStringList, destinations);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"dir"_s));
    QVERIFY(writeFile(dir.filePath(u"r.txt"_s), "x"));
    QVERIFY(writeFile(dir.filePath(u"r 1.txt"_s), "x"));
    // The dangling link counts as a taken local name, just as it does for a local rename.
    QVERIFY(::symlink("/nowhere", QFile::encodeName(dir.filePath(u"dangling"_s)).constData()) == 0);
    const QList<FileEntry> selection{remoteEntry(u"/srv/r.txt"_s), remoteEntry(u"/srv/new.txt"_s),
                                     remoteEntry(u"/srv/dir"_s, true), remoteEntry(u"/srv/dangling"_s)};
    const auto batch = FileTransferRequests::downloads(selection, dir.path(), {}, context(TransferConflictPolicy(policy)));
    QVERIFY(!batch.problem);
    QStringList got;
    for (const TransferRequest &r : batch.requests) {
        got << (r.localDestination == dir.path() ? u"."_s : QDir(dir.path()).relativeFilePath(r.localDestination));
        QCOMPARE(r.recursive, r.remotePaths.first() == u"/srv/dir"_s);
    }
    // The destination "." would look the same for whichever file was left, so the remote path is
    // checked as well.
    if (policy == int(TransferConflictPolicy::skip))
        QCOMPARE(batch.requests.first().remotePaths, QStringList{u"/srv/new.txt"_s});
    QCOMPARE(got, destinations);
    QStringList skipped;
    for (const TransferRequest &r : batch.skipped)
        skipped << r.remotePaths.first();
    const QStringList leftOut{u"/srv/dangling"_s, u"/srv/dir"_s, u"/srv/r.txt"_s};
    QCOMPARE(skipped, policy == int(TransferConflictPolicy::skip) ? leftOut : QStringList());
}

// Three of the four entries cannot be downloaded: ".." and the empty name of "/" are no file
// names, and the escaped one does not give the real name. The usable one still goes ahead, with
// the problem reported beside it.
void LocalTests::downloadRefusals()
{
    QTemporaryDir dir;
    FileEntry escaped = remoteEntry(u"/srv/a\\x0Ab"_s);
    // The path holds a backslash, an x and two digits as plain text; this flag is what says they
    // stand for an escaped byte.
    escaped.hasEscapedName = true;
    const QList<FileEntry> selection{remoteEntry(u"/srv/.."_s, true), escaped, remoteEntry(u"/srv/ok"_s),
                                     remoteEntry(u"/"_s, true)};
    const auto batch = FileTransferRequests::downloads(selection, dir.path(), {},
                                                       context(TransferConflictPolicy::overwrite));
    QCOMPARE(batch.requests.size(), 1);
    QCOMPARE(batch.requests.first().remotePaths, QStringList{u"/srv/ok"_s});
    QVERIFY(batch.problem);

    const auto up = FileTransferRequests::uploadSelection({escaped}, u"/srv"_s, {}, {}, context(TransferConflictPolicy::overwrite));
    QVERIFY(up.requests.isEmpty());
    // A single refused entry gets its own message, the same one unusableNameMessage gives.
    QCOMPARE(*up.problem, unusableNameMessage(escaped));
}

// Every refused entry counts; one says its own reason, several are
// counted with the first three named (in path order) and what was wrong.
void LocalTests::refusalsSaidInOneSentence_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<QStringList>("names"); // "!" first: listed escaped
    QTest::addColumn<QString>("problem");
    QTest::newRow("one escaped") << false << QStringList{u"!a\\x0A"_s, u"ok"_s}
                                 << u"“a\\x0A”的名称含有控制字符或无效编码，不能对它进行操作。"_s;
    // The selection runs d, a, c, b with "ok" in between; the message counts 4, names a, b and c,
    // and leaves d to the "等".
    QTest::newRow("four escaped") << false
                                  << QStringList{u"!d\\x01"_s, u"ok"_s, u"!a\\x01"_s, u"!c\\x01"_s, u"!b\\x01"_s}
                                  << u"已跳过 4 个项目：“a\\x01”、“b\\x01”、“c\\x01” 等，它们的名称含有控制字符或无效编码。"_s;
    // The first name really holds two backslashes before x41, so it only looks like an escape. The
    // sentence therefore adds a second reason, joined to the first with "或".
    QTest::newRow("two kinds") << false << QStringList{u"!a\\\\x41"_s, u"ok"_s, u"!b\\x01"_s}
                               << u"已跳过 2 个项目：“a\\\\x41”、“b\\x01”，它们的名称含有控制字符或无效编码，"
                                  u"或名称里有像转义写法的“\\\\”或“\\x”加两位十六进制数字。"_s;
    // ".." sorts first because a dot comes before letters. It is refused only as a local file
    // name, which is why this sentence differs from the upload ones.
    QTest::newRow("downloads") << true << QStringList{u"!a\\x0A"_s, u".."_s, u"ok"_s}
                               << u"已跳过 2 个项目：“..”、“a\\x0A”，它们的名称含有控制字符或无效编码，或不能作为本地文件名。"_s;
}

void LocalTests::refusalsSaidInOneSentence()
{
    QFETCH(bool, download);
    QFETCH(QStringList, names);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QList<FileEntry> selection;
    for (const QString &name : names) {
        // The "!" is a mark of the table and is cut off before the path is built; it only sets the
        // flag on the next line.
        FileEntry entry = remoteEntry(u"/srv/"_s + name.mid(name.startsWith(u'!') ? 1 : 0));
        entry.hasEscapedName = name.startsWith(u'!');
        selection << entry;
    }
    const auto policy = context(TransferConflictPolicy::overwrite);
    const auto batch = download ? FileTransferRequests::downloads(selection, dir.path(), {}, policy)
                                : FileTransferRequests::uploadSelection(selection, u"/up"_s, {}, {}, policy);
    // Each row has exactly one usable name, "ok", and the refusals beside it must not hold it
    // back.
    QCOMPARE(batch.requests.size(), 1);
    QCOMPARE(batch.problem.value_or(QString()), problem);
}

void LocalTests::queuedTargetsCountAsTaken()
{
    QTemporaryDir dir;
    // What TransferQueue::namesTakenIn answers for the folder.
    const QSet<QString> queued{u"r.txt"_s, u"r 1.txt"_s};
    // Two same-named files in one batch and two names already waiting.
    const QList<FileEntry> selection{remoteEntry(u"/a/r.txt"_s), remoteEntry(u"/b/r.txt"_s), remoteEntry(u"/srv/s.txt"_s)};
    // The folder on disk is empty, so the taken names come from the queue and from the batch
    // itself. The queue holds "r.txt" and "r 1.txt", so the first file gets "r 2.txt" and the
    // second "r 3.txt"; s.txt is free and goes to the folder under its own name.
    const auto batch = FileTransferRequests::downloads(selection, dir.path(), queued, context(TransferConflictPolicy::rename));
    QStringList got;
    for (const TransferRequest &r : batch.requests)
        got << r.localDestination;
    QCOMPARE(got, (QStringList{dir.filePath(u"r 2.txt"_s), dir.filePath(u"r 3.txt"_s), dir.path()}));

    const QList<FileTransferRequests::LocalItem> items{{u"/l/q.txt"_s, false}};
    // The remote listing is empty, so the queued name alone makes q.txt become "q 1.txt".
    const auto up = FileTransferRequests::uploads(items, u"/srv"_s, {}, {u"q.txt"_s}, context(TransferConflictPolicy::rename));
    QCOMPARE(up.requests.first().remoteDestination, u"/srv/q 1.txt"_s);
}

// Path order compares plain characters, unlike the order of the local listing: "B" comes before
// "a", and "a10" before "a2" because 1 is less than 2. The last two show that it goes by code
// point: in UTF-16 units the emoji begins with 0xD83D and would come before U+FFFD.
void LocalTests::pathOrder()
{
    const QList<FileEntry> entries{remoteEntry(u"/b"_s), remoteEntry(u"/a10"_s), remoteEntry(u"/a2"_s),
                                   remoteEntry(u"/B"_s), remoteEntry(u"/\U0001F600"_s), remoteEntry(u"/\uFFFD"_s)};
    QCOMPARE(names(FileTransferRequests::inPathOrder(entries)),
             (QStringList{u"B"_s, u"a10"_s, u"a2"_s, u"b"_s, u"\uFFFD"_s, u"\U0001F600"_s}));
}

// Runs the class with a QCoreApplication, so no display is needed. The moc file has to be included
// here because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(LocalTests)
#include "LocalTests.moc"
