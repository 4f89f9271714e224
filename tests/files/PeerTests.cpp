// The remote listing and the remote file commands against the real loopback
// sshd. The server is this machine: the test makes the "remote" folders
// itself, as the test account, and checks on disk what the commands did.

#include "FileNameText.h"
#include "FixtureHostKey.h"
#include "RemoteFileBrowser.h"
#include "RemoteFileCommands.h"
#include "RemoteFileOperator.h"
#include "RemoteFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds, for one run. The waits return as soon as the run ends, so a generous limit costs
// time only when something hangs.
constexpr int runTimeout = 60000;

// Names a shell would act on; the commands must treat them as plain words.
const QList<QByteArray> hostileNames{"it's \"quoted\"", "with space", "$(touch qm-files-pwned-a)",
                                     "-rf", "`touch qm-files-pwned-b`", "a;touch qm-files-pwned-c"};

} // namespace

// The tests share only m_sshd, which initTestCase fills. Each makes its own folder and its own
// browser or operator, so none depends on what another left behind.
class PeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hostileListing();
    void linksToFoldersOpenAsFolders();
    void lostConnectionKeepsTheRows();
    void missingDirectory();
    void entriesComingAndGoing();
    void operationsOnHostileNames();
    void renameNeverReplaces();
    void passwordAnsweredOnce();
    void commandOutlivesItsOperator();

private:
    // Goes with std::nullopt as the password in the tests, so the login has to succeed by key
    // alone.
    ServerProfile keyProfile() const { return TestSupport::profileFor(m_sshd, true); }
    ServerProfile passwordProfile() const { return TestSupport::profileFor(m_sshd, false); }
    bool list(RemoteFileBrowser &browser, const ServerProfile &profile, const std::optional<QString> &password,
              const QString &path);
    bool runCommand(RemoteFileOperator &op, const ServerProfile &profile, const QString &command, bool *completed);
    bool nothingRan() const;

    TestSupport::Sshd m_sshd;
};

// QtTest calls this slot before the others and runs none of them if it fails.
void PeerTests::initTestCase()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "no loopback sshd (run through scripts/test)");
    m_sshd = *sshd;
    // Done once up front, before a test connects to the server.
    QVERIFY(TestSupport::trustHostKey(m_sshd));
}

// Starts a listing and runs the event loop until it ends. True means that it ended in time, not
// that it worked; callers look at errorMessage() for that. It relies on load() setting isLoading()
// before it returns, or the wait would end at once.
bool PeerTests::list(RemoteFileBrowser &browser, const ServerProfile &profile,
                     const std::optional<QString> &password, const QString &path)
{
    browser.load(profile, password, path);
    return QTest::qWaitFor([&] { return !browser.isLoading(); }, runTimeout);
}

// Like list(), the result only says that the run ended in time; *completed tells whether the
// command succeeded. The callback writes through the pointer, so the flag must live as long as the
// run.
bool PeerTests::runCommand(RemoteFileOperator &op, const ServerProfile &profile, const QString &command,
                           bool *completed)
{
    *completed = false;
    // No password is passed, so this helper suits the key profile; passwordAnsweredOnce calls
    // run() itself.
    op.run(profile, std::nullopt, command, [completed] { *completed = true; });
    return QTest::qWaitFor([&] { return !op.isRunning(); }, runTimeout);
}

// Looks for the files that the hostile names would create if a shell acted on them.
bool PeerTests::nothingRan() const
{
    // getpwnam gives null for an unknown account; home is then empty and the first place searched
    // is the root folder.
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    const QString home = account ? QFile::decodeName(account->pw_dir) : QString();
    // A relative "touch" writes to the folder its shell runs in: the account's home for a command
    // run by sshd, the current folder for one started by this process.
    for (const QString &where : {home, QDir::tempPath(), QDir::currentPath()}) {
        // These must match the names used in hostileNames; a new "touch" name there has to be
        // added here, or its effect would go unnoticed.
        for (const char *name : {"qm-files-pwned-a", "qm-files-pwned-b", "qm-files-pwned-c"}) {
            if (QFile::exists(where + u'/' + QString::fromLatin1(name)))
                return false;
        }
    }
    return true;
}

// Makes awkward names on disk, lists them over ssh and checks each row against the disk, so that
// marker, escaping and transport are tested together.
void PeerTests::hostileListing()
{
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.makeFile("a1.txt\nhidden"));
    // Typed as it is: it must not read like the escaped form of the one above.
    QVERIFY(folder.makeFile("a1.txt\\x0Ahidden"));
    // A name cannot hold "/": the marker and "/etc" come as a folder and
    // the file inside it.
    QVERIFY(folder.makeFolder("x\n__TOVIK_PWD__"));
    QVERIFY(folder.makeFile("x\n__TOVIK_PWD__/etc"));
    QVERIFY(folder.makeFolder("..\r"));
    QVERIFY(folder.makeFile("tab\there"));
    QVERIFY(folder.makeFile("caf\xe9.bin"));
    for (const QByteArray &name : hostileNames)
        QVERIFY(folder.makeFile(name));
    // The 3000 names alone come to about 62,000 bytes, enough for the output to reach the browser
    // in several pieces with multi-byte characters at the cuts.
    for (int i = 0; i < 3000; ++i)
        QVERIFY(folder.makeFile(u"数据文件 %1.txt"_s.arg(i).toUtf8()));

    RemoteFileBrowser browser;
    QSignalSpy published(&browser, &RemoteFileBrowser::entriesChanged);
    QVERIFY(list(browser, keyProfile(), std::nullopt, folder.path()));
    QVERIFY2(!browser.errorMessage(), qPrintable(browser.errorMessage().value_or(QString())));
    QCOMPARE(browser.currentPath(), folder.path());
    QCOMPARE(browser.entries().size(), folder.count());
    // Rows may be published in batches, so only a lower bound is checked.
    QVERIFY(published.size() >= 1);
    int escaped = 0;
    QSet<QString> paths;
    for (const FileEntry &e : browser.entries()) {
        paths.insert(e.path);
        QVERIFY(e.name != u".."_s && e.name != u"."_s && !e.name.isEmpty());
        QVERIFY(e.path.startsWith(folder.path() + u'/'));
        // An escaped name must be turned back into its bytes before it is looked up on disk; a
        // plain one is its own UTF-8.
        const QByteArray name = e.hasEscapedName ? FileNameText::unescape(e.name) : e.name.toUtf8();
        QVERIFY2(folder.exists(name), qPrintable(e.path));
        escaped += e.hasEscapedName;
    }
    // Six names need escaping: the line feed, the typed backslash, the marker folder, the carriage
    // return, the tab and the stray byte E9. The shell names and the Chinese ones do not.
    QCOMPARE(escaped, 6);
    // A set drops repeats, so equal sizes prove that the two "a1.txt" names got different paths.
    QCOMPARE(paths.size(), browser.entries().size());
    // The folder "..\r" is listed as a folder, shown escaped.
    QCOMPARE(browser.entries().first().name, u"..\\x0D"_s);
    QVERIFY(browser.entries().first().isDirectory);
    QVERIFY(nothingRan());
}

// Lists links to a folder, to a file and to nothing, then enters one of them.
void PeerTests::linksToFoldersOpenAsFolders()
{
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.makeFolder("real"));
    QVERIFY(folder.makeFile("plain"));
    QVERIFY(folder.makeLink("bin", "real"));
    QVERIFY(folder.makeLink("lib", "plain"));
    // The target does not exist. The link must still be listed, as a file.
    QVERIFY(folder.makeLink("sbin", "nowhere"));
    QVERIFY(folder.makeLink("current", "real"));
    QVERIFY(folder.makeFile("real/inside"));
    RemoteFileBrowser browser;
    QVERIFY(list(browser, keyProfile(), std::nullopt, folder.path()));
    QVERIFY2(!browser.errorMessage(), qPrintable(browser.errorMessage().value_or(QString())));
    QHash<QString, bool> folders;
    for (const FileEntry &e : browser.entries())
        folders.insert(e.name, e.isDirectory);
    const QHash<QString, bool> expected{{u"real"_s, true}, {u"plain"_s, false}, {u"bin"_s, true},
                                        {u"lib"_s, false}, {u"sbin"_s, false}, {u"current"_s, true}};
    // Comparing whole tables also catches a row that is missing or one too many.
    QCOMPARE(folders, expected);

    // Entered, it keeps the link's own name in the path.
    QVERIFY(list(browser, keyProfile(), std::nullopt, folder.path() + u"/current"_s));
    QVERIFY2(!browser.errorMessage(), qPrintable(browser.errorMessage().value_or(QString())));
    // Resolving the link would give ".../real" here, and going up from there or showing the path
    // would no longer match what the user opened.
    QCOMPARE(browser.currentPath(), folder.path() + u"/current"_s);
    QCOMPARE(browser.entries().size(), 1);
    QCOMPARE(browser.entries().first().path, folder.path() + u"/current/inside"_s);
}

// Tells two failures apart: an unreachable server says nothing about the folder, so the old rows
// stay, while a folder that is missing on a reachable server empties the list.
void PeerTests::lostConnectionKeepsTheRows()
{
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.makeFile("one"));
    QVERIFY(folder.makeFolder("two"));
    RemoteFileBrowser browser;
    QVERIFY(list(browser, keyProfile(), std::nullopt, folder.path()));
    QVERIFY(!browser.errorMessage());
    // A copy, to compare with after the browser has tried to load something else.
    const QList<FileEntry> listed = browser.entries();
    QCOMPARE(listed.size(), 2);

    // The server is gone (nothing listens any more): the reason is the
    // connection, and the rows listed before stay.
    ServerProfile gone = passwordProfile();
    gone.port = 1;
    // Asks for another folder than the one shown, so that the checks below can tell currentPath(),
    // where the rows come from, from requestedPath(), which failed.
    QVERIFY(list(browser, gone, std::nullopt, folder.path() + u"/two"_s));
    QCOMPARE(*browser.errorMessage(),
             u"无法读取 "_s + folder.path() + u"/two：网络连接失败，请检查地址、端口和网络。"_s);
    QVERIFY(browser.showsEarlierListing());
    QCOMPARE(browser.entries(), listed);
    QCOMPARE(browser.currentPath(), folder.path());
    QCOMPARE(browser.requestedPath(), folder.path() + u"/two"_s);

    // A folder that is not there is the folder's failure: no rows.
    QVERIFY(list(browser, keyProfile(), std::nullopt, folder.path() + u"/missing"_s));
    // The same browser, now with a working server: the earlier rows must go, as they would
    // otherwise stand under the error of a different folder.
    QVERIFY(!browser.showsEarlierListing());
    QVERIFY(browser.entries().isEmpty());
    QVERIFY(browser.errorMessage()->contains(u"（退出码 1）"_s));

    // A command that cannot reach the server says so too.
    RemoteFileOperator op;
    bool completed = false;
    QVERIFY(runCommand(op, gone, RemoteFileCommands::makeDirectory(folder.path() + u"/made"_s), &completed));
    // The callback is for success alone; a run that fails ends without it.
    QVERIFY(!completed);
    QCOMPARE(*op.errorMessage(), u"远程文件操作失败：网络连接失败，请检查地址、端口和网络。"_s);
}

// A new browser has no earlier listing to fall back on, so both the rows and the current path stay
// empty after the failure.
void PeerTests::missingDirectory()
{
    RemoteFileBrowser browser;
    QVERIFY(list(browser, keyProfile(), std::nullopt, u"/nope/qm-missing"_s));
    QCOMPARE(*browser.errorMessage(), u"无法读取 /nope/qm-missing（退出码 1），请检查目录是否存在以及访问权限。"_s);
    QVERIFY(browser.entries().isEmpty());
    QVERIFY(browser.currentPath().isEmpty());
}

// A folder where other programs make and remove files while it is read (a
// busy /tmp): what stays is listed, the rest may or may not be, and the
// listing never fails for it. A folder that cannot be read still fails.
void PeerTests::entriesComingAndGoing()
{
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.makeFile("stays.txt"));
    // Written here and read in the other thread, hence atomic.
    std::atomic<bool> done = false;
    std::thread churn([&] {
        // Makes temp-i and removes the one 200 places away, modulo 400: round 0 makes temp-0, and
        // round 200 removes it while making temp-200. About 200 files exist at a time, and they
        // keep changing. In the first 200 rounds unlink finds nothing, which does no harm.
        for (int i = 0; !done; ++i) {
            const QByteArray name = "temp-" + QByteArray::number(i % 400);
            folder.makeFile(name);
            ::unlink(QFile::encodeName(folder.filePath(u"temp-%1"_s.arg((i + 200) % 400))).constData());
        }
    });
    RemoteFileBrowser browser;
    // A listing may miss the short moment in which a file vanishes, so it is repeated. Failures
    // leave the loop by break, not QVERIFY: that would return with the thread still running, and
    // destroying a joinable std::thread ends the program.
    for (int round = 0; round < 15; ++round) {
        const bool listed = list(browser, keyProfile(), std::nullopt, folder.path());
        if (!listed || browser.errorMessage())
            break;
        const auto &entries = browser.entries();
        if (std::ranges::none_of(entries, [](const FileEntry &e) { return e.name == u"stays.txt"_s; }))
            break;
    }
    done = true;
    // Joined before the first check that may return, and before folder, which the thread uses by
    // reference, goes away.
    churn.join();
    // After a break the browser still holds the state of the round that went wrong, so its message
    // is reported here.
    QVERIFY2(!browser.errorMessage(), qPrintable(browser.errorMessage().value_or(QString())));
    QVERIFY(std::ranges::any_of(browser.entries(), [](const FileEntry &e) { return e.name == u"stays.txt"_s; }));

    // Searchable but not readable: find itself fails, and says so.
    QVERIFY(folder.makeFolder("locked"));
    // Mode 0333 allows entering and writing but not reading. The check needs an account other than
    // root, which can read the folder whatever its mode.
    QVERIFY(::chmod(QFile::encodeName(folder.filePath(u"locked"_s)).constData(), 0333) == 0);
    QVERIFY(list(browser, keyProfile(), std::nullopt, folder.filePath(u"locked"_s)));
    QCOMPARE(*browser.errorMessage(), u"无法读取 "_s + folder.filePath(u"locked"_s)
                                          + u"（退出码 1），请检查目录是否存在以及访问权限。"_s);
    QVERIFY(browser.entries().isEmpty());
}

// Makes, renames and removes folders with the hostile names through real commands, and checks the
// result on disk after each step.
void PeerTests::operationsOnHostileNames()
{
    RemoteFolder folder(m_sshd.user);
    RemoteFileOperator op;
    bool completed = false;
    // One operator serves all the commands in turn; runCommand waits for the end of one before the
    // next starts.
    for (const QByteArray &name : hostileNames) {
        const QString path = folder.path() + u'/' + QString::fromUtf8(name);
        QVERIFY(runCommand(op, keyProfile(), RemoteFileCommands::makeDirectory(path), &completed));
        QVERIFY2(completed, qPrintable(op.errorMessage().value_or(QString())));
        QVERIFY(folder.exists(name));
        const QString renamed = path + u" renamed"_s;
        QVERIFY(runCommand(op, keyProfile(), RemoteFileCommands::rename(path, renamed), &completed));
        QVERIFY(completed);
        // Both halves matter: a wrongly quoted target could leave the old name in place or create
        // a different one.
        QVERIFY(!folder.exists(name) && folder.exists(name + " renamed"));
    }
    QStringList all;
    for (const QByteArray &name : hostileNames)
        all << folder.path() + u'/' + QString::fromUtf8(name) + u" renamed"_s;
    // All paths go into one command, so a name that broke out of its quotes would also spoil the
    // words after it.
    QVERIFY(runCommand(op, keyProfile(), RemoteFileCommands::remove(all), &completed));
    QVERIFY(completed);
    QCOMPARE(folder.count(), 0);
    QVERIFY(nothingRan());

    // A failure: the sentence with the exit status, no completion.
    QVERIFY(runCommand(op, keyProfile(), RemoteFileCommands::makeDirectory(folder.path()), &completed));
    // The folder already exists, so making it again fails, and the flag cleared by runCommand
    // stays false.
    QVERIFY(!completed);
    QCOMPARE(*op.errorMessage(), u"远程文件操作失败（退出码 1）"_s);
}

// Tries to rename "a" onto three kinds of existing target and expects a refusal and untouched
// contents.
void PeerTests::renameNeverReplaces()
{
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.makeFile("a", "from a"));
    QVERIFY(folder.makeFile("b", "keep b"));
    QVERIFY(folder.makeFolder("dir"));
    // A test that follows links finds nothing at this name, so a rename guarded by that alone
    // would replace the link.
    QVERIFY(::symlink("/nowhere", (folder.bytes() + "/dangling").constData()) == 0);
    RemoteFileOperator op;
    bool completed = false;
    for (const char *target : {"b", "dir", "dangling"}) {
        QVERIFY(runCommand(op, keyProfile(),
                           RemoteFileCommands::rename(folder.path() + u"/a"_s,
                                                      folder.path() + u'/' + QString::fromLatin1(target)),
                           &completed));
        // For "dir" a plain mv would succeed by moving the file inside, so success itself is the
        // error here.
        QVERIFY(!completed);
        QVERIFY(op.errorMessage());
    }
    QCOMPARE(folder.read(u"a"_s), QByteArray("from a"));
    QCOMPARE(folder.read(u"b"_s), QByteArray("keep b"));
    // Shows that the refused rename did not put the file into the folder instead.
    QVERIFY(!folder.exists("dir/a"));
}

// Logs in by password, for a listing and for a command, with a wrong password in between.
void PeerTests::passwordAnsweredOnce()
{
    RemoteFolder folder(m_sshd.user);
    QVERIFY(folder.makeFile("one"));
    RemoteFileBrowser browser;
    QVERIFY(list(browser, passwordProfile(), m_sshd.password, folder.path()));
    QVERIFY2(!browser.errorMessage(), qPrintable(browser.errorMessage().value_or(QString())));
    QCOMPARE(browser.entries().size(), 1);

    // A wrong password is given once; ssh then gives up instead of asking
    // again, and the run ends with ssh's status.
    QVERIFY(list(browser, passwordProfile(), u"wrong"_s, folder.path()));
    // A refused login has its own sentence; it must not read like a missing folder with an exit
    // status.
    QCOMPARE(*browser.errorMessage(), u"无法读取 "_s + folder.path() + u"：认证失败，请检查用户名、密码或公钥授权。"_s);

    RemoteFileOperator op;
    bool completed = false;
    op.run(passwordProfile(), m_sshd.password, RemoteFileCommands::makeDirectory(folder.path() + u"/made"_s),
           [&completed] { completed = true; });
    // The macro runs the event loop while it waits; without that, the operator could not notice
    // the end of the run.
    QTRY_VERIFY_WITH_TIMEOUT(!op.isRunning(), runTimeout);
    QVERIFY(completed);
    QVERIFY(folder.exists("made"));
}

// Destroys the operator while its command is running, and expects the command to finish but the
// callback to stay silent.
void PeerTests::commandOutlivesItsOperator()
{
    RemoteFolder folder(m_sshd.user);
    const QString target = folder.path() + u"/late"_s;
    // Declared outside the block, so the reference in the callback stays valid even if it were
    // called after the operator is gone.
    bool completed = false;
    {
        RemoteFileOperator op;
        // The sleep keeps the command busy past the end of the block, so the folder cannot have
        // been made before the operator was destroyed.
        op.run(keyProfile(), std::nullopt, u"sleep 1 && "_s + RemoteFileCommands::makeDirectory(target),
               [&completed] { completed = true; });
        // Makes sure that a run is really under way when the block ends.
        QVERIFY(op.isRunning());
    }
    // The view is gone; the command still ends on the server.
    QTRY_VERIFY_WITH_TIMEOUT(folder.exists("late"), runTimeout);
    // The folder exists by now, so the flag is false because nobody was told, not because the
    // command failed.
    QVERIFY(!completed);
}

// No window is needed, but the core application is: the waits above depend on its event loop.
QTEST_GUILESS_MAIN(PeerTests)
#include "PeerTests.moc"
