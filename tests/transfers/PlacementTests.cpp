// What a finished copy does to the file it replaces, against loopback
// sshds: the shared one (the test account's login) and one of our own that
// lets root log in too. The server is this machine, so the test looks at
// the "remote" files directly: owner, group, mode, links, mounts.

#include "Batches.h"
#include "ChildProcesses.h"
#include "Files.h"
#include "FileTransferTask.h"
#include "FixtureHostKey.h"
#include "LoopbackRelay.h"
#include "RemoteEditTransport.h"
#include "ReplacedFiles.h"
#include "TransferLeftovers.h"
#include "TransferQueueList.h"
#include "TransferStaging.h"
#include "UnfinishedDownloads.h"
#include "RemoteFolder.h"
#include "ScpCommand.h"
#include "TargetSpace.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

constexpr int batchTimeout = 60000;

struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    int mode = 0;
    nlink_t links = 0;
    bool link = false;
    bool operator==(const Identity &) const = default;
};

Identity identityOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, int(info.st_mode & 07777), info.st_nlink, S_ISLNK(info.st_mode)};
}

QString describe(const Identity &i)
{
    return u"%1:%2 %3 links %4%5"_s.arg(i.uid).arg(i.gid).arg(i.mode, 0, 8).arg(i.links).arg(i.link ? u" link"_s : QString());
}

bool setIdentity(const QString &path, uid_t uid, gid_t gid, int mode)
{
    const QByteArray p = QFile::encodeName(path);
    return ::lchown(p.constData(), uid, gid) == 0 && ::chmod(p.constData(), mode_t(mode)) == 0;
}

// Staging folders left anywhere the copy could have put one.
QStringList stagingLeftIn(const QStringList &folders)
{
    QStringList left;
    for (const QString &folder : folders)
        for (const QString &name : QDir(folder).entryList({u".quellmark-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System))
            left << folder + u'/' + name;
    return left;
}

// The file the user meant kept what it is: owner, group, mode, its link
// and its other names, which now read the new text too.
void verifyKept(const QString &file, const QString &realFile, const QString &otherName, const Identity &expected)
{
    QVERIFY2(identityOf(realFile) == expected,
             qPrintable(describe(identityOf(realFile)) + u" instead of "_s + describe(expected)));
    if (file != realFile)
        QVERIFY(identityOf(file).link);
    if (!otherName.isEmpty())
        QCOMPARE(readFile(otherName), QByteArray("new text\n"));
}

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QString home;
};

std::optional<Account> account(const QString &name)
{
    const passwd *entry = ::getpwnam(name.toLocal8Bit().constData());
    if (!entry)
        return std::nullopt;
    return Account{entry->pw_uid, entry->pw_gid, QFile::decodeName(entry->pw_dir)};
}

// "nobody:nogroup", the owner of a service's own file.
std::pair<uid_t, gid_t> otherAccount()
{
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    return {nobody ? nobody->pw_uid : 65534, nogroup ? nogroup->gr_gid : 65534};
}

// Whether any process of this machine has the file open: a held file has
// no name left, so each open descriptor is followed to its inode. Only a
// descriptor of the file's own former name counts: once freed, the inode's
// number may go to a new file of another test, which may be held unnamed too.
bool heldOpen(const QString &formerPath, dev_t device, ino_t inode)
{
    const QFileInfo former(formerPath);
    const QString heldName = QDir(former.absolutePath()).canonicalPath() + u'/' + former.fileName() + u" (deleted)"_s;
    const QStringList processes = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        const QString fds = u"/proc/"_s + process + u"/fd"_s;
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray path = QFile::encodeName(fds + u'/' + fd);
            struct stat info{};
            if (::stat(path.constData(), &info) != 0 || info.st_dev != device || info.st_ino != inode
                || info.st_nlink != 0 || QFile::symLinkTarget(fds + u'/' + fd) != heldName)
                continue;
            return true;
        }
    }
    return false;
}

// A file large by its size alone: sparse, it takes no room.
bool makeLarge(const QString &path, qint64 size)
{
    return writeFile(path, "old image\n") && ::truncate(QFile::encodeName(path).constData(), size) == 0;
}

std::optional<struct stat> statusOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// The processes of the account whose command line holds all of `words`.
QList<pid_t> processesOf(uid_t owner, const QList<QByteArray> &words)
{
    QList<pid_t> found;
    for (const QString &process : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto status = statusOf(u"/proc/"_s + process);
        if (!status || status->st_uid != owner)
            continue;
        QFile cmdline(u"/proc/"_s + process + u"/cmdline"_s);
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmdline.readAll();
        if (std::ranges::all_of(words, [&line](const QByteArray &word) { return line.contains(word); }))
            found << pid_t(process.toInt());
    }
    return found;
}

qsizetype processesWith(uid_t owner, const QList<QByteArray> &words) { return processesOf(owner, words).size(); }

// Kills (SIGKILL) every process of the account whose command line holds
// all of `words`; how many it killed.
int killProcessesWith(uid_t owner, const QList<QByteArray> &words)
{
    int killed = 0;
    for (const pid_t process : processesOf(owner, words))
        killed += ::kill(process, SIGKILL) == 0 ? 1 : 0;
    return killed;
}


// A small tmpfs of the test's own, for a disk that fills up; needs root.
// `source` is the name df shows for it.
struct SmallDisk {
    QTemporaryDir at;
    bool mounted = false;
    SmallDisk(const QByteArray &size, uid_t owner, gid_t group, const char *source = "tmpfs")
    {
        const QByteArray options = "size=" + size + ",mode=0755,uid=" + QByteArray::number(owner)
                                   + ",gid=" + QByteArray::number(group);
        mounted = at.isValid()
                  && ::mount(source, QFile::encodeName(at.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(at.path()).constData(), MNT_DETACH);
    }
    QString filePath(const QString &name) const { return at.filePath(name); }
};

// A file system made by `mkfs` on an image of the test's own, mounted
// through a loop device that lets itself go once unmounted; needs root.
// `problem` says why it could not be made.
struct ImageDisk {
    QTemporaryDir at;
    QString mountPoint;
    bool mounted = false;
    QString problem;
    ImageDisk(const QString &mkfs, const QStringList &options, const char *type, qint64 size, uid_t owner, gid_t group)
    {
        const QString image = at.filePath(u"image"_s);
        mountPoint = at.filePath(u"disk"_s);
        // The login on the server must reach the mount point.
        if (!at.isValid() || ::chmod(QFile::encodeName(at.path()).constData(), 0755) != 0 || !QDir().mkdir(mountPoint)
            || !QFile(image).open(QIODevice::WriteOnly)
            || ::truncate(QFile::encodeName(image).constData(), size) != 0) {
            problem = u"no room for the image"_s;
            return;
        }
        if (!QFileInfo(mkfs).isExecutable()) {
            problem = mkfs + u" is missing (scripts/setup installs it)"_s;
            return;
        }
        QProcess make;
        make.start(mkfs, options + QStringList{image});
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
            problem = mkfs + u" failed: "_s + QString::fromLocal8Bit(make.readAllStandardError());
            return;
        }
        const int backing = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC);
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const auto closeBoth = qScopeGuard([&] {
            ::close(backing);
            ::close(control);
        });
        if (backing < 0 || control < 0) {
            problem = u"this machine has no loop devices"_s;
            return;
        }
        // Another test may take the same free device first.
        for (int attempt = 0; attempt < 16 && !mounted; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const QByteArray device = "/dev/loop" + QByteArray::number(number);
            const int loop = ::open(device.constData(), O_RDWR | O_CLOEXEC);
            if (loop < 0)
                continue;
            loop_config config{};
            config.fd = quint32(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
                mounted = ::mount(device.constData(), QFile::encodeName(mountPoint).constData(), type, 0, nullptr) == 0;
                if (!mounted)
                    problem = u"cannot mount "_s + QString::fromLatin1(type) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
                ::close(loop); // the mount keeps the device now
                break;
            }
            ::close(loop);
        }
        if (!mounted && problem.isEmpty())
            problem = u"no loop device could be set up"_s;
        if (mounted && ::chown(QFile::encodeName(mountPoint).constData(), owner, group) != 0)
            problem = u"cannot hand the disk to its owner"_s;
    }
    ~ImageDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
    QString filePath(const QString &name) const { return mountPoint + u'/' + name; }
};

// Bytes that no other file of the test holds by chance.
QByteArray bytesOf(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7919) % 251);
    return bytes;
}

// The room that a writer has on the disk of `folder`, as the kernel counts
// it: ext4 lets root into its reserve, all but the clusters it keeps back
// from everyone (its sysfs file says how many).
qint64 roomOf(const QString &folder, bool root)
{
    struct statfs info{};
    struct stat status{};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0 || ::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return -1;
    if (!root || info.f_type != EXT4_SUPER_MAGIC)
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    const QString device = QFileInfo(QFile::symLinkTarget(
        u"/sys/dev/block/%1:%2"_s.arg(major(status.st_dev)).arg(minor(status.st_dev)))).fileName();
    QFile kept(u"/sys/fs/ext4/"_s + device + u"/reserved_clusters"_s);
    if (device.isEmpty() || !kept.open(QIODevice::ReadOnly))
        return -1;
    return (qint64(info.f_bfree) - kept.readAll().trimmed().toLongLong()) * qint64(info.f_frsize);
}

// Takes the disk's room, as root or an ordinary login has it, down to
// about `left` bytes with a file of its own, whose blocks are allocated
// and not written.
bool leaveRoom(const QString &folder, qint64 left, bool root = false)
{
    const int fd = ::open(QFile::encodeName(folder + u"/filler"_s).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    off_t size = 0;
    // The file system's own records take a little more each time.
    for (int round = 0; round < 16 && roomOf(folder, root) > left; ++round) {
        const qint64 more = roomOf(folder, root) - left;
        if (::fallocate(fd, 0, size, more) != 0)
            break;
        size += more;
        ::fsync(fd);
    }
    ::close(fd);
    const qint64 room = roomOf(folder, root);
    return room >= 0 && room <= left && room > left - 256 * 1024;
}

// Another writer on a disk: from start() to stop() it takes every block
// that comes free, as fast as it can.
class DiskFiller {
public:
    explicit DiskFiller(const QString &path) : m_path(QFile::encodeName(path)) {}
    ~DiskFiller() { stop(); }
    void start()
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this] {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            const QByteArray chunk(64 * 1024, 'f');
            while (!m_stop.load()) {
                if (::write(fd, chunk.constData(), size_t(chunk.size())) < 0 && errno == ENOSPC)
                    m_foundFull.store(true);
            }
            ::close(fd);
        });
    }
    // Whether it found the disk full while it ran.
    bool stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        return m_foundFull.load();
    }

private:
    QByteArray m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_foundFull{false};
};

// Runs `work` in a child process under the test account, as a placing of
// that login on this machine; the child's exit status.
int asAccount(uid_t uid, gid_t gid, const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// An access ACL as the kernel keeps it: the owner rw, the account `reader`
// r, the group r (the mask r), others nothing.
QByteArray aclGranting(uid_t reader)
{
    QByteArray acl;
    const auto add32 = [&acl](quint32 v) { acl.append(reinterpret_cast<const char *>(&v), 4); };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&perm), 2);
        add32(id);
    };
    add32(2); // the format's version
    entry(0x01, 6, quint32(-1)); // the owner
    entry(0x02, 4, reader);      // one account
    entry(0x04, 4, quint32(-1)); // the group
    entry(0x10, 4, quint32(-1)); // the mask
    entry(0x20, 0, quint32(-1)); // others
    return acl;
}

QByteArray attributeOf(const QString &path, const char *name)
{
    char value[256];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, n);
}

bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// How many bytes of the file are still only in memory, waiting for their
// blocks (ext4's delayed allocation); nullopt where the file system does
// not say.
std::optional<qint64> bytesNotOnDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr int extentCount = 64;
    QByteArray buffer(sizeof(fiemap) + extentCount * sizeof(fiemap_extent), '\0');
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    qint64 delayed = 0;
    for (quint64 start = 0;;) {
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = 0;
        map->fm_extent_count = extentCount;
        map->fm_mapped_extents = 0;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (map->fm_mapped_extents == 0)
            break;
        bool last = false;
        for (quint32 i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_DELALLOC)
                delayed += qint64(extent.fe_length);
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
            start = extent.fe_logical + extent.fe_length;
        }
        if (last)
            break;
    }
    ::close(fd);
    return delayed;
}

// An upload's waiting session run by a local sh, as the server runs it.
struct LocalUploadSession {
    QProcess sh;
    QByteArray out; // what it printed since the last clear

    LocalUploadSession(const QString &destination, const QString &copyName, const QStringList &names)
    {
        sh.start(u"/bin/sh"_s, {u"-c"_s, TransferStaging::remoteUploadCommand(destination, TransferStaging::newFolderName(),
                                                                              copyName, names)});
    }
    // Reads its output until `done` holds.
    bool waitFor(const std::function<bool()> &done)
    {
        return QTest::qWaitFor([&] {
            out += sh.readAllStandardOutput();
            return done();
        }, batchTimeout);
    }
    // The staging folder it made; empty when it did not say.
    QString staging()
    {
        return waitFor([&] { return TransferStaging::preparedFrom(out).has_value(); })
                   ? TransferStaging::preparedFrom(out)->staging
                   : QString();
    }
    // Its placing line, and word that its end was read.
    bool place()
    {
        sh.write("\n");
        if (!waitFor([&] { return TransferStaging::placingReportFrom(out).status.has_value(); }))
            return false;
        sh.write("\n");
        return true;
    }
    // Ends its input; whether it then ended with status 0.
    bool ended()
    {
        sh.closeWriteChannel();
        return sh.waitForFinished(batchTimeout) && sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0;
    }
};

} // namespace

class PlacementTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void uploadKeepsWhatTheFileIs_data();
    void uploadKeepsWhatTheFileIs();
    void downloadKeepsWhatTheFileIs_data();
    void downloadKeepsWhatTheFileIs();
    void bindMountedFileIsWrittenThrough();
    void localPlacingHoldsOnlyLargeReplacedFiles_data();
    void localPlacingHoldsOnlyLargeReplacedFiles();
    void largeReplacedFileIsLetGoAfterThePlacing_data();
    void largeReplacedFileIsLetGoAfterThePlacing();
    void cutBeforePlacingLeavesTheFileAndIsRemembered();
    void sessionGoneDuringTheCopyStillPlaces();
    void folderLeftByTheCleanupIsRemembered();
    void downloadedFolderWithNamesThatAreNotUtf8();
    void uploadedFolderWithALinkToAFolder();
    void fullDiskLeavesTheFileUntouched_data();
    void fullDiskLeavesTheFileUntouched();
    void roomIsReadAsTheWriterHasIt_data();
    void roomIsReadAsTheWriterHasIt();
    void probeReadsTheDiskWhateverItIsCalled_data();
    void probeReadsTheDiskWhateverItIsCalled();
    void writeThatFailsHalfWayKeepsTheFullCopy_data();
    void writeThatFailsHalfWayKeepsTheFullCopy();
    void ownWriteProtectedFileIsNotReplaced_data();
    void ownWriteProtectedFileIsNotReplaced();
    void cutDuringThePlacingAsksHowItEnded();
    void heldFileDoesNotFillTheNextCopysDisk_data();
    void heldFileDoesNotFillTheNextCopysDisk();
    void heldFileIsLetGoWhenRoomIsShort_data();
    void heldFileIsLetGoWhenRoomIsShort();
    void killedDownloadsStagingGoesWithTheNextBatch();
    void secondInstanceLeavesARunningDownloadAlone();
    void downloadKilledWhileWritingKeepsTheWholeCopy_data();
    void downloadKilledWhileWritingKeepsTheWholeCopy();
    void replacedFileKeepsItsAclAndAttributes_data();
    void replacedFileKeepsItsAclAndAttributes();
    void readOnlyFolderInAnUploadedFolder_data();
    void readOnlyFolderInAnUploadedFolder();
    void waitingUploadSaysWhatHasArrived_data();
    void waitingUploadSaysWhatHasArrived();
    void copyThatReplacesAFileIsWrittenToDiskWhileItArrives_data();
    void copyThatReplacesAFileIsWrittenToDiskWhileItArrives();
    void placingThatCannotRenameAndLacksRoomEnds_data();
    void placingThatCannotRenameAndLacksRoomEnds();
    void processNumberGivenToAnotherProcessIsNoPlacing_data();
    void processNumberGivenToAnotherProcessIsNoPlacing();
    void writeIntoAFileLeavesItsRoomToNoOtherWriter_data();
    void writeIntoAFileLeavesItsRoomToNoOtherWriter();

private:
    ServerProfile profileFor(const QString &login) const;
    FileTransferTask::Outcome run(const ServerProfile &server, const ScpCommand::Batch &batch, bool *finished);
    // The test account's profile through `relay`, its host key trusted
    // there too.
    std::optional<ServerProfile> throughRelay(const LoopbackRelay &relay) const;
    // The second instance's program (DownloadInstance.cpp).
    static QString downloadInstance() { return TestSupport::binaryDir() + u"/tests/bin/transfers-download-instance"_s; }
    // The remote editor's save of `text` over `file`, as the test account.
    RemoteEditResult<void> editorSave(const QString &text, const QString &file);

    TestSupport::Sshd m_sshd;
    TestSupport::OwnSshd m_rootSshd;
    bool m_rootLogin = false;
};

void PlacementTests::initTestCase()
{
    QM_REQUIRE_TRUSTED_SSHD(m_sshd);
    // Root logs in only where the tests run as root (as CI does).
    if (::geteuid() == 0 && m_rootSshd.startLettingRootIn()) {
        const TestSupport::Sshd own = m_rootSshd.info();
        m_rootLogin = TestSupport::trustHostKey(own);
    }
}

ServerProfile PlacementTests::profileFor(const QString &login) const
{
    if (login == u"root"_s) {
        const TestSupport::Sshd own = m_rootSshd.info();
        ServerProfile p = TestSupport::profileFor(own, true);
        p.username = u"root"_s;
        return p;
    }
    return TestSupport::profileFor(m_sshd, true);
}

FileTransferTask::Outcome PlacementTests::run(const ServerProfile &server, const ScpCommand::Batch &batch,
                                              bool *finished)
{
    FileTransferTask task;
    FileTransferTask::Outcome outcome;
    *finished = false;
    task.startBatch(server, std::nullopt, batch, [&](const FileTransferTask::Outcome &ended) {
        outcome = ended;
        *finished = true;
    });
    if (!QTest::qWaitFor([&] { return *finished; }, batchTimeout))
        task.cancel();
    return outcome;
}

std::optional<ServerProfile> PlacementTests::throughRelay(const LoopbackRelay &relay) const
{
    TestSupport::Sshd relayed = m_sshd;
    relayed.port = relay.port();
    if (!TestSupport::trustHostKey(relayed))
        return std::nullopt;
    ServerProfile server = TestSupport::profileFor(m_sshd, true);
    server.port = relay.port();
    return server;
}

RemoteEditResult<void> PlacementTests::editorSave(const QString &text, const QString &file)
{
    RemoteEditTransport transport;
    std::optional<RemoteEditResult<void>> saved;
    transport.upload(text, profileFor(u"qmtest"_s), std::nullopt, file, {},
                     [&](const RemoteEditResult<void> &result) { saved = result; });
    if (!QTest::qWaitFor([&] { return saved.has_value(); }, batchTimeout))
        return std::unexpected(RemoteEditError::message(u"did not finish"_s));
    return *saved;
}

void PlacementTests::uploadKeepsWhatTheFileIs_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("target"); // what stands at the target's name
    QTest::addColumn<bool>("named");     // the destination names the file (an editor's save), else its folder
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("root: another account's file keeps owner, group and mode") << u"root"_s << u"foreign"_s << false << true;
    QTest::newRow("root: a hard link keeps its other name") << u"root"_s << u"hardlink"_s << true << true;
    QTest::newRow("root: a link is followed to its file") << u"root"_s << u"symlink"_s << true << true;
    QTest::newRow("login: a writable file of another account is written into") << u"qmtest"_s << u"foreign-writable"_s << true << true;
    QTest::newRow("login: another account's file it may not write stays") << u"qmtest"_s << u"foreign-readonly"_s << false << false;
    QTest::newRow("login: a hard link keeps its other name") << u"qmtest"_s << u"hardlink"_s << false << true;
    QTest::newRow("login: a link is followed to its file") << u"qmtest"_s << u"symlink"_s << true << true;
    QTest::newRow("login: a link in a folder upload is followed") << u"qmtest"_s << u"symlink"_s << false << true;
    QTest::newRow("login: a writable file in a folder it cannot write") << u"qmtest"_s << u"locked-folder"_s << true << true;
    QTest::newRow("login: the same through a folder upload") << u"qmtest"_s << u"locked-folder"_s << false << true;
    QTest::newRow("login: a new file in a folder it cannot write fails") << u"qmtest"_s << u"locked-new"_s << true << false;
    QTest::newRow("login: a new file by a folder upload into it fails") << u"qmtest"_s << u"locked-new"_s << false << false;
    QTest::newRow("login: a new file gets scp's owner and mode") << u"qmtest"_s << u"none"_s << true << true;
    QTest::newRow("login: a file of its own keeps its group") << u"qmtest"_s << u"own-group"_s << false << true;
}

void PlacementTests::uploadKeepsWhatTheFileIs()
{
    QFETCH(QString, login);
    QFETCH(QString, target);
    QFETCH(bool, named);
    QFETCH(bool, succeeds);
    if (login == u"root"_s && !m_rootLogin)
        QSKIP("a root login needs the tests to run as root (as CI does)");
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    const auto [otherUid, otherGid] = otherAccount();
    const uid_t loginUid = login == u"root"_s ? 0 : user->uid;
    const gid_t loginGid = login == u"root"_s ? 0 : user->gid;

    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString source = local.filePath(u"site.conf"_s);
    QVERIFY(writeFile(source, "new text\n"));
    QVERIFY(QFile::setPermissions(source, QFileDevice::Permissions(0x6640)));

    // The folder the upload goes to, and the file whose name it takes.
    const QString folder = remote.filePath(u"etc"_s);
    const QString file = folder + u"/site.conf"_s;
    QString realFile = file; // where the bytes must arrive
    QString otherName;       // a second name of the same file
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(setIdentity(folder, user->uid, user->gid, 0755));
    Identity expected{loginUid, loginGid, 0640, 1, false};
    const auto old = [&](const QString &path, uid_t uid, gid_t gid, int mode) {
        QVERIFY(writeFile(path, "old text\n"));
        QVERIFY(setIdentity(path, uid, gid, mode));
    };
    if (target == u"foreign"_s) {
        old(file, otherUid, otherGid, 0640);
        expected = {otherUid, otherGid, 0640, 1, false};
    } else if (target == u"foreign-writable"_s) {
        old(file, otherUid, user->gid, 0664);
        expected = {otherUid, user->gid, 0664, 1, false};
    } else if (target == u"foreign-readonly"_s) {
        old(file, otherUid, otherGid, 0644);
        expected = {otherUid, otherGid, 0644, 1, false};
    } else if (target == u"own-group"_s) {
        // A group the login belongs to only as its primary one would be
        // kept by any rename; a file of its own in root's group cannot be
        // handed over by chgrp, so it is written into.
        old(file, user->uid, 0, 0660);
        expected = {user->uid, 0, 0660, 1, false};
    } else if (target == u"hardlink"_s) {
        old(file, loginUid, loginGid, 0600);
        otherName = remote.filePath(u"other-name.conf"_s);
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()) == 0);
        expected = {loginUid, loginGid, 0600, 2, false};
    } else if (target == u"symlink"_s) {
        const QString available = remote.filePath(u"available"_s);
        QVERIFY(QDir().mkpath(available));
        QVERIFY(setIdentity(available, user->uid, user->gid, 0755));
        realFile = available + u"/site.conf"_s;
        old(realFile, loginUid, loginGid, 0644);
        QVERIFY(QFile::link(u"../available/site.conf"_s, file));
        QVERIFY(::lchown(QFile::encodeName(file).constData(), user->uid, user->gid) == 0);
        expected = {loginUid, loginGid, 0644, 1, false};
    } else if (target == u"locked-folder"_s) {
        old(file, user->uid, user->gid, 0644);
        QVERIFY(setIdentity(folder, 0, 0, 0755));
        expected = {user->uid, user->gid, 0644, 1, false};
    } else if (target == u"locked-new"_s) {
        QVERIFY(setIdentity(folder, 0, 0, 0755));
    }
    const QByteArray before = readFile(realFile);
    // Other test runs on this machine stage in the same home and /tmp.
    const QString home = login == u"root"_s ? u"/root"_s : user->home;
    const QStringList sharedFolders{home, QDir::tempPath(), u"/tmp"_s};
    const QStringList othersStaging = stagingLeftIn(sharedFolders);

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = {source};
    batch.remoteDestination = named ? file : folder;
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(profileFor(login), batch, &finished);
    QVERIFY(finished);
    QVERIFY2(outcome.succeeded == succeeds, qPrintable(outcome.message.value_or(u"(no message)"_s)));
    if (!succeeds) {
        QVERIFY(outcome.message && !outcome.message->isEmpty());
        QCOMPARE(readFile(realFile), before);
        // The folder the user picked and the system's reason in the usual
        // words, on the row's line, not a staging folder that was never made.
        if (target == u"locked-new"_s) {
            QCOMPARE(TransferQueueList::reasonLine(*outcome.message),
                     u"传输失败：无法在 "_s + folder + u" 中写入（没有写入权限）。"_s);
            QVERIFY2(!outcome.message->contains(u".quellmark-"_s), qPrintable(*outcome.message));
        }
    } else {
        QCOMPARE(readFile(realFile), QByteArray("new text\n"));
    }
    if (target != u"locked-new"_s)
        verifyKept(file, realFile, otherName, expected);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stagingLeftIn({folder, QFileInfo(realFile).path()}), QStringList());
    // Tests running beside this one stage in /tmp too: one of theirs goes
    // away soon, one of ours would stay.
    const auto newInShared = [&] {
        QStringList left;
        for (const QString &staging : stagingLeftIn(sharedFolders)) {
            if (!othersStaging.contains(staging))
                left << staging;
        }
        return left;
    };
    QTRY_COMPARE_WITH_TIMEOUT(newInShared(), QStringList(), 60000);
}

void PlacementTests::downloadKeepsWhatTheFileIs_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("named");
    QTest::newRow("another account's file keeps owner, group and mode") << u"foreign"_s << false;
    QTest::newRow("a hard link keeps its other name") << u"hardlink"_s << true;
    QTest::newRow("a link is followed to its file") << u"symlink"_s << true;
    QTest::newRow("a link in the target folder is followed") << u"symlink"_s << false;
}

// The local side follows the same rules: the test process is the local
// account (root in CI, which can make another account's file).
void PlacementTests::downloadKeepsWhatTheFileIs()
{
    QFETCH(QString, target);
    QFETCH(bool, named);
    if (target == u"foreign"_s && ::geteuid() != 0)
        QSKIP("another account's file can be made here only by root (as CI runs)");
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"site.conf"_s, "new text\n"));
    QTemporaryDir local;
    const QString folder = local.filePath(u"etc"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + u"/site.conf"_s;
    QString realFile = file;
    QString otherName;
    QVERIFY(writeFile(file, "old text\n"));
    Identity expected = identityOf(file);
    if (target == u"foreign"_s) {
        const auto [uid, gid] = otherAccount();
        QVERIFY(setIdentity(file, uid, gid, 0640));
    } else if (target == u"hardlink"_s) {
        otherName = local.filePath(u"other-name.conf"_s);
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()) == 0);
    } else if (target == u"symlink"_s) {
        QVERIFY(QDir().mkpath(local.filePath(u"available"_s)));
        realFile = local.filePath(u"available/site.conf"_s);
        QVERIFY(QFile::rename(file, realFile));
        QVERIFY(QFile::link(u"../available/site.conf"_s, file));
    }
    expected = identityOf(realFile);

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::download;
    batch.remotePaths = {ScpCommand::escapedRemoteSource(remote.filePath(u"site.conf"_s))};
    batch.localDestination = named ? file : folder;
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(TestSupport::profileFor(m_sshd, true), batch, &finished);
    QVERIFY(finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(readFile(realFile), QByteArray("new text\n"));
    verifyKept(file, realFile, otherName, expected);
    if (QTest::currentTestFailed())
        return;
    // The emptied staging folder goes right after the placing was reported.
    QTRY_COMPARE(stagingLeftIn({folder, QFileInfo(realFile).path()}), QStringList());
}

void PlacementTests::localPlacingHoldsOnlyLargeReplacedFiles_data()
{
    QTest::addColumn<QString>("target"); // what stands at the target's name
    QTest::addColumn<int>("files");      // placed by one folder merge
    QTest::addColumn<qsizetype>("held");
    QTest::newRow("a large file") << u"large"_s << 1 << qsizetype(1);
    QTest::newRow("a file just below the size") << u"small"_s << 1 << qsizetype(0);
    QTest::newRow("a large file with a second name is written into") << u"hardlink"_s << 1 << qsizetype(0);
    QTest::newRow("a new file replaces nothing") << u"none"_s << 1 << qsizetype(0);
    QTest::newRow("a folder of many large files") << u"large"_s << int(ReplacedFiles::heldLimit) + 3
                                                   << ReplacedFiles::heldLimit;
}

// What the transfer task does once a download arrived, without the copy.
void PlacementTests::localPlacingHoldsOnlyLargeReplacedFiles()
{
    QFETCH(QString, target);
    QFETCH(int, files);
    QFETCH(qsizetype, held);
    QTemporaryDir dir;
    const QString staging = dir.filePath(u".quellmark-0123456789abcdef0123456789abcdef.part"_s);
    const QString folder = dir.filePath(u"images"_s);
    QVERIFY(QDir().mkpath(staging) && QDir().mkpath(folder));
    QList<struct stat> old;
    for (int i = 0; i < files; ++i) {
        const QString name = u"disk-%1.img"_s.arg(i);
        QVERIFY(writeFile(staging + u'/' + name, "new image\n"));
        const QString file = folder + u'/' + name;
        if (target == u"none"_s)
            continue;
        QVERIFY(makeLarge(file, target == u"small"_s ? ReplacedFiles::heldFromBytes - 1 : ReplacedFiles::heldFromBytes));
        if (target == u"hardlink"_s)
            QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + u".other"_s).constData()) == 0);
        const auto info = statusOf(file);
        QVERIFY(info);
        old << *info;
    }

    ReplacedFiles replaced;
    const auto placed = files == 1 ? TransferStaging::placeLocal(staging + u"/disk-0.img"_s, folder + u"/disk-0.img"_s, &replaced)
                                   : TransferStaging::placeLocalEntries(staging, folder, &replaced);
    QVERIFY2(placed, qPrintable(placed ? QString() : placed.error()));
    for (int i = 0; i < files; ++i)
        QCOMPARE(readFile(folder + u"/disk-%1.img"_s.arg(i)), QByteArray("new image\n"));
    QCOMPARE(replaced.count(), held);
    // Held are exactly the old files that lost their name and are large.
    qsizetype open = 0;
    for (qsizetype i = 0; i < old.size(); ++i)
        open += heldOpen(folder + u"/disk-%1.img"_s.arg(i), old[i].st_dev, old[i].st_ino) ? 1 : 0;
    QCOMPARE(open, held);
    replaced.release();
    QCOMPARE(replaced.count(), qsizetype(0));
    for (qsizetype i = 0; i < old.size(); ++i)
        QVERIFY(!heldOpen(folder + u"/disk-%1.img"_s.arg(i), old[i].st_dev, old[i].st_ino));
}

void PlacementTests::largeReplacedFileIsLetGoAfterThePlacing_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

// A large file that a copy replaces by rename is freed after the placing
// was reported: on the server by a short-lived holder, here by the task.
// Either way the file is placed by rename, and nothing keeps the old one.
void PlacementTests::largeReplacedFileIsLetGoAfterThePlacing()
{
    QFETCH(bool, upload);
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString source = upload ? local.filePath(u"disk.img"_s) : remote.filePath(u"disk.img"_s);
    const QString target = upload ? remote.filePath(u"target.img"_s) : local.filePath(u"target.img"_s);
    QVERIFY(writeFile(source, "new image\n"));
    QVERIFY(makeLarge(target, ReplacedFiles::heldFromBytes + 1));
    if (upload) {
        remote.own(target);
    } else {
        remote.own(source);
    }
    const auto before = statusOf(target);
    QVERIFY(before);

    const ScpCommand::Batch batch = upload ? uploadBatch({source}, target)
                                           : downloadBatch({ScpCommand::escapedRemoteSource(source)}, target);
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(profileFor(u"qmtest"_s), batch, &finished);
    QVERIFY(finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(readFile(target), QByteArray("new image\n"));
    const auto after = statusOf(target);
    QVERIFY(after);
    QVERIFY2(after->st_ino != before->st_ino, "placed by rename, not written into");
    QCOMPARE(after->st_uid, before->st_uid);
    QCOMPARE(after->st_mode, before->st_mode);
    QTRY_VERIFY_WITH_TIMEOUT(!heldOpen(target, before->st_dev, before->st_ino), 15000);
    QTRY_COMPARE(stagingLeftIn({QFileInfo(target).path()}), QStringList());
}

// A container's hosts or resolv.conf: a file with a mount on it cannot be
// renamed over, only written.
void PlacementTests::bindMountedFileIsWrittenThrough()
{
    if (!m_rootLogin)
        QSKIP("a bind mount needs root (as CI runs)");
    RemoteFolder remote(m_sshd.user);
    const QString shown = remote.filePath(u"hosts"_s);
    const QString underneath = remote.filePath(u"hosts.real"_s);
    QVERIFY(writeFile(shown, "covered\n") && writeFile(underneath, "old hosts\n"));
    if (::mount(QFile::encodeName(underneath).constData(), QFile::encodeName(shown).constData(), nullptr, MS_BIND,
                nullptr) != 0)
        QSKIP("this machine does not let even root bind-mount a file");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(shown).constData(), MNT_DETACH); });
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(u"hosts"_s), "new hosts\n"));
    for (const QString &login : {u"root"_s, u"qmtest"_s}) {
        if (login == u"qmtest"_s)
            QVERIFY(::chown(QFile::encodeName(underneath).constData(), account(m_sshd.user)->uid, 0) == 0);
        QVERIFY(writeFile(local.filePath(u"hosts"_s), login.toUtf8() + " hosts\n"));
        ScpCommand::Batch batch;
        batch.direction = TransferDirection::upload;
        batch.localPaths = {local.filePath(u"hosts"_s)};
        batch.remoteDestination = shown;
        bool finished = false;
        const FileTransferTask::Outcome outcome = run(profileFor(login), batch, &finished);
        QVERIFY(finished);
        QVERIFY2(outcome.succeeded, qPrintable(login + u": "_s + outcome.message.value_or(QString())));
        QCOMPARE(readFile(underneath), login.toUtf8() + " hosts\n");
        QCOMPARE(stagingLeftIn({remote.path()}), QStringList());
    }
}

// The copy has fully arrived on the server, then the connection goes
// before the placing: the file stays as it was, the row says where the
// partial copy may be, the waiting session removes it on its own, and the
// next batch to that server forgets it.
void PlacementTests::cutBeforePlacingLeavesTheFileAndIsRemembered()
{
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"app.conf"_s, "old text\n"));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(u"app.conf"_s), "new text\n"));
    auto relay = std::make_unique<LoopbackRelay>(quint16(m_sshd.port), 256 * 1024);
    const auto relayed = throughRelay(*relay);
    QVERIFY(relayed);
    ServerProfile server = *relayed;

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = {local.filePath(u"app.conf"_s)};
    batch.remoteDestination = remote.path();
    FileTransferTask task;
    // Cut as the placing is about to begin, before the session is told to
    // place: nothing more reaches the server, and no new connection is
    // taken.
    bool cut = false;
    connect(&task, &FileTransferTask::isPlacingChanged, this, [&](bool placing) {
        if (placing && !cut) {
            cut = true;
            relay->cut();
            relay->close();
        }
    });
    std::optional<FileTransferTask::Outcome> outcome;
    task.startBatch(server, std::nullopt, batch, [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), batchTimeout);
    QVERIFY(cut);
    QVERIFY2(!outcome->succeeded, "the placing ran although its connection was cut");
    QCOMPARE(remote.read(u"app.conf"_s), QByteArray("old text\n"));
    const QStringList left = TransferLeftovers().of(server.id);
    QCOMPARE(left.size(), 1);
    QCOMPARE(QFileInfo(left.first()).path(), remote.path());
    QVERIFY(TransferStaging::isStagingPath(left.first()));
    QVERIFY2(outcome->message && outcome->message->contains(u"服务器上留下了部分副本："_s + left.first()),
             qPrintable(outcome->message.value_or(QString())));
    // The session the server still ran saw its input end and removed it.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(left.first()), batchTimeout);
    QCOMPARE(remote.read(u"app.conf"_s), QByteArray("old text\n"));
    // As a server that lost the session too would have kept it.
    QVERIFY(QDir().mkdir(left.first()));
    remote.own(left.first());

    // The next batch to that server, through no relay, removes it.
    server.port = m_sshd.port;
    bool finished = false;
    const FileTransferTask::Outcome next = run(server, batch, &finished);
    QVERIFY(finished && next.succeeded);
    QCOMPARE(remote.read(u"app.conf"_s), QByteArray("new text\n"));
    QVERIFY(!QFileInfo::exists(left.first()));
    QCOMPARE(TransferLeftovers().of(server.id), QStringList());
}

// The server's end of the session that is to place the copy goes while scp
// still copies: the copy that arrived is placed by a run of its own.
void PlacementTests::sessionGoneDuringTheCopyStillPlaces()
{
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"app.conf"_s, "old text\n"));
    QTemporaryDir local;
    const QByteArray text(2 * 1024 * 1024, 'n');
    QVERIFY(writeFile(local.filePath(u"app.conf"_s), text));
    // A slow connection keeps scp copying for a while.
    LoopbackRelay relay(quint16(m_sshd.port), 1024 * 1024);
    const auto relayed = throughRelay(relay);
    QVERIFY(relayed);
    ServerProfile server = *relayed;

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = {local.filePath(u"app.conf"_s)};
    batch.remoteDestination = remote.filePath(u"app.conf"_s);
    FileTransferTask task;
    std::optional<FileTransferTask::Outcome> outcome;
    task.startBatch(server, std::nullopt, batch, [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome || ChildProcesses::countContaining(u"/usr/bin/scp"_s) > 0, batchTimeout);
    QVERIFY(!outcome);
    // The waiting script on the server, by the words it reads its line
    // with (the local ssh's command line holds them too).
    const auto login = account(m_sshd.user);
    QVERIFY(login);
    QVERIFY(killProcessesWith(login->uid, {"IFS= read -r e", QFile::encodeName(remote.filePath(u"app.conf"_s))}) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), batchTimeout);
    QVERIFY2(outcome->succeeded, qPrintable(outcome->message.value_or(QString())));
    QCOMPARE(remote.read(u"app.conf"_s), text);
    QCOMPARE(stagingLeftIn({remote.path()}), QStringList());
}

// The connection goes during the copy while the server's script that made
// the staging folder is stopped (still alive): the clean-up's own run
// leaves the folder to it, and the row and the list of leftovers say so.
void PlacementTests::folderLeftByTheCleanupIsRemembered()
{
    RemoteFolder remote(m_sshd.user);
    QTemporaryDir local;
    constexpr qint64 size = 8 * 1024 * 1024;
    QVERIFY(writeFile(local.filePath(u"app.conf"_s), QByteArray(size, 'n')));
    LoopbackRelay relay(quint16(m_sshd.port), 1024 * 1024);
    const auto relayed = throughRelay(relay);
    QVERIFY(relayed);
    ServerProfile server = *relayed;

    FileTransferTask task;
    std::optional<FileTransferTask::Outcome> outcome;
    task.startBatch(server, std::nullopt, uploadBatch({local.filePath(u"app.conf"_s)}, remote.filePath(u"app.conf"_s)),
                    [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
    // The copy under way: its first bytes are in the staging folder.
    const auto copying = [&] {
        const QStringList staged = stagingLeftIn({remote.path()});
        return staged.size() == 1 && QFileInfo(staged.first() + u"/app.conf"_s).size() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(outcome || copying(), batchTimeout);
    QVERIFY(!outcome);
    const auto login = account(m_sshd.user);
    QVERIFY(login);
    const QList<pid_t> scripts = processesOf(login->uid, {"IFS= read -r e", QFile::encodeName(remote.path())});
    QVERIFY(!scripts.isEmpty());
    for (const pid_t script : scripts)
        QVERIFY(::kill(script, SIGSTOP) == 0);
    const auto resume = qScopeGuard([&] {
        for (const pid_t script : scripts)
            ::kill(script, SIGCONT);
    });
    const QStringList staged = stagingLeftIn({remote.path()});
    QCOMPARE(staged.size(), 1);
    QVERIFY(QFileInfo(staged.first() + u"/app.conf"_s).size() < size);
    relay.cut();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), batchTimeout);
    QVERIFY2(!outcome->succeeded, "the copy was cut");
    QCOMPARE(stagingLeftIn({remote.path()}), staged);
    QCOMPARE(TransferLeftovers().of(server.id), staged);
    QVERIFY2(outcome->message
                 && TransferQueueList::reasonLine(*outcome->message)
                        == u"服务器上留下了部分副本："_s + staged.first() + u"（下次传输时删除）"_s,
             qPrintable(outcome->message.value_or(QString())));
    // Let go, the script sees its input end and removes the folder itself.
    for (const pid_t script : scripts)
        QVERIFY(::kill(script, SIGCONT) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(stagingLeftIn({remote.path()}), QStringList(), batchTimeout);
    QVERIFY(!QFileInfo::exists(remote.filePath(u"app.conf"_s)));
}

// A GBK name in a downloaded folder merged onto an existing local folder:
// placed by its bytes, with nothing left in a hidden staging folder.
void PlacementTests::downloadedFolderWithNamesThatAreNotUtf8()
{
    RemoteFolder remote(m_sshd.user);
    QTemporaryDir local;
    const auto removeByBytes = qScopeGuard([&] {
        // QDir cannot remove such names.
        TransferStaging::removeLocal(local.path());
        TransferStaging::removeLocal(remote.path());
    });
    const QByteArray gbk = "\xd6\xd0\xce\xc4.txt"; // "中文.txt" in GBK
    QVERIFY(remote.makeFolder("site"));
    QVERIFY(remote.makeFile("site/" + gbk, "gbk\n"));
    QVERIFY(remote.makeFile("site/plain.txt", "plain\n"));
    const QByteArray site = QFile::encodeName(local.filePath(u"site"_s));
    QVERIFY(QDir().mkpath(local.filePath(u"site"_s)));
    QVERIFY(writeFile(local.filePath(u"site/kept.txt"_s), "kept\n"));

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::download;
    batch.recursive = true;
    batch.remotePaths = {ScpCommand::escapedRemoteSource(remote.filePath(u"site"_s))};
    batch.localDestination = local.path();
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(TestSupport::profileFor(m_sshd, true), batch, &finished);
    QVERIFY(finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    struct stat info{};
    QVERIFY2(::lstat((site + '/' + gbk).constData(), &info) == 0, "the GBK-named file did not arrive");
    const int fd = ::open((site + '/' + gbk).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    QCOMPARE(QByteArray(text, int(n)), QByteArray("gbk\n"));
    QCOMPARE(readFile(local.filePath(u"site/plain.txt"_s)), QByteArray("plain\n"));
    QCOMPARE(readFile(local.filePath(u"site/kept.txt"_s)), QByteArray("kept\n"));
    // Nothing hidden stays, whatever its name's bytes.
    DIR *dir = ::opendir(QFile::encodeName(local.path()).constData());
    QVERIFY(dir);
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir))
        names << QByteArray(entry->d_name);
    ::closedir(dir);
    names.removeAll(".");
    names.removeAll("..");
    QCOMPARE(names, QList<QByteArray>{"site"});
}

// A link to a folder inside an uploaded folder is left out with a note;
// the rest arrives.
void PlacementTests::uploadedFolderWithALinkToAFolder()
{
    QTemporaryDir local;
    const QString site = local.filePath(u"site"_s);
    QVERIFY(QDir().mkpath(site + u"/sub"_s));
    QVERIFY(writeFile(site + u"/a.txt"_s, "a\n"));
    QVERIFY(writeFile(site + u"/sub/b.txt"_s, "b\n"));
    QVERIFY(QFile::link(u"sub"_s, site + u"/shortcut"_s));
    RemoteFolder remote(m_sshd.user);
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.recursive = true;
    batch.localPaths = {site};
    batch.remoteDestination = remote.path();
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(TestSupport::profileFor(m_sshd, true), batch, &finished);
    QVERIFY(finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    QVERIFY(outcome.message && outcome.message->contains(u"shortcut"_s));
    QVERIFY2(!outcome.message->contains(u".quellmark-"_s), qPrintable(*outcome.message));
    // The row shows the note, not scp's line about the folder.
    QCOMPARE(TransferQueueList::reasonLine(*outcome.message), u"部分项目未复制：shortcut"_s);
    QCOMPARE(remote.read(u"site/a.txt"_s), QByteArray("a\n"));
    QCOMPARE(remote.read(u"site/sub/b.txt"_s), QByteArray("b\n"));
    QVERIFY(!remote.exists("site/shortcut"));
    QCOMPARE(stagingLeftIn({remote.path()}), QStringList());
}

void PlacementTests::fullDiskLeavesTheFileUntouched_data()
{
    QTest::addColumn<QString>("way"); // upload, editor or download
    QTest::addColumn<QString>("target");
    QTest::newRow("upload onto a hard-linked file") << u"upload"_s << u"hardlink"_s;
    QTest::newRow("upload onto another account's writable file") << u"upload"_s << u"foreign-writable"_s;
    QTest::newRow("editor save of a hard-linked file") << u"editor"_s << u"hardlink"_s;
    QTest::newRow("download onto a hard-linked file") << u"download"_s << u"hardlink"_s;
}

// A file that only a write into it can replace, on a disk with room for
// the staged copy but not for what the file grows by: the file stays as
// it was, the row says why, and no staged copy stays behind.
void PlacementTests::fullDiskLeavesTheFileUntouched()
{
    QFETCH(QString, way);
    QFETCH(QString, target);
    if (::geteuid() != 0)
        QSKIP("a tmpfs of the test's own needs root (as CI runs)");
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    const bool download = way == u"download"_s;
    SmallDisk disk("4m", download ? ::geteuid() : user->uid, download ? ::getegid() : user->gid);
    QVERIFY(disk.mounted);
    const QString file = disk.filePath(u"app.conf"_s);
    const QString otherName = disk.filePath(u"other-name.conf"_s);
    const QByteArray old = bytesOf(512 * 1024, 'o');
    QVERIFY(writeFile(file, old));
    if (target == u"hardlink"_s) {
        if (!download)
            QVERIFY(setIdentity(file, user->uid, user->gid, 0644));
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()) == 0);
    } else {
        QVERIFY(setIdentity(file, otherAccount().first, user->gid, 0666));
    }
    // Text for the editor; bytes of any kind otherwise.
    const QByteArray copy = way == u"editor"_s ? QByteArray(1536 * 1024, 'n') : bytesOf(2 * 1024 * 1024, 'n');
    // The staged copy fits; what the file grows by does not.
    QVERIFY(leaveRoom(disk.at.path(), copy.size() + 512 * 1024));

    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QString message;
    bool succeeded = true;
    if (way == u"editor"_s) {
        const auto saved = editorSave(QString::fromLatin1(copy), file);
        succeeded = saved.has_value();
        message = succeeded ? QString() : saved.error().localizedDescription();
    } else {
        ScpCommand::Batch batch;
        batch.direction = download ? TransferDirection::download : TransferDirection::upload;
        if (download) {
            QVERIFY(remote.write(u"app.conf"_s, copy));
            batch.remotePaths = {ScpCommand::escapedRemoteSource(remote.filePath(u"app.conf"_s))};
            batch.localDestination = file;
        } else {
            QVERIFY(writeFile(local.filePath(u"app.conf"_s), copy));
            batch.localPaths = {local.filePath(u"app.conf"_s)};
            batch.remoteDestination = file;
        }
        bool finished = false;
        const FileTransferTask::Outcome outcome = run(profileFor(u"qmtest"_s), batch, &finished);
        QVERIFY(finished);
        succeeded = outcome.succeeded;
        message = outcome.message.value_or(QString());
    }
    QVERIFY2(!succeeded, "a copy that does not fit was reported placed");
    const QString sentence = download ? u"本机磁盘空间不足，文件未改动"_s : u"服务器磁盘空间不足，文件未改动"_s;
    QVERIFY2(message.contains(sentence) && message.contains(file), qPrintable(message));
    QVERIFY2(!message.contains(u".quellmark-"_s), qPrintable(message));
    QVERIFY2(readFile(file) == old, "the file was changed");
    if (target == u"hardlink"_s)
        QCOMPARE(identityOf(file).links, nlink_t(2));
    QTRY_COMPARE(stagingLeftIn({disk.at.path()}), QStringList());
}

void PlacementTests::roomIsReadAsTheWriterHasIt_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("way"); // upload or download (as this process, root in CI)
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("shared"); // a reflinked backup shares the old file's blocks
    QTest::addColumn<int>("oldKB");
    QTest::addColumn<int>("newKB");
    QTest::addColumn<int>("roomKB"); // the writer's room once the copy is staged
    QTest::addColumn<bool>("placed");
    QTest::newRow("a disk whose name has a blank")
        << u"tmpfs named qm disk"_s << u"upload"_s << u"qmtest"_s << false << 1024 << 4096 << 1024 << false;
    QTest::newRow("upload onto a file whose blocks a copy shares")
        << u"xfs"_s << u"upload"_s << u"qmtest"_s << true << 8192 << 8192 << 4096 << false;
    QTest::newRow("download onto a file whose blocks a copy shares")
        << u"xfs"_s << u"download"_s << u"qmtest"_s << true << 8192 << 8192 << 4096 << false;
    QTest::newRow("download onto a file whose blocks are its own")
        << u"xfs"_s << u"download"_s << u"qmtest"_s << false << 8192 << 8192 << 4096 << true;
    QTest::newRow("root's upload into root's reserve")
        << u"ext4"_s << u"upload"_s << u"root"_s << false << 1024 << 2048 << 3072 << true;
    QTest::newRow("root's download into root's reserve")
        << u"ext4"_s << u"download"_s << u"root"_s << false << 1024 << 2048 << 3072 << true;
    QTest::newRow("an ordinary login beside root's reserve")
        << u"ext4"_s << u"upload"_s << u"qmtest"_s << false << 1024 << 2048 << 512 << false;
    // ext4 keeps 2 % back from root too.
    QTest::newRow("root's upload into the last of the reserve")
        << u"ext4"_s << u"upload"_s << u"root"_s << false << 1024 << 2048 << 512 << false;
    QTest::newRow("root's download into the last of the reserve")
        << u"ext4"_s << u"download"_s << u"root"_s << false << 1024 << 2048 << 512 << false;
}

// A file that only a write into it can replace (it has a second name): the
// write is begun only where the writer itself has room for what the file
// grows by, read from the disk whatever it is called, counting none of
// the old blocks that another file shares and root's reserve for root
// alone. Refused, the file and its other names stay as they were.
void PlacementTests::roomIsReadAsTheWriterHasIt()
{
    QFETCH(QString, disk);
    QFETCH(QString, way);
    QFETCH(QString, login);
    QFETCH(bool, shared);
    QFETCH(int, oldKB);
    QFETCH(int, newKB);
    QFETCH(int, roomKB);
    QFETCH(bool, placed);
    if (::geteuid() != 0)
        QSKIP("a disk of the test's own needs root (as CI runs)");
    if (login == u"root"_s && !m_rootLogin)
        QSKIP("a root login needs the tests to run as root (as CI does)");
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    const bool download = way == u"download"_s;
    // The writer: the login on the server, this process for a download.
    const bool root = download || login == u"root"_s;
    const uid_t owner = root ? 0 : user->uid;
    const gid_t group = root ? 0 : user->gid;
    std::optional<SmallDisk> small;
    std::optional<ImageDisk> image;
    QString folder;
    if (disk == u"xfs"_s) {
        // mkfs.xfs makes nothing smaller than 300 MB; the image is sparse.
        image.emplace(u"/usr/sbin/mkfs.xfs"_s, QStringList{u"-q"_s, u"-f"_s, u"-K"_s, u"-m"_s, u"reflink=1"_s}, "xfs",
                      320LL << 20, owner, group);
    } else if (disk == u"ext4"_s) {
        image.emplace(u"/usr/sbin/mkfs.ext4"_s, QStringList{u"-q"_s, u"-F"_s, u"-m"_s, u"10"_s}, "ext4", 100LL << 20,
                      owner, group);
    } else {
        small.emplace("8m", owner, group, "qm disk");
        QVERIFY(small->mounted);
        folder = small->at.path();
    }
    if (image) {
        if (!image->mounted || !image->problem.isEmpty())
            QSKIP(qPrintable(u"cannot make the "_s + disk + u" disk: "_s + image->problem));
        folder = image->mountPoint;
    }
    const QString file = folder + u"/app.img"_s;
    const QString otherName = folder + u"/other-name.img"_s;
    const QByteArray old = bytesOf(oldKB * 1024LL, 'o');
    const QByteArray copy = bytesOf(newKB * 1024LL, 'n');
    QVERIFY(writeFile(file, old));
    QVERIFY(setIdentity(file, owner, group, 0644));
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()) == 0);
    const QString backup = folder + u"/app.img.bak"_s;
    if (shared) {
        // What cp does on this file system by default.
        const int from = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(QFile::encodeName(backup).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        const bool cloned = from >= 0 && to >= 0 && ::ioctl(to, FICLONE, from) == 0;
        ::close(from);
        ::close(to);
        QVERIFY2(cloned, "the backup could not share the file's blocks");
    }
    ::sync();
    QVERIFY2(leaveRoom(folder, copy.size() + roomKB * 1024LL, root),
             qPrintable(u"room left: %1"_s.arg(roomOf(folder, root))));

    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    ScpCommand::Batch batch;
    if (download) {
        QVERIFY(remote.write(u"app.img"_s, copy));
        batch = downloadBatch({ScpCommand::escapedRemoteSource(remote.filePath(u"app.img"_s))}, file);
    } else {
        QVERIFY(writeFile(local.filePath(u"app.img"_s), copy));
        batch = uploadBatch({local.filePath(u"app.img"_s)}, file);
    }
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(profileFor(login), batch, &finished);
    QVERIFY(finished);
    const QString message = outcome.message.value_or(QString());
    if (placed) {
        QVERIFY2(outcome.succeeded, qPrintable(message));
        QVERIFY2(readFile(file) == copy, "the file is not the copy");
    } else {
        QVERIFY2(!outcome.succeeded, "a copy that does not fit was reported placed");
        const QString sentence = download ? u"本机磁盘空间不足，文件未改动"_s : u"服务器磁盘空间不足，文件未改动"_s;
        QVERIFY2(message.contains(sentence) && message.contains(file), qPrintable(message));
        QVERIFY2(readFile(file) == old, qPrintable(u"the file was changed: "_s + message));
    }
    QCOMPARE(identityOf(otherName).links, nlink_t(2));
    if (shared)
        QVERIFY2(readFile(backup) == old, "the backup was changed");
    QTRY_COMPARE(stagingLeftIn({folder}), QStringList());
}

void PlacementTests::probeReadsTheDiskWhateverItIsCalled_data()
{
    QTest::addColumn<bool>("gnuStat"); // else a server whose stat cannot read a file system (BSD's)
    QTest::newRow("by stat") << true;
    QTest::newRow("by df, read from its end") << false;
}

// A disk whose name and mount point hold blanks: the server's reading of
// its size and room (the probe of a failed copy, the same that the
// placing's room check reads) takes the right fields.
void PlacementTests::probeReadsTheDiskWhateverItIsCalled()
{
    QFETCH(bool, gnuStat);
    if (::geteuid() != 0)
        QSKIP("a tmpfs of the test's own needs root (as CI runs)");
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"my disk"_s);
    QVERIFY(QDir().mkdir(folder));
    if (::mount("qm disk", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=8m") != 0)
        QSKIP("cannot mount a tmpfs here");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    QVERIFY(writeFile(folder + u"/taken"_s, bytesOf(3 * 1024 * 1024, 't')));
    QProcess sh;
    if (!gnuStat) {
        QVERIFY(writeFile(dir.filePath(u"stat"_s), "#!/bin/sh\nexit 1\n"));
        QVERIFY(QFile::setPermissions(dir.filePath(u"stat"_s), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, dir.path() + u':' + environment.value(u"PATH"_s));
        sh.setProcessEnvironment(environment);
    }
    sh.start(u"/bin/sh"_s, {u"-c"_s, TargetSpace::remoteProbeCommand(folder)});
    QVERIFY(sh.waitForFinished(batchTimeout));
    const QByteArray said = sh.readAllStandardOutput();
    struct statfs info{};
    QVERIFY(::statfs(QFile::encodeName(folder).constData(), &info) == 0);
    const qint64 kb = info.f_frsize / 1024;
    QVERIFY2(said.contains("quellmark-space " + QByteArray::number(qint64(info.f_blocks) * kb) + ' '
                           + QByteArray::number(qint64(info.f_bavail) * kb) + '\n'),
             said.constData());
    if (gnuStat)
        QVERIFY2(said.contains("quellmark-inodes " + QByteArray::number(qint64(info.f_files)) + ' '
                               + QByteArray::number(qint64(info.f_ffree)) + '\n'),
                 said.constData());
    QVERIFY(!TargetSpace::remoteReportsFull(said));
}

void PlacementTests::writeThatFailsHalfWayKeepsTheFullCopy_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("the server's placing") << true;
    QTest::newRow("this machine's placing") << false;
}

// The room was there, yet the write stops half-way (here at a file size
// limit): the file is damaged, and the sentence says so and where the full
// copy is, which stays.
void PlacementTests::writeThatFailsHalfWayKeepsTheFullCopy()
{
    QFETCH(bool, remote);
    QTemporaryDir dir;
    const QString staging = dir.filePath(u".quellmark-0123456789abcdef0123456789abcdef.part"_s);
    QVERIFY(QDir().mkpath(staging));
    const QString staged = staging + u"/app.conf"_s;
    const QString file = dir.filePath(u"app.conf"_s);
    const QByteArray copy = bytesOf(1024 * 1024, 'n');
    QVERIFY(writeFile(staged, copy));
    QVERIFY(writeFile(file, "old text\n"));
    // A second name makes the placing write into the file.
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath(u"other"_s)).constData()) == 0);
    QString message;
    if (remote) {
        QProcess sh;
        sh.start(u"/bin/sh"_s, {u"-c"_s, u"ulimit -f 256; "_s + TransferStaging::remotePlaceCommand(staging, {{staged, file}})});
        sh.closeWriteChannel(); // no word that the end was read: the result stays
        QVERIFY(sh.waitForFinished(batchTimeout));
        QCOMPARE(sh.exitCode(), 1);
        const auto report = TransferStaging::placingReportFrom(sh.readAllStandardOutput());
        QVERIFY(report.damaged);
        QCOMPARE(report.status, std::optional<int>(1));
        message = TransferStaging::failureText(report.failures);
        // Nothing removes the folder that holds the copy.
        QProcess cleanup;
        cleanup.start(u"/bin/sh"_s, {u"-c"_s, TransferStaging::remoteCleanupCommand({staging})});
        QVERIFY(cleanup.waitForFinished(batchTimeout));
        QCOMPARE(TransferStaging::removedFrom(cleanup.readAllStandardOutput()), QStringList());
    } else {
        QTemporaryFile said;
        QVERIFY(said.open());
        const int status = asAccount(::geteuid(), ::getegid(), [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            bool kept = false;
            const auto placed = TransferStaging::placeLocalEntries(staging, dir.path(), nullptr, &kept);
            if (placed || !kept)
                return 1;
            said.write(placed.error().toUtf8());
            said.flush();
            return 0;
        });
        QCOMPARE(status, 0);
        said.seek(0);
        message = QString::fromUtf8(said.readAll());
    }
    QVERIFY2(message.contains(file) && message.contains(u"已损坏"_s) && message.contains(staged), qPrintable(message));
    QCOMPARE(readFile(staged), copy);
    QVERIFY(readFile(file) != copy);
}

void PlacementTests::ownWriteProtectedFileIsNotReplaced_data()
{
    QTest::addColumn<QString>("way"); // upload (named or into its folder), editor or download
    QTest::newRow("upload under the file's name") << u"upload-named"_s;
    QTest::newRow("upload into its folder") << u"upload-folder"_s;
    QTest::newRow("editor save") << u"editor"_s;
    QTest::newRow("this machine's placing") << u"local"_s;
}

// A 0444 file of the login's own was protected by the user: it is not
// replaced, and the row says why.
void PlacementTests::ownWriteProtectedFileIsNotReplaced()
{
    QFETCH(QString, way);
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    RemoteFolder remote(m_sshd.user);
    const QString file = remote.filePath(u"app.conf"_s);
    QVERIFY(writeFile(file, "protected\n"));
    QVERIFY(setIdentity(file, user->uid, user->gid, 0444));
    QString message;
    if (way == u"local"_s) {
        if (::geteuid() != 0)
            QSKIP("the placing runs as the test account, which needs root (as CI runs)");
        const QString staging = remote.filePath(u".quellmark-0123456789abcdef0123456789abcdef.part"_s);
        QVERIFY(QDir().mkpath(staging) && writeFile(staging + u"/app.conf"_s, "new text\n"));
        remote.own(staging);
        remote.own(staging + u"/app.conf"_s);
        QTemporaryFile said;
        QVERIFY(said.open());
        QVERIFY(::fchmod(said.handle(), 0666) == 0);
        QCOMPARE(asAccount(user->uid, user->gid, [&] {
                     const auto placed = TransferStaging::placeLocalEntries(staging, remote.path());
                     said.write(placed ? QByteArray() : placed.error().toUtf8());
                     said.flush();
                     return placed ? 1 : 0;
                 }),
                 0);
        said.seek(0);
        message = QString::fromUtf8(said.readAll());
    } else if (way == u"editor"_s) {
        const auto saved = editorSave(u"new text\n"_s, file);
        QVERIFY(!saved.has_value());
        message = saved.error().localizedDescription();
    } else {
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(u"app.conf"_s), "new text\n"));
        ScpCommand::Batch batch;
        batch.direction = TransferDirection::upload;
        batch.localPaths = {local.filePath(u"app.conf"_s)};
        batch.remoteDestination = way == u"upload-named"_s ? file : remote.path();
        bool finished = false;
        const FileTransferTask::Outcome outcome = run(profileFor(u"qmtest"_s), batch, &finished);
        QVERIFY(finished);
        QVERIFY(!outcome.succeeded);
        message = outcome.message.value_or(QString());
    }
    QVERIFY2(message.contains(u"无法放到 "_s + file + u"（没有写入权限）"_s), qPrintable(message));
    QCOMPARE(readFile(file), QByteArray("protected\n"));
    QCOMPARE(identityOf(file).mode, 0444);
    QTRY_COMPARE(stagingLeftIn({remote.path()}), QStringList());
}

// The connection goes once the server was told to place the copy (its
// script is held up until after the cut): the server places it anyway, a
// run of its own waits for that placing and asks how it ended, and the row
// says it was placed; nothing is left or remembered.
void PlacementTests::cutDuringThePlacingAsksHowItEnded()
{
    if (::geteuid() != 0)
        QSKIP("holding up the server's script needs root (as CI runs)");
    RemoteFolder remote(m_sshd.user);
    const QString file = remote.filePath(u"app.conf"_s);
    QVERIFY(remote.write(u"app.conf"_s, "old text\n"));
    // Written into: a second name.
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(remote.filePath(u"other"_s)).constData()) == 0);
    QTemporaryDir local;
    // A copy that takes a second through the relay.
    const QByteArray text = bytesOf(1024 * 1024, 'n');
    QVERIFY(writeFile(local.filePath(u"app.conf"_s), text));
    LoopbackRelay relay(quint16(m_sshd.port), 1024 * 1024);
    const auto relayed = throughRelay(relay);
    QVERIFY(relayed);
    ServerProfile server = *relayed;
    const auto login = account(m_sshd.user);
    QVERIFY(login);

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = {local.filePath(u"app.conf"_s)};
    batch.remoteDestination = file;
    FileTransferTask task;
    std::optional<FileTransferTask::Outcome> outcome;
    task.startBatch(server, std::nullopt, batch, [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
    // The server's script waits for its line while scp copies: stopped.
    const QList<QByteArray> scriptWords{"IFS= read -r e", QFile::encodeName(file)};
    QTRY_VERIFY_WITH_TIMEOUT(outcome || !processesOf(login->uid, scriptWords).isEmpty(), batchTimeout);
    QVERIFY(!outcome);
    const pid_t script = processesOf(login->uid, scriptWords).first();
    const QByteArray proc = "/proc/" + QByteArray::number(script);
    const auto waitingBytes = [proc] {
        const int input = ::open(QByteArray(proc + "/fd/0").constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int waiting = 0;
        if (input >= 0) {
            ::ioctl(input, FIONREAD, &waiting);
            ::close(input);
        }
        return waiting;
    };
    // The shell reads its input a byte at a time: stopped within a question
    // of what has arrived (two bytes), the half left waiting would look like
    // the placing line. So it is stopped only between two lines.
    const auto stoppedBetweenLines = [&] {
        if (::kill(script, SIGSTOP) != 0)
            return false;
        // kill() returns before the shell has stopped.
        QDeadlineTimer stopping(5000);
        while (!readFile(QString::fromLatin1(proc + "/stat")).contains(") T ") && !stopping.hasExpired())
            QThread::usleep(200);
        if (waitingBytes() == 0)
            return true;
        ::kill(script, SIGCONT);
        QTest::qWait(20);
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stoppedBetweenLines(), batchTimeout);
    const auto resume = qScopeGuard([script] { ::kill(script, SIGCONT); });
    // Its line has reached it, unread, when the connection goes. A question
    // may wait before it.
    const auto lineWaiting = [&] { return waitingBytes() % 2 == 1; };
    QTRY_VERIFY_WITH_TIMEOUT(task.isPlacing() && lineWaiting(), batchTimeout);
    relay.cut();
    // The run that asks waits on the server while the script lives.
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(login->uid, {"while qm_runs", QFile::encodeName(remote.path())}) > 0,
                             batchTimeout);
    QVERIFY(!outcome);
    QVERIFY(::kill(script, SIGCONT) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), batchTimeout);
    QVERIFY2(outcome->succeeded, qPrintable(outcome->message.value_or(QString())));
    QCOMPARE(remote.read(u"app.conf"_s), text);
    QCOMPARE(remote.read(u"other"_s), text);
    QTRY_COMPARE(stagingLeftIn({remote.path()}), QStringList());
    QCOMPARE(TransferLeftovers().of(server.id), QStringList());
}

void PlacementTests::heldFileDoesNotFillTheNextCopysDisk_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("oneTask"); // else the second copy is another task's (the editor's beside the queue)
    QTest::newRow("uploads") << true << true;
    QTest::newRow("uploads by two tasks") << true << false;
    QTest::newRow("downloads") << false << true;
    QTest::newRow("downloads by two tasks") << false << false;
}

// Two large replacements back to back on a disk that holds the second copy
// only once the first replaced file is freed: the second waits for the
// hold of the first (the server's, or the local placing's) instead of
// failing on a full disk.
void PlacementTests::heldFileDoesNotFillTheNextCopysDisk()
{
    QFETCH(bool, upload);
    QFETCH(bool, oneTask);
    if (::geteuid() != 0)
        QSKIP("a tmpfs of the test's own needs root (as CI runs)");
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    // The targets' disk: the server's for uploads, this machine's (the
    // test's own account) for downloads.
    SmallDisk disk("32m", upload ? user->uid : ::geteuid(), upload ? user->gid : ::getegid());
    QVERIFY(disk.mounted);
    constexpr qsizetype size = 10 * 1024 * 1024;
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QList<ScpCommand::Batch> batches;
    for (const QString &name : {u"a.img"_s, u"b.img"_s}) {
        const QString target = disk.filePath(name);
        const QString source = upload ? local.filePath(name) : remote.filePath(name);
        QVERIFY(writeFile(target, bytesOf(size, 'o')));
        QVERIFY(writeFile(source, bytesOf(size, 'n')));
        if (upload)
            QVERIFY(setIdentity(target, user->uid, user->gid, 0644));
        else
            remote.own(source);
        batches << (upload ? uploadBatch({source}, target)
                           : downloadBatch({ScpCommand::escapedRemoteSource(source)}, target));
    }
    FileTransferTask first, second;
    first.setKeepsSharedLogin(true);
    QList<FileTransferTask::Outcome> outcomes;
    const ServerProfile server = profileFor(u"qmtest"_s);
    std::function<void(const FileTransferTask::Outcome &)> next = [&](const FileTransferTask::Outcome &ended) {
        outcomes << ended;
        if (outcomes.size() < batches.size())
            (oneTask ? first : second).startBatch(server, std::nullopt, batches[outcomes.size()], next);
    };
    first.startBatch(server, std::nullopt, batches.first(), next);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), batches.size(), batchTimeout);
    first.endSharedLogin();
    for (const FileTransferTask::Outcome &outcome : std::as_const(outcomes))
        QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(readFile(disk.filePath(u"a.img"_s)), bytesOf(size, 'n'));
    QCOMPARE(readFile(disk.filePath(u"b.img"_s)), bytesOf(size, 'n'));
    QTRY_COMPARE(stagingLeftIn({disk.at.path()}), QStringList());
}

void PlacementTests::heldFileIsLetGoWhenRoomIsShort_data()
{
    QTest::addColumn<QString>("need"); // what needs the room the hold takes
    QTest::newRow("a download's copy, another placing's hold") << u"copy"_s;
    QTest::newRow("a write into a file with a second name, another placing's hold") << u"write"_s;
    QTest::newRow("the server's write into a file, its own run's hold") << u"server"_s;
}

// A placing of ours still holds a large replaced file, and without its
// room the next copy or write does not fit: the hold is let go first, and
// nothing is said to be full. On this machine the hold is another
// placing's (the last download's, not yet let go, or the editor's beside
// the queue's); on the server it is the same run's, an upload of two files
// whose first replaced its file by rename while the copies were written
// to disk as they arrived.
void PlacementTests::heldFileIsLetGoWhenRoomIsShort()
{
    QFETCH(QString, need);
    if (::geteuid() != 0)
        QSKIP("a tmpfs of the test's own needs root (as CI runs)");
    constexpr qsizetype mb = 1024 * 1024;
    const QByteArray fresh = bytesOf(13 * mb, 'n');
    if (need == u"server"_s) {
        const auto user = account(m_sshd.user);
        QVERIFY(user);
        SmallDisk disk("64m", user->uid, user->gid);
        QVERIFY(disk.mounted);
        // a.img is renamed over and held for a second; b.img has a second
        // name and is written into: 9 MB more, of 3 MB left until the hold
        // of a.img's 10 MB ends.
        QTemporaryDir local;
        const QString held = disk.filePath(u"a.img"_s), written = disk.filePath(u"b.img"_s);
        QVERIFY(writeFile(held, bytesOf(10 * mb, 'h')) && setIdentity(held, user->uid, user->gid, 0644));
        QVERIFY(writeFile(written, bytesOf(4 * mb, 'o')) && setIdentity(written, user->uid, user->gid, 0644));
        QVERIFY(::link(QFile::encodeName(written).constData(), QFile::encodeName(written + u".other"_s).constData()) == 0);
        QVERIFY(writeFile(local.filePath(u"a.img"_s), bytesOf(10 * mb, 'a')));
        QVERIFY(writeFile(local.filePath(u"b.img"_s), fresh));
        QVERIFY(leaveRoom(disk.at.path(), 23 * mb + 3 * mb));
        bool finished = false;
        const FileTransferTask::Outcome outcome = run(
            profileFor(u"qmtest"_s), uploadBatch({local.filePath(u"a.img"_s), local.filePath(u"b.img"_s)}, disk.at.path()),
            &finished);
        QVERIFY2(finished, "the placing did not end");
        QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
        QCOMPARE(readFile(held), bytesOf(10 * mb, 'a'));
        QCOMPARE(readFile(written), fresh);
        QCOMPARE(readFile(written + u".other"_s), fresh);
        QTRY_COMPARE(stagingLeftIn({disk.at.path()}), QStringList());
        return;
    }
    SmallDisk disk("32m", ::geteuid(), ::getegid());
    QVERIFY(disk.mounted);
    const QString replaced = disk.filePath(u"replaced.img"_s);
    QVERIFY(writeFile(replaced, bytesOf(10 * mb, 'h')));
    ReplacedFiles other;
    other.keep(other.openIfLarge(QFile::encodeName(replaced), 10 * mb));
    QCOMPARE(other.count(), qsizetype(1));
    QVERIFY(::unlink(QFile::encodeName(replaced).constData()) == 0); // as its rename did

    const QString target = disk.filePath(u"b.img"_s);
    if (need == u"copy"_s) {
        // 10 MB held, the old 10 MB file and a 13 MB copy: 33 MB.
        QVERIFY(writeFile(target, bytesOf(10 * mb, 'o')));
        RemoteFolder remote(m_sshd.user);
        QVERIFY(remote.write(u"b.img"_s, fresh));
        bool finished = false;
        const FileTransferTask::Outcome outcome =
            run(profileFor(u"qmtest"_s), downloadBatch({ScpCommand::escapedRemoteSource(remote.filePath(u"b.img"_s))}, target),
                &finished);
        QVERIFY(finished);
        QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    } else {
        // 10 MB held, a 4 MB file with two names and its 13 MB copy: the
        // write into it needs 9 MB more of the 5 MB left.
        QVERIFY(writeFile(target, bytesOf(4 * mb, 'o')));
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(target + u".other"_s).constData()) == 0);
        const QString staging = disk.filePath(u".quellmark-0123456789abcdef0123456789abcdef.part"_s);
        QVERIFY(QDir().mkpath(staging));
        QVERIFY(writeFile(staging + u"/b.img"_s, fresh));
        ReplacedFiles own;
        const auto placed = TransferStaging::placeLocal(staging + u"/b.img"_s, target, &own);
        QVERIFY2(placed, qPrintable(placed ? QString() : placed.error()));
        QCOMPARE(readFile(target + u".other"_s), fresh);
    }
    QCOMPARE(readFile(target), fresh);
    QCOMPARE(other.count(), qsizetype(0));
}

void PlacementTests::replacedFileKeepsItsAclAndAttributes_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload by the login") << true;
    QTest::newRow("download") << false;
}

// A config that grants a service account read access by an ACL, with a
// user attribute: a replacement keeps both, and the new text arrives.
void PlacementTests::replacedFileKeepsItsAclAndAttributes()
{
    QFETCH(bool, upload);
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString target = upload ? remote.filePath(u"app.conf"_s) : local.filePath(u"app.conf"_s);
    const QString source = upload ? local.filePath(u"app.conf"_s) : remote.filePath(u"new.conf"_s);
    QVERIFY(writeFile(target, "old text\n") && writeFile(source, "new text\n"));
    if (upload)
        QVERIFY(setIdentity(target, user->uid, user->gid, 0640));
    else
        remote.own(source);
    const QByteArray acl = aclGranting(otherAccount().first);
    if (!setAttribute(target, "system.posix_acl_access", acl) || !setAttribute(target, "user.note", "kept"))
        QSKIP("this file system keeps no ACL or user attributes");
    const QByteArray aclBefore = attributeOf(target, "system.posix_acl_access");

    const ScpCommand::Batch batch = upload ? uploadBatch({source}, target)
                                           : downloadBatch({ScpCommand::escapedRemoteSource(source)}, target);
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(profileFor(u"qmtest"_s), batch, &finished);
    QVERIFY(finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(readFile(target), QByteArray("new text\n"));
    QCOMPARE(attributeOf(target, "system.posix_acl_access"), aclBefore);
    QCOMPARE(attributeOf(target, "user.note"), QByteArray("kept"));
    QTRY_COMPARE(stagingLeftIn({QFileInfo(target).path()}), QStringList());
}

// A download's staging folder is remembered while the copy runs; one that
// a killed program left (its record kept, the folder there) goes with the
// next batch, and is then forgotten.
void PlacementTests::killedDownloadsStagingGoesWithTheNextBatch()
{
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"disk.img"_s, bytesOf(2 * 1024 * 1024, 'n')));
    QVERIFY(remote.write(u"small.txt"_s, "small\n"));
    QTemporaryDir local;
    LoopbackRelay relay(quint16(m_sshd.port), 256 * 1024);
    const auto relayed = throughRelay(relay);
    QVERIFY(relayed);
    ServerProfile slow = *relayed;

    ScpCommand::Batch batch;
    batch.direction = TransferDirection::download;
    batch.remotePaths = {ScpCommand::escapedRemoteSource(remote.filePath(u"disk.img"_s))};
    batch.localDestination = local.path();
    QString staging;
    {
        FileTransferTask task;
        std::optional<FileTransferTask::Outcome> outcome;
        task.startBatch(slow, std::nullopt, batch, [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
        QTRY_VERIFY_WITH_TIMEOUT(!stagingLeftIn({local.path()}).isEmpty() || outcome, batchTimeout);
        QVERIFY(!outcome);
        staging = stagingLeftIn({local.path()}).first();
        // Held by the task that uses it: not a leftover.
        QCOMPARE(TransferLeftovers::claimLocalOnes(), QStringList());
        task.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), batchTimeout);
        QVERIFY(!QFileInfo::exists(staging));
        QCOMPARE(TransferLeftovers::claimLocalOnes(), QStringList());
        // What a kill leaves: the record no process holds, and the folder.
        TransferLeftovers::rememberLocal(staging);
        TransferLeftovers::releaseLocal(staging);
        QVERIFY(QDir().mkpath(staging) && writeFile(staging + u"/disk.img"_s, "partial"));
    }
    batch.remotePaths = {ScpCommand::escapedRemoteSource(remote.filePath(u"small.txt"_s))};
    bool finished = false;
    const FileTransferTask::Outcome next = run(TestSupport::profileFor(m_sshd, true), batch, &finished);
    QVERIFY(finished && next.succeeded);
    QVERIFY(!QFileInfo::exists(staging));
    QCOMPARE(TransferLeftovers::claimLocalOnes(), QStringList());
}

void PlacementTests::readOnlyFolderInAnUploadedFolder_data()
{
    QTest::addColumn<bool>("existing"); // the read-only folder is on the server already
    QTest::newRow("a new read-only folder") << false;
    QTest::newRow("onto an existing read-only folder") << true;
}

// scp gives a staged folder its source's mode: a 0555 folder in a folder
// merged onto the server's is placed by an ordinary login too, and keeps
// its mode.
void PlacementTests::readOnlyFolderInAnUploadedFolder()
{
    QFETCH(bool, existing);
    QTemporaryDir local;
    const QString site = local.filePath(u"site"_s);
    QVERIFY(QDir().mkpath(site + u"/ro/deeper"_s));
    QVERIFY(writeFile(site + u"/ro/a.txt"_s, "new a\n"));
    QVERIFY(writeFile(site + u"/ro/deeper/b.txt"_s, "new b\n"));
    QVERIFY(::chmod(QFile::encodeName(site + u"/ro/deeper"_s).constData(), 0555) == 0);
    QVERIFY(::chmod(QFile::encodeName(site + u"/ro"_s).constData(), 0555) == 0);
    const auto writable = qScopeGuard([&] {
        ::chmod(QFile::encodeName(site + u"/ro"_s).constData(), 0755);
        ::chmod(QFile::encodeName(site + u"/ro/deeper"_s).constData(), 0755);
    });
    RemoteFolder remote(m_sshd.user);
    const QString ro = remote.filePath(u"site/ro"_s);
    QVERIFY(remote.makeFolder("site"));
    if (existing) {
        QVERIFY(remote.makeFolder("site/ro"));
        QVERIFY(remote.write(u"site/ro/a.txt"_s, "old a\n"));
        QVERIFY(::chmod(QFile::encodeName(ro).constData(), 0555) == 0);
    }
    const auto removable = qScopeGuard([&] {
        ::chmod(QFile::encodeName(ro).constData(), 0755);
        ::chmod(QFile::encodeName(ro + u"/deeper"_s).constData(), 0755);
    });
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.recursive = true;
    batch.localPaths = {site};
    batch.remoteDestination = remote.path();
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(profileFor(u"qmtest"_s), batch, &finished);
    QVERIFY(finished);
    if (existing) {
        // The existing folder cannot take a new entry: the file is written
        // into, and only the new folder is named as not placed.
        QVERIFY(!outcome.succeeded);
        QVERIFY2(outcome.message->contains(ro + u"/deeper"_s) && !outcome.message->contains(ro + u"/a.txt"_s),
                 qPrintable(*outcome.message));
        QCOMPARE(remote.read(u"site/ro/a.txt"_s), QByteArray("new a\n"));
    } else {
        QVERIFY2(outcome.succeeded, qPrintable(outcome.message.value_or(QString())));
        QCOMPARE(remote.read(u"site/ro/a.txt"_s), QByteArray("new a\n"));
        QCOMPARE(remote.read(u"site/ro/deeper/b.txt"_s), QByteArray("new b\n"));
        QCOMPARE(identityOf(ro + u"/deeper"_s).mode, 0555);
    }
    QCOMPARE(identityOf(ro).mode, 0555);
    QCOMPARE(stagingLeftIn({remote.path()}), QStringList());
    QCOMPARE(TransferLeftovers().of(profileFor(u"qmtest"_s).id), QStringList());
}

void PlacementTests::waitingUploadSaysWhatHasArrived_data()
{
    QTest::addColumn<bool>("intoFolder");
    QTest::addColumn<bool>("place"); // else the input ends: nothing is placed
    QTest::newRow("one file under its own name, placed") << false << true;
    QTest::newRow("two files into a folder, placed") << true << true;
    QTest::newRow("two files into a folder, input ended") << true << false;
}

// The session that waits for its placing line answers a question line
// with the bytes its staging folder holds, as often as asked, and still
// places (or removes) what arrived afterwards.
void PlacementTests::waitingUploadSaysWhatHasArrived()
{
    QFETCH(bool, intoFolder);
    QFETCH(bool, place);
    QTemporaryDir dir;
    const QString target = intoFolder ? dir.path() : dir.filePath(u"one.bin"_s);
    const QStringList names = intoFolder ? QStringList{u"a b.bin"_s, u"-c.bin"_s} : QStringList{u"one.bin"_s};
    LocalUploadSession session(target, u"one.bin"_s, intoFolder ? names : QStringList());
    const QString staging = session.staging();
    QVERIFY(!staging.isEmpty());
    const auto ask = [&](qint64 expected) {
        session.out.clear();
        session.sh.write(QByteArray(TransferStaging::arrivalQuestion) + '\n');
        return session.waitFor([&] { return TransferStaging::arrivedFrom(session.out) == expected; });
    };
    QVERIFY2(ask(0), session.out.constData());
    QVERIFY(writeFile(staging + u'/' + names[0], bytesOf(3000, 'a')));
    QVERIFY2(ask(3000), session.out.constData());
    if (intoFolder) {
        QVERIFY(writeFile(staging + u'/' + names[1], bytesOf(700, 'b')));
        QVERIFY2(ask(3700), session.out.constData());
    }
    if (place)
        QVERIFY(session.place());
    QVERIFY(session.ended());
    QVERIFY(!QFileInfo::exists(staging));
    for (const QString &name : names) {
        const QString placed = intoFolder ? dir.filePath(name) : target;
        QCOMPARE(QFileInfo::exists(placed), place);
    }
    if (place)
        QCOMPARE(readFile(intoFolder ? dir.filePath(names[0]) : target), bytesOf(3000, 'a'));
}

void PlacementTests::copyThatReplacesAFileIsWrittenToDiskWhileItArrives_data()
{
    QTest::addColumn<bool>("intoFolder");
    QTest::newRow("a file under its own name") << false;
    // The new one comes first: written along, it would be on disk before
    // the replacing one.
    QTest::newRow("into a folder, a new file and a replacing one") << true;
}

// While the session waits for its placing line, a staged copy that is to
// replace a file reaches the disk as it grows, so the rename at the end
// has little left to write; a copy that replaces nothing is left to the
// system. The process that writes it goes with the session.
void PlacementTests::copyThatReplacesAFileIsWrittenToDiskWhileItArrives()
{
    QFETCH(bool, intoFolder);
    QTemporaryDir dir;
    constexpr qsizetype size = 20 * 1024 * 1024;
    // A file system that allocates at once shows nothing here.
    const QString probe = dir.filePath(u"probe"_s);
    QVERIFY(writeFile(probe, QByteArray(size, 'p')));
    const auto probed = bytesNotOnDisk(probe);
    if (!probed || *probed == 0)
        QSKIP("this file system does not delay writing a file to disk");
    QVERIFY(QFile::remove(probe));

    const QStringList names = intoFolder ? QStringList{u"new.bin"_s, u"old.bin"_s} : QStringList{u"old.bin"_s};
    QVERIFY(writeFile(dir.filePath(u"old.bin"_s), "old\n"));
    const QString target = intoFolder ? dir.path() : dir.filePath(u"old.bin"_s);
    LocalUploadSession session(target, u"old.bin"_s, intoFolder ? names : QStringList());
    const QString staging = session.staging();
    QVERIFY(!staging.isEmpty());
    // Each copy arrives in two parts with a pause between, the last part
    // smaller than what is written back at a time: it reaches the disk too.
    constexpr qsizetype firstPart = 17 * 1024 * 1024;
    for (const QString &name : names) {
        QFile copy(staging + u'/' + name);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        const QByteArray bytes = bytesOf(size, name.at(0).toLatin1());
        QCOMPARE(copy.write(bytes.first(firstPart)), firstPart);
        QVERIFY(copy.flush());
        QTest::qWait(700);
        QCOMPARE(copy.write(bytes.sliced(firstPart)), size - firstPart);
    }
    // Sooner than the system writes a file of its own accord.
    constexpr int writtenAlongTimeout = 10000;
    QTRY_COMPARE_WITH_TIMEOUT(bytesNotOnDisk(staging + u"/old.bin"_s).value_or(-1), qint64(0), writtenAlongTimeout);
    if (intoFolder)
        QCOMPARE_GT(bytesNotOnDisk(staging + u"/new.bin"_s).value_or(0), 0);
    QCOMPARE(readFile(dir.filePath(u"old.bin"_s)), QByteArray("old\n"));

    QVERIFY(session.place());
    QVERIFY(session.ended());
    for (const QString &name : names)
        QCOMPARE(readFile(intoFolder ? dir.filePath(name) : target), bytesOf(size, name.at(0).toLatin1()));
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(::geteuid(), {QFile::encodeName(staging)}), 0, batchTimeout);
}

void PlacementTests::placingThatCannotRenameAndLacksRoomEnds_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("bindMount"); // else a file in a folder the login may not write
    QTest::newRow("root, a bind-mounted file") << u"root"_s << true;
    QTest::newRow("the test account, a bind-mounted file") << u"qmtest"_s << true;
    QTest::newRow("the test account, a file in a folder it may not write") << u"qmtest"_s << false;
}

// A large file that the rename cannot replace (a mount on it; a folder the
// login may not write, so the copy waits in the login's home on the same
// disk), while the copy is written to disk as it arrives, and too little
// room for what a write into the file grows by: the placing ends, saying
// the disk is full, and the file stays as it was.
void PlacementTests::placingThatCannotRenameAndLacksRoomEnds()
{
    QFETCH(QString, login);
    QFETCH(bool, bindMount);
    if (::geteuid() != 0)
        QSKIP("a tmpfs and a mount of the test's own need root (as CI runs)");
    if (login == u"root"_s && !m_rootLogin)
        QSKIP("root logs in only where the tests run as root");
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    const uid_t uid = login == u"root"_s ? 0 : user->uid;
    const gid_t gid = login == u"root"_s ? 0 : user->gid;
    SmallDisk disk("40m", 0, 0);
    QVERIFY(disk.mounted);
    constexpr qsizetype mb = 1024 * 1024;
    const QString folder = disk.filePath(u"srv"_s);
    QVERIFY(QDir().mkpath(folder));
    // The bind rows stage beside the file; the other in the home.
    if (bindMount)
        QVERIFY(setIdentity(folder, uid, gid, 0755));
    const QString home = disk.filePath(u"home"_s);
    QVERIFY(QDir().mkpath(home) && setIdentity(home, user->uid, user->gid, 0700));

    const QString target = folder + u"/data.img"_s;
    const QString file = bindMount ? disk.filePath(u"data.real"_s) : target; // where the bytes are
    const QByteArray old = bytesOf(10 * mb, 'o');
    QVERIFY(writeFile(file, old) && setIdentity(file, uid, gid, 0644));
    bool mounted = false;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
    });
    if (bindMount) {
        QVERIFY(writeFile(target, "covered\n"));
        mounted = ::mount(QFile::encodeName(file).constData(), QFile::encodeName(target).constData(), nullptr,
                          MS_BIND, nullptr) == 0;
        QVERIFY(mounted);
    }
    const QByteArray copy = bytesOf(14 * mb, 'n');
    // The copy arrives; what the file grows by does not fit after it.
    QVERIFY(leaveRoom(disk.at.path(), copy.size() + 3 * mb));

    ServerProfile server = profileFor(login);
    TestSupport::OwnSshd ownHome;
    if (!bindMount) {
        QVERIFY(ownHome.start(u"SetEnv HOME="_s + home + u'\n'));
        QVERIFY(TestSupport::trustHostKey(ownHome.info()));
        server = TestSupport::profileFor(ownHome.info(), true);
    }
    // A placing that hangs is stopped at the end, whatever the test found.
    const auto stopHung = qScopeGuard([&] { killProcessesWith(uid, {"IFS= read -r e", QFile::encodeName(target)}); });
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(u"data.img"_s), copy));
    bool finished = false;
    const FileTransferTask::Outcome outcome = run(server, uploadBatch({local.filePath(u"data.img"_s)}, target), &finished);
    QVERIFY2(finished, "the placing did not end");
    QVERIFY2(!outcome.succeeded, "a copy that does not fit was reported placed");
    const QString message = outcome.message.value_or(QString());
    QVERIFY2(message.contains(u"服务器磁盘空间不足，文件未改动"_s) && message.contains(target), qPrintable(message));
    QCOMPARE(readFile(file), old);
    QTRY_COMPARE(stagingLeftIn({folder, home}), QStringList());
    QTRY_COMPARE(processesWith(uid, {QFile::encodeName(target)}), 0);
}

void PlacementTests::processNumberGivenToAnotherProcessIsNoPlacing_data()
{
    QTest::addColumn<bool>("cleanup"); // else the run that asks how a placing ended
    QTest::newRow("the run that asks how it ended") << false;
    QTest::newRow("the clean-up") << true;
}

// A staging folder whose marker names a process that lives but is no
// placing of that folder (its number went to another process after a
// crash): the run that asks does not wait for it, and the clean-up
// removes the folder.
void PlacementTests::processNumberGivenToAnotherProcessIsNoPlacing()
{
    QFETCH(bool, cleanup);
    QTemporaryDir dir;
    const QString staging = dir.filePath(u".quellmark-0123456789abcdef0123456789abcdef.part"_s);
    QVERIFY(QDir().mkpath(staging));
    QVERIFY(writeFile(staging + u"/data.img"_s, "staged\n"));
    QProcess other;
    other.start(u"/bin/sleep"_s, {u"600"_s});
    QVERIFY(other.waitForStarted());
    const auto stopOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished();
    });
    QVERIFY(writeFile(staging + u"/.quellmark-placing"_s, QByteArray::number(other.processId()) + '\n'));

    QProcess sh;
    sh.start(u"/bin/sh"_s, {u"-c"_s, cleanup ? TransferStaging::remoteCleanupCommand({staging})
                                             : TransferStaging::remoteOutcomeCommand(staging)});
    QVERIFY2(sh.waitForFinished(batchTimeout), "it waited for a process that is no placing");
    const QByteArray out = sh.readAllStandardOutput();
    if (cleanup) {
        QCOMPARE(TransferStaging::removedFrom(out), QStringList{staging});
        QVERIFY(!QFileInfo::exists(staging));
    } else {
        QCOMPARE(TransferStaging::remoteOutcomeFrom(out).first, TransferStaging::RemoteOutcome::unfinished);
    }
}

void PlacementTests::writeIntoAFileLeavesItsRoomToNoOtherWriter_data()
{
    QTest::addColumn<QString>("login"); // the server's, or none for a download
    QTest::newRow("upload, root") << u"root"_s;
    QTest::newRow("upload, the test account") << u"qmtest"_s;
    QTest::newRow("download") << QString();
}

// A copy written into a file with a second name, while another writer
// takes every block that comes free on its disk: the copy goes over the
// file's own blocks, so none of them is free for a moment, and the file
// ends whole under both names.
void PlacementTests::writeIntoAFileLeavesItsRoomToNoOtherWriter()
{
    QFETCH(QString, login);
    if (::geteuid() != 0)
        QSKIP("a tmpfs of the test's own needs root (as CI runs)");
    if (login == u"root"_s && !m_rootLogin)
        QSKIP("root logs in only where the tests run as root");
    const auto user = account(m_sshd.user);
    QVERIFY(user);
    const bool download = login.isEmpty();
    const uid_t uid = download ? ::geteuid() : login == u"root"_s ? 0 : user->uid;
    const gid_t gid = download ? ::getegid() : login == u"root"_s ? 0 : user->gid;
    SmallDisk disk("48m", uid, gid);
    QVERIFY(disk.mounted);
    constexpr qsizetype mb = 1024 * 1024;
    const QString file = disk.filePath(u"data.img"_s);
    const QString otherName = disk.filePath(u"data.other"_s);
    QVERIFY(writeFile(file, bytesOf(16 * mb, 'o')) && setIdentity(file, uid, gid, 0644));
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()) == 0);
    const QByteArray copy = bytesOf(16 * mb, 'n');
    // Room for the copy, and little more.
    QVERIFY(leaveRoom(disk.at.path(), copy.size() + 512 * 1024));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(u"data.img"_s), copy));
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"data.img"_s, copy));
    const ScpCommand::Batch batch =
        download ? downloadBatch({ScpCommand::escapedRemoteSource(remote.filePath(u"data.img"_s))}, file)
                 : uploadBatch({local.filePath(u"data.img"_s)}, file);

    // The other writer starts once the copy has arrived.
    DiskFiller filler(disk.filePath(u"other-writer"_s));
    FileTransferTask task;
    connect(&task, &FileTransferTask::isPlacingChanged, this, [&filler](bool placing) {
        if (placing)
            filler.start();
    });
    std::optional<FileTransferTask::Outcome> outcome;
    task.startBatch(profileFor(download ? u"qmtest"_s : login), std::nullopt, batch,
                    [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), batchTimeout);
    QVERIFY2(filler.stop(), "the other writer never found the disk full");
    QVERIFY2(outcome->succeeded, qPrintable(outcome->message.value_or(QString())));
    QCOMPARE(readFile(file), copy);
    QCOMPARE(identityOf(file).links, nlink_t(2));
    QTRY_COMPARE(stagingLeftIn({disk.at.path()}), QStringList());
}

// Another instance on the same data folder (a second start of the program)
// starts a batch while this one's download runs: its folder stays, and the
// download ends whole. A record whose program is gone still goes.
void PlacementTests::secondInstanceLeavesARunningDownloadAlone()
{
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"disk.img"_s, bytesOf(1024 * 1024, 'n')));
    QVERIFY(remote.write(u"small.txt"_s, "small\n"));
    QTemporaryDir local;
    const QString first = local.filePath(u"first"_s);
    const QString second = local.filePath(u"second"_s);
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    LoopbackRelay relay(quint16(m_sshd.port), 256 * 1024);
    const auto relayed = throughRelay(relay);
    QVERIFY(relayed);

    QProcess instance;
    instance.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance.start(downloadInstance(), {QString::number(relayed->port), m_sshd.user, m_sshd.clientKey,
                                        remote.filePath(u"disk.img"_s), first});
    QTRY_VERIFY_WITH_TIMEOUT(!stagingLeftIn({first}).isEmpty() || instance.state() == QProcess::NotRunning, batchTimeout);
    QVERIFY2(instance.state() == QProcess::Running, instance.readAllStandardOutput().constData());
    const QString running = stagingLeftIn({first}).first();

    bool finished = false;
    const FileTransferTask::Outcome next = run(TestSupport::profileFor(m_sshd, true),
        downloadBatch({ScpCommand::escapedRemoteSource(remote.filePath(u"small.txt"_s))}, second), &finished);
    QVERIFY(finished && next.succeeded);
    QVERIFY(QFileInfo::exists(running));
    // The relay needs this event loop.
    QTRY_VERIFY_WITH_TIMEOUT(instance.state() == QProcess::NotRunning, batchTimeout);
    QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
    QVERIFY2(instance.exitCode() == 0, instance.readAllStandardOutput().constData());
    QCOMPARE(readFile(first + u"/disk.img"_s), bytesOf(1024 * 1024, 'n'));
    QCOMPARE(stagingLeftIn({first, second}), QStringList());
}

void PlacementTests::downloadKilledWhileWritingKeepsTheWholeCopy_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("named"); // the destination names the file itself
    QTest::newRow("a file with a second name, into its folder") << false << false;
    QTest::newRow("a file with a second name, under its name") << false << true;
    QTest::newRow("a folder merge") << true << false;
}

// The program is killed (here by the file size limit) while it writes a
// download into a file that has a second name: the file is damaged. The
// next start and the next transfer keep the whole copy; the program names
// the file and the copy, and finishing writes the file whole.
void PlacementTests::downloadKilledWhileWritingKeepsTheWholeCopy()
{
    QFETCH(bool, merge);
    QFETCH(bool, named);
    constexpr qsizetype size = 3 * 1024 * 1024;
    RemoteFolder remote(m_sshd.user);
    QTemporaryDir local;
    const QString site = u"site"_s;
    const QString source = merge ? remote.filePath(site) : remote.filePath(u"data.bin"_s);
    const QString targetFolder = merge ? local.filePath(site) : local.path();
    const QString target = targetFolder + u"/data.bin"_s;
    QVERIFY(QDir().mkpath(targetFolder));
    if (merge) {
        QVERIFY(QDir().mkpath(source));
        remote.own(source);
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
            QVERIFY(remote.write(site + u'/' + name, "new " + name.toUtf8()));
            QVERIFY(writeFile(targetFolder + u'/' + name, "old " + name.toUtf8()));
        }
        QVERIFY(remote.write(site + u"/data.bin"_s, bytesOf(size, 'n')));
    } else {
        QVERIFY(remote.write(u"data.bin"_s, bytesOf(size, 'n')));
    }
    QVERIFY(writeFile(target, bytesOf(size, 'o')));
    const QString otherName = local.filePath(u"other-name.bin"_s);
    QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(otherName).constData()) == 0);

    QProcess instance;
    instance.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance.start(downloadInstance(), {QString::number(m_sshd.port), m_sshd.user, m_sshd.clientKey, source,
                                        named ? target : local.path(), u"die-while-placing"_s});
    QVERIFY(instance.waitForFinished(batchTimeout));
    QCOMPARE(instance.exitStatus(), QProcess::CrashExit);
    // Killed after its first megabyte: new bytes over the old ones.
    QCOMPARE(readFile(target), bytesOf(size, 'n').left(1024 * 1024) + bytesOf(size, 'o').mid(1024 * 1024));
    const QStringList left = stagingLeftIn({local.path()}).filter(QRegularExpression(u"\\.part$"_s));
    QCOMPARE(left.size(), 1);
    const QString staging = left.first();
    const QString fullCopy = staging + (merge ? u"/site/data.bin"_s : u"/data.bin"_s);
    QCOMPARE(readFile(fullCopy), bytesOf(size, 'n'));

    // The next transfer, of this program started again, takes it for no
    // leftover.
    bool finished = false;
    QVERIFY(remote.write(u"small.txt"_s, "small\n"));
    const FileTransferTask::Outcome next = run(TestSupport::profileFor(m_sshd, true),
        downloadBatch({ScpCommand::escapedRemoteSource(remote.filePath(u"small.txt"_s))}, local.path()), &finished);
    QVERIFY(finished && next.succeeded);
    QCOMPARE(readFile(fullCopy), bytesOf(size, 'n'));

    // The start says which file is damaged and where the whole copy is.
    const QList<TransferStaging::UnfinishedPlacing> unfinished = UnfinishedDownloads::claim();
    QCOMPARE(unfinished.size(), 1);
    const QString sentence = TransferStaging::unfinishedSentence(unfinished.first());
    QVERIFY2(sentence.contains(u"写入 "_s + target + u" 时失败（程序被中断），该文件已损坏；完整的副本保留在 "_s + fullCopy + u"。"_s),
             qPrintable(sentence));
    // A merge says so where entries besides that copy wait (which were
    // placed before the kill is the file system's order).
    bool more = false;
    for (QDirIterator it(staging, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        more = it.next() != fullCopy || more;
    QVERIFY(merge || !more);
    QCOMPARE(sentence.contains(u"合并到 "_s + local.path() + u" 时程序被中断"_s), more);
    // Held by this process now: no other start claims it meanwhile.
    QCOMPARE(UnfinishedDownloads::claim().size(), 0);

    std::optional<std::expected<void, QString>> done;
    UnfinishedDownloads::finish(unfinished.first(), this, [&](const std::expected<void, QString> &result) { done = result; });
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), batchTimeout);
    QVERIFY2(done->has_value(), qPrintable(done->error()));
    QCOMPARE(readFile(target), bytesOf(size, 'n'));
    QCOMPARE(readFile(otherName), bytesOf(size, 'n'));
    if (merge) {
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
            QCOMPARE(readFile(targetFolder + u'/' + name), "new " + name.toUtf8());
    }
    QCOMPARE(stagingLeftIn({local.path()}), QStringList());
    QCOMPARE(UnfinishedDownloads::claim().size(), 0);
}

QTEST_MAIN(PlacementTests)
#include "PlacementTests.moc"
