#include "TransferStaging.h"

#include "PathText.h"
#include "PlacingScript.h"
#include "ReplacedFiles.h"
#include "ShellQuote.h"
#include "SystemErrorText.h"
#include "TargetSpace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TransferStaging {

namespace {

// Beyond this many hops a chain of links counts as a loop, as the kernel's.
constexpr int linkHopLimit = 40;
// Failures named one by one in a sentence; the rest are counted.
constexpr qsizetype namedFailureLimit = 10;

QString systemReason(int error) { return systemErrorReason(error); }

// Names as they are on disk; only sentences turn them into text.
using Path = QByteArray;

QString shown(const Path &path) { return QString::fromLocal8Bit(path); }

Path joinedPath(const Path &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

std::optional<struct stat> linkStatus(const Path &path)
{
    struct stat info{};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

Path folderOf(const Path &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? Path("/") : path.left(slash);
}

Path followed(Path path)
{
    for (int hop = 0; hop < linkHopLimit; ++hop) {
        const auto info = linkStatus(path);
        if (!info || !S_ISLNK(info->st_mode))
            return path;
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
        if (length <= 0)
            return path;
        const Path to(buffer, length);
        path = to.startsWith('/') ? to : joinedPath(folderOf(path), to);
    }
    return path;
}

QString placeProblem(const Path &target, const QString &reason)
{
    return u"无法放到 "_s + shown(target) + u"（"_s + reason + u"）。"_s;
}

// The usual words for why a file could not be written; a full disk is
// said for the side it is on.
QString reasonOf(int error, bool remote, bool untouched)
{
    switch (error) {
    case EACCES: return u"没有写入权限"_s;
    case EPERM: return u"不允许修改，文件可能设为了不可更改"_s;
    case ENOSPC:
    case EDQUOT: {
        const QString full = remote ? TargetSpace::remoteFullSentence : TargetSpace::localFullSentence;
        return untouched ? full + u"，文件未改动"_s : full;
    }
    default: return systemReason(error);
    }
}

// A write into the file failed after it had begun: the file is cut, and
// the full copy stays where it was staged.
QString damagedProblem(const QString &target, const QString &reason, const QString &copy)
{
    const QString why = reason.isEmpty() ? QString() : u"（"_s + reason + u"）"_s;
    return u"写入 "_s + target + u" 时失败"_s + why + u"，该文件已损坏；完整的副本保留在 "_s + copy + u"。"_s;
}

QString folderProblem(const QString &folder, const QString &reason)
{
    return u"无法在 "_s + folder + (reason.isEmpty() ? u" 中写入。"_s : u" 中写入（"_s + reason + u"）。"_s);
}

// Beyond what a file grows by, a write into it needs this much room for
// the file system's own records.
constexpr qint64 roomMarginBytes = 64 * 1024;

// Whether the file system of `target` has room for `growth` more bytes.
bool hasRoom(const Path &target, qint64 growth)
{
    if (growth <= 0)
        return true;
    const auto room = TargetSpace::localRoom(target);
    return !room || *room >= growth + roomMarginBytes;
}

// What one placing keeps track of besides its failures.
struct Placing {
    QStringList failures;
    ReplacedFiles *replaced = nullptr;
    bool keptCopy = false; // a damaged file's full copy stays in the staging folder
    Path staging;          // whose markers say what the placing does
};

// Beside a local staging folder while its placing runs: what it places
// where ("<staging>.placing") and, while the bytes go into a file, which
// file from which copy ("<staging>.writing"). A program killed then leaves
// them, and the next start finds the placing unfinished instead of a
// leftover. Fields end in NUL; nothing waits for the disk, as a kill loses
// nothing the system has.
Path planMarker(const Path &staging) { return staging + ".placing"; }
Path writingMarker(const Path &staging) { return staging + ".writing"; }

void writeMarker(const Path &marker, const QList<Path> &fields)
{
    // Whole or not at all: written aside, then renamed over.
    const Path aside = marker + ".new";
    const int descriptor = ::open(aside.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    QByteArray bytes;
    for (const Path &field : fields)
        bytes += field + '\0';
    const bool written = ::write(descriptor, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(descriptor);
    if (!written || ::rename(aside.constData(), marker.constData()) != 0)
        ::unlink(aside.constData());
}

std::optional<QList<Path>> markerFields(const Path &marker)
{
    QFile file(QFile::decodeName(marker));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<Path> fields = file.read(64 * 1024).split('\0');
    fields.removeLast(); // after the last NUL
    return fields;
}

void removeMarkers(const Path &staging)
{
    ::unlink(writingMarker(staging).constData());
    ::unlink(planMarker(staging).constData());
}

// scp gives a staged folder its source's mode: one that this login cannot
// write is made writable while it is emptied or moved; its mode, when it
// had to change.
std::optional<mode_t> madeWritable(const Path &folder, const struct stat &info)
{
    if (::access(folder.constData(), W_OK | X_OK) == 0)
        return std::nullopt;
    const mode_t mode = info.st_mode & 07777;
    if (::chmod(folder.constData(), mode | S_IRWXU) != 0)
        return std::nullopt;
    return mode;
}

// The copy takes the file's own inode: owner, group, mode and every other
// name of it stay, and so does a mount on it. Only where the file system
// has room for what the file grows by: the staged copy still takes its
// own. A write that fails half-way keeps the staged copy.
void writeInto(const Path &staged, const Path &target, Placing &placing)
{
    const int from = ::open(staged.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        placing.failures << placeProblem(target, systemReason(errno));
        return;
    }
    struct stat source{}, existing{};
    // A sparse file grows by more than its size says: its blocks count,
    // and only those it shares with no other file.
    const auto growth = [&] { return qint64(source.st_size) - TargetSpace::localBytesOwnedAlone(target); };
    if (::fstat(from, &source) == 0 && ::stat(target.constData(), &existing) == 0 && !hasRoom(target, growth())) {
        // Files that placings of ours replaced and still hold take room too.
        if (!ReplacedFiles::letGoAllOn(target) || !hasRoom(target, growth())) {
            ::close(from);
            placing.failures << placeProblem(target, reasonOf(ENOSPC, false, true));
            return;
        }
    }
    // Said before the file is touched: a program killed while writing
    // leaves the word, and the full copy is kept and named.
    if (!placing.staging.isEmpty())
        writeMarker(writingMarker(placing.staging), {staged, target});
    const int to = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        placing.failures << placeProblem(target, reasonOf(error, false, true));
        return;
    }
    int error = 0;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = ::write(to, chunk + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
        if (error)
            break;
    }
    ::close(from);
    if (::close(to) != 0 && !error)
        error = errno;
    if (error) {
        placing.keptCopy = true;
        placing.failures << damagedProblem(shown(target), reasonOf(error, false, false), shown(staged));
        return;
    }
    ::unlink(staged.constData());
    if (!placing.staging.isEmpty())
        ::unlink(writingMarker(placing.staging).constData());
}

// The file's extended attributes (its ACL among them) onto the staged copy;
// false where one cannot be read or set.
bool copiedAttributes(const Path &from, const Path &to)
{
    const ssize_t listed = ::llistxattr(from.constData(), nullptr, 0);
    if (listed <= 0)
        return listed == 0 || errno == ENOTSUP;
    QByteArray names(listed, '\0');
    const ssize_t length = ::llistxattr(from.constData(), names.data(), size_t(names.size()));
    if (length < 0)
        return false;
    for (const QByteArray &name : names.left(length).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t size = ::lgetxattr(from.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, '\0');
        const ssize_t read = ::lgetxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (read < 0 || ::lsetxattr(to.constData(), name.constData(), value.constData(), size_t(read), 0) != 0)
            return false;
    }
    return true;
}

// Whether the staged copy can be given what the existing file is, and was.
bool takesIdentityOf(const Path &staged, const Path &target, const struct stat &source, const struct stat &existing)
{
    if (existing.st_nlink != 1 || existing.st_dev != source.st_dev)
        return false;
    if (::geteuid() == 0) {
        if (::lchown(staged.constData(), existing.st_uid, existing.st_gid) != 0)
            return false;
    } else if (existing.st_uid != ::geteuid()) {
        return false;
    } else if (existing.st_gid != source.st_gid && ::lchown(staged.constData(), uid_t(-1), existing.st_gid) != 0) {
        return false;
    }
    return ::chmod(staged.constData(), existing.st_mode & 07777) == 0 && copiedAttributes(target, staged);
}

// A folder's names as the bytes they are (QDir skips those that are no
// valid UTF-8); none, with errno set, when it cannot be read.
std::optional<QList<QByteArray>> entryNames(const Path &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

void removePath(const Path &path)
{
    const auto status = linkStatus(path);
    if (!status)
        return;
    if (!S_ISDIR(status->st_mode)) {
        ::unlink(path.constData());
        return;
    }
    madeWritable(path, *status);
    if (const auto names = entryNames(path)) {
        for (const QByteArray &name : *names)
            removePath(joinedPath(path, name));
    }
    ::rmdir(path.constData());
}

void placePath(const Path &staged, const Path &target, Placing &placing);

// Every entry of a staged folder placed into the target folder, by the
// names' own bytes; every failure is kept.
void placeEntries(const Path &folder, const Path &targetFolder, Placing &placing)
{
    const auto names = entryNames(folder);
    if (!names) {
        placing.failures << placeProblem(targetFolder, systemReason(errno));
        return;
    }
    for (const QByteArray &name : *names)
        placePath(joinedPath(folder, name), joinedPath(targetFolder, name), placing);
}

void placePath(const Path &staged, const Path &requested, Placing &placing)
{
    const auto source = linkStatus(staged);
    if (!source) {
        placing.failures << placeProblem(requested, systemReason(errno));
        return;
    }
    const Path target = followed(requested);
    const auto existing = linkStatus(target);
    if (existing && S_ISLNK(existing->st_mode)) {
        placing.failures << placeProblem(requested, systemReason(ELOOP));
        return;
    }
    const bool folder = S_ISDIR(source->st_mode);
    if (existing && S_ISDIR(existing->st_mode)) {
        if (!folder) {
            placing.failures << u"无法用文件替换文件夹 "_s + shown(target) + u"。"_s;
            return;
        }
        madeWritable(staged, *source);
        placeEntries(staged, target, placing);
        ::rmdir(staged.constData());
        return;
    }
    if (existing && S_ISREG(existing->st_mode) && S_ISREG(source->st_mode)) {
        // Only what this login could write itself is replaced.
        if (::access(target.constData(), W_OK) != 0) {
            placing.failures << placeProblem(target, reasonOf(errno, false, true));
            return;
        }
        if (takesIdentityOf(staged, target, *source, *existing)) {
            const int old = placing.replaced ? placing.replaced->openIfLarge(target, existing->st_size) : -1;
            if (::rename(staged.constData(), target.constData()) == 0) {
                if (placing.replaced)
                    placing.replaced->keep(old);
                return;
            }
            if (old >= 0)
                ::close(old);
        }
        writeInto(staged, target, placing);
        return;
    }
    // A folder moves with its mode; a read-only one gets it back after.
    const auto mode = folder ? madeWritable(staged, *source) : std::nullopt;
    if (::rename(staged.constData(), target.constData()) != 0) {
        const int error = errno;
        if (mode)
            ::chmod(staged.constData(), *mode);
        placing.failures << placeProblem(target, reasonOf(error, false, true));
        return;
    }
    if (mode)
        ::chmod(target.constData(), *mode);
}

std::expected<void, QString> failuresAsResult(const QStringList &failures)
{
    if (failures.isEmpty())
        return {};
    return std::unexpected(failureText(failures));
}

// The script every remote run hands to sh: a login shell of another kind
// then still runs the same rules. One line, its arguments after "sh".
QString shellRun(const QString &script, const QStringList &arguments)
{
    QString command = u"sh -c "_s + ShellQuote::singleQuoted(script) + u" sh"_s;
    for (const QString &argument : arguments)
        command += u' ' + ShellQuote::singleQuoted(argument);
    return command;
}

const QByteArray preparedMarker = "qm-staging:";
const QByteArray arrivedRecord = "qm-arrived";

} // namespace

QString newFolderName()
{
    return u".quellmark-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".part"_s;
}

bool isStagingPath(const QString &path)
{
    static const QRegularExpression name(u"^\\.quellmark-[0-9a-f]{32}\\.part$"_s);
    return path.contains(u'/') && name.match(PathText::lastComponent(path)).hasMatch();
}

QString parentOf(const QString &path)
{
    const QString parent = PathText::parent(path);
    return parent.isEmpty() ? u"."_s : parent;
}

QString followedLocal(const QString &path) { return QFile::decodeName(followed(QFile::encodeName(path))); }

std::expected<QString, QString> makeLocalFolder(const QString &folder, const QString &writableTarget)
{
    const QString name = newFolderName();
    const QString path = PathText::joined(folder, name);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return path;
    const int error = errno;
    if (!writableTarget.isEmpty()) {
        struct stat info{};
        const QByteArray target = QFile::encodeName(writableTarget);
        if (::stat(target.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(target.constData(), W_OK) == 0) {
            const QString aside = PathText::joined(QDir::tempPath(), name);
            if (::mkdir(QFile::encodeName(aside).constData(), 0700) == 0)
                return aside;
        }
    }
    return std::unexpected(folderProblem(folder, reasonOf(error, false, false)));
}

std::expected<void, QString> placeLocal(const QString &staged, const QString &target, ReplacedFiles *replaced,
                                        bool *keptCopy)
{
    const Path from = QFile::encodeName(staged);
    const Path to = QFile::encodeName(target);
    Placing placing{{}, replaced, false, folderOf(from)};
    writeMarker(planMarker(placing.staging), {"F", from, to});
    placePath(from, to, placing);
    // Whatever went wrong is said on the row now.
    removeMarkers(placing.staging);
    if (keptCopy)
        *keptCopy = placing.keptCopy;
    return failuresAsResult(placing.failures);
}

std::expected<void, QString> placeLocalEntries(const QString &staging, const QString &targetFolder,
                                               ReplacedFiles *replaced, bool *keptCopy)
{
    const Path folder = QFile::encodeName(staging);
    const Path target = QFile::encodeName(targetFolder);
    Placing placing{{}, replaced, false, folder};
    writeMarker(planMarker(folder), {"D", folder, target});
    placeEntries(folder, target, placing);
    if (!placing.keptCopy)
        removePath(folder);
    removeMarkers(folder);
    if (keptCopy)
        *keptCopy = placing.keptCopy;
    return failuresAsResult(placing.failures);
}

void removeLocal(const QString &path)
{
    if (path.isEmpty())
        return;
    removePath(QFile::encodeName(path));
    removeMarkers(QFile::encodeName(path));
}

std::optional<UnfinishedPlacing> unfinishedLocalPlacing(const QString &staging)
{
    const Path folder = QFile::encodeName(staging);
    const auto plan = markerFields(planMarker(folder));
    if (!plan || plan->size() != 3 || ((*plan)[0] != "F" && (*plan)[0] != "D"))
        return std::nullopt;
    // Only what lies in this staging folder is ever placed from it.
    const auto inside = [&folder](const Path &path) { return path.startsWith(folder + '/') && !path.contains("/../"); };
    if ((*plan)[0] == "D" ? (*plan)[1] != folder : folderOf((*plan)[1]) != folder)
        return std::nullopt;
    UnfinishedPlacing unfinished;
    unfinished.staging = staging;
    unfinished.merge = (*plan)[0] == "D";
    unfinished.staged = shown((*plan)[1]);
    unfinished.target = shown((*plan)[2]);
    // Killed after its last step: everything is in place.
    const auto names = entryNames(folder);
    if (unfinished.merge ? !names || names->isEmpty() : !linkStatus((*plan)[1]))
        return std::nullopt;
    // A write whose copy is gone had ended: the copy goes only after it.
    if (const auto writing = markerFields(writingMarker(folder));
        writing && writing->size() == 2 && inside((*writing)[0]) && linkStatus((*writing)[0])) {
        unfinished.fullCopy = shown((*writing)[0]);
        unfinished.damaged = shown((*writing)[1]);
    }
    return unfinished;
}

QString unfinishedSentence(const UnfinishedPlacing &unfinished)
{
    QString sentence;
    if (!unfinished.damaged.isEmpty())
        sentence = damagedProblem(unfinished.damaged, u"程序被中断"_s, unfinished.fullCopy);
    // Entries besides that copy wait to be placed too.
    const auto holdsMore = [&] {
        for (QDirIterator it(unfinished.staging, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
             it.hasNext();) {
            if (it.next() != unfinished.fullCopy)
                return true;
        }
        return false;
    };
    if (unfinished.merge && holdsMore())
        sentence += (sentence.isEmpty() ? QString() : u"\n"_s) + u"合并到 "_s + unfinished.target
                    + u" 时程序被中断，尚未放好的项目保留在 "_s + unfinished.staging + u"。"_s;
    else if (sentence.isEmpty())
        sentence = u"放到 "_s + unfinished.target + u" 时程序被中断，完整的副本保留在 "_s + unfinished.staged + u"。"_s;
    return sentence;
}

std::expected<void, QString> finishLocalPlacing(const UnfinishedPlacing &unfinished)
{
    if (unfinished.merge)
        return placeLocalEntries(unfinished.staging, unfinished.target);
    bool kept = false;
    const auto placed = placeLocal(unfinished.staged, unfinished.target, nullptr, &kept);
    if (!kept)
        removeLocal(unfinished.staging);
    return placed;
}

namespace {

// Files of the placing's own in the staging folder: the marker that a
// placing uses it (the shell's process), and its result.
const QString markerFileName = u".quellmark-placing"_s;
const QString resultFileName = u".quellmark-result"_s;
// What a write into a file needs beyond its growth: blocks for the file
// system's own records.
constexpr int roomMarginKB = 64;

// While the copy arrives, a staged copy that is to replace a file is
// written to disk once this much more of it has arrived, checked this
// often.
constexpr qint64 writtenBackEveryBytes = 16LL * 1024 * 1024;
const QString writtenBackCheck = u"0.2"_s;

// How long the run that asks how a cut placing ended waits for it to end:
// a write of some gigabytes into a file takes minutes, a placing stuck on
// its disk would keep the row waiting for ever.
constexpr int outcomeWaitSeconds = 600;

// The server's side of a placing: `entry` of placing.sh, its constants
// filled in from here.
QString placingScript(const QString &entry)
{
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> filled{
            {u"marker"_s, markerFileName},
            {u"result"_s, resultFileName},
            {u"margin_kb"_s, QString::number(roomMarginKB)},
            {u"held_from"_s, QString::number(ReplacedFiles::heldFromBytes)},
            {u"held_limit"_s, QString::number(ReplacedFiles::heldLimit)},
            {u"held_seconds"_s, QString::number(ReplacedFiles::heldSeconds)},
            {u"arrival_question"_s, QString::fromLatin1(arrivalQuestion)},
            {u"arrived_record"_s, QString::fromLatin1(arrivedRecord)},
            {u"written_back_check"_s, writtenBackCheck},
            {u"written_back_every"_s, QString::number(writtenBackEveryBytes)},
            {u"outcome_seconds"_s, QString::number(outcomeWaitSeconds)},
        };
        filled.insert(u"write_back_script"_s, PlacingScript::oneLine(u"qm_write_back"_s, filled));
        return filled;
    }();
    return PlacingScript::oneLine(entry, words);
}

} // namespace

QString remoteUploadCommand(const QString &destination, const QString &stagingName, const QString &copyName,
                            const QStringList &names, const QStringList &leftovers, qint64 roomForHeld)
{
    static const QString script = placingScript(u"qm_upload"_s);
    QString command;
    if (!leftovers.isEmpty())
        command = remoteCleanupCommand(leftovers) + u"; "_s;
    return command
           + shellRun(script, QStringList{destination, stagingName, copyName, QString::number(roomForHeld)} + names);
}

std::optional<Prepared> preparedFrom(const QByteArray &output)
{
    const qsizetype at = output.lastIndexOf(preparedMarker);
    if (at < 0)
        return std::nullopt;
    const qsizetype kindAt = at + preparedMarker.size();
    const qsizetype end = output.indexOf('\0', kindAt);
    if (end < 0 || end - kindAt < 3 || output[kindAt + 1] != ':')
        return std::nullopt;
    const char kind = output[kindAt];
    if (kind != 'D' && kind != 'F' && kind != 'U')
        return std::nullopt;
    return Prepared{kind == 'D', QString::fromUtf8(output.mid(kindAt + 2, end - kindAt - 2)), kind == 'U'};
}

QString remotePlaceCommand(const QString &staging, const QList<std::pair<QString, QString>> &moves)
{
    static const QString script = placingScript(u"qm_place"_s);
    QStringList arguments{staging};
    for (const auto &[staged, target] : moves)
        arguments << staged << target;
    return shellRun(script, arguments);
}

QString remoteCleanupCommand(const QStringList &stagings)
{
    static const QString script = placingScript(u"qm_cleanup"_s);
    return shellRun(script, stagings);
}

QString remoteOutcomeCommand(const QString &staging)
{
    static const QString script = placingScript(u"qm_outcome"_s);
    return shellRun(script, {staging});
}

namespace {

// The NUL-separated words of a script's records; a login script's text may
// stand before the first.
QList<QByteArray> recordWords(const QByteArray &output) { return output.split('\0'); }

bool isRecord(const QByteArray &word, const QByteArray &name) { return word == name || word.endsWith('\n' + name); }

QString remoteText(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

// The system's words without the command's own prefix ("mv: cannot move
// 'a' to 'b': …"), which may name the staging folder.
QString systemWords(const QString &text)
{
    const QString line = text.trimmed().section(u'\n', -1);
    const qsizetype colon = line.lastIndexOf(u": "_s);
    return colon < 0 ? line : line.mid(colon + 2);
}

} // namespace

QString failureText(const QStringList &failures)
{
    QStringList named = failures.mid(0, namedFailureLimit);
    if (failures.size() > namedFailureLimit)
        named << u"另有 %1 项未能放置。"_s.arg(failures.size() - namedFailureLimit);
    return named.join(u'\n');
}

int errorOfText(const QString &text)
{
    static const QList<std::pair<QString, int>> words{
        {u"Permission denied"_s, EACCES},      {u"Read-only file system"_s, EROFS},
        {u"Operation not permitted"_s, EPERM}, {u"No space left on device"_s, ENOSPC},
        {u"Disk quota exceeded"_s, EDQUOT},    {u"Is a directory"_s, EISDIR},
    };
    for (const auto &[said, error] : words) {
        if (text.contains(said))
            return error;
    }
    return 0;
}

QString placeFailure(const QString &target, int error, bool remote)
{
    if (error == EISDIR)
        return u"无法用文件替换文件夹 "_s + target + u"。"_s;
    return u"无法放到 "_s + target + u"（"_s + reasonOf(error, remote, true) + u"）。"_s;
}

QString unwritableFolder(const QString &folder, const QString &said, bool remote)
{
    const int error = errorOfText(said);
    return folderProblem(folder, error ? reasonOf(error, remote, false) : systemWords(said));
}

PlacingReport placingReportFrom(const QByteArray &output)
{
    PlacingReport report;
    const QList<QByteArray> words = recordWords(output);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray &word = words[i];
        if (isRecord(word, "qm-failed") && i + 2 < words.size()) {
            const QString target = remoteText(words[i + 1]);
            const QString said = remoteText(words[i + 2]);
            const int error = errorOfText(said);
            report.failures << (error ? placeFailure(target, error, true)
                                      : u"无法放到 "_s + target + u"（"_s + systemWords(said) + u"）。"_s);
            i += 2;
        } else if (isRecord(word, "qm-damaged") && i + 3 < words.size()) {
            const QString said = remoteText(words[i + 3]);
            const int error = errorOfText(said);
            report.failures << damagedProblem(remoteText(words[i + 1]),
                                              error ? reasonOf(error, true, false) : systemWords(said),
                                              remoteText(words[i + 2]));
            report.damaged = true;
            i += 3;
        } else if (isRecord(word, "qm-end") && i + 1 < words.size()) {
            bool ok = false;
            const int status = words[i + 1].toInt(&ok);
            if (ok)
                report.status = status;
            report.held = i + 2 < words.size() && words[i + 2].toInt() > 0;
            i += 2;
        }
    }
    return report;
}

std::pair<RemoteOutcome, PlacingReport> remoteOutcomeFrom(const QByteArray &output)
{
    const QList<QByteArray> words = recordWords(output);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (isRecord(words[i], "qm-result")) {
            PlacingReport report = placingReportFrom(words.mid(i + 1).join('\0'));
            return {report.status ? RemoteOutcome::reported : RemoteOutcome::unfinished, report};
        }
        if (isRecord(words[i], "qm-unfinished"))
            return {RemoteOutcome::unfinished, {}};
        if (isRecord(words[i], "qm-gone"))
            return {RemoteOutcome::gone, {}};
    }
    return {RemoteOutcome::unknown, {}};
}

std::optional<qint64> arrivedFrom(const QByteArray &output)
{
    const QList<QByteArray> words = recordWords(output);
    for (qsizetype i = words.size() - 2; i >= 0; --i) {
        if (!isRecord(words[i], arrivedRecord))
            continue;
        bool ok = false;
        const qint64 bytes = words[i + 1].toLongLong(&ok);
        if (ok && bytes >= 0)
            return bytes;
    }
    return std::nullopt;
}

QStringList removedFrom(const QByteArray &output)
{
    QStringList removed;
    const QList<QByteArray> words = recordWords(output);
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (isRecord(words[i], "qm-removed"))
            removed << remoteText(words[++i]);
    }
    return removed;
}

} // namespace TransferStaging
