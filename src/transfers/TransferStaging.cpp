#include "TransferStaging.h"

#include "PathText.h"
#include "ReplacedFiles.h"
#include "ShellQuote.h"
#include "SystemErrorText.h"
#include "TargetSpace.h"

#include <QDir>
#include <QFile>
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
};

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
    Placing placing{{}, replaced};
    placePath(QFile::encodeName(staged), QFile::encodeName(target), placing);
    if (keptCopy)
        *keptCopy = placing.keptCopy;
    return failuresAsResult(placing.failures);
}

std::expected<void, QString> placeLocalEntries(const QString &staging, const QString &targetFolder,
                                               ReplacedFiles *replaced, bool *keptCopy)
{
    const Path folder = QFile::encodeName(staging);
    Placing placing{{}, replaced};
    placeEntries(folder, QFile::encodeName(targetFolder), placing);
    if (!placing.keptCopy)
        removePath(folder);
    if (keptCopy)
        *keptCopy = placing.keptCopy;
    return failuresAsResult(placing.failures);
}

void removeLocal(const QString &path)
{
    if (!path.isEmpty())
        removePath(QFile::encodeName(path));
}

namespace {

// Files of the placing's own in the staging folder: the marker that a
// placing uses it (the shell's process), and its result.
const QString markerFileName = u".quellmark-placing"_s;
const QString resultFileName = u".quellmark-result"_s;
// What a write into a file needs beyond its growth: blocks for the file
// system's own records.
constexpr int roomMarginKB = 64;

// qm_rm removes; a folder that scp made read-only is made writable first
// (find, unlike chmod -R, follows no link named on its command line).
QString removeFunction()
{
    return uR"(qm_rm() { rm -rf -- "$@" 2>/dev/null || { find "$@" -type d ! -perm -u+w -exec chmod u+w -- {} + 2>/dev/null; rm -rf -- "$@"; }; })"_s;
}

// qm_runs: whether a placing still uses the staging folder $1.
QString placingRunsFunction()
{
    return uR"(qm_runs() { p=$(cat -- "$1/%1" 2>/dev/null) || return 1; case $p in ''|*[!0-9]*) return 1;; esac; kill -0 "$p" 2>/dev/null; })"_s
        .arg(markerFileName);
}

// The placing begins: the locale of the words it reads, and its counts.
const QString placingBegins = u"LC_ALL=C; export LC_ALL; f=0; h=0; z=0"_s;

// The marker that says a placing uses the folder, with the shell's
// process. The upload's session wrote it when it made the folder and
// leaves it as it is: rewritten, the marker would get a block on disk at
// once (ext4 does so for a file emptied and written again), and freeing
// that block at the removal waits, on a disk mounted with "discard",
// behind the writing of the copy that the rename began (up to a tenth of
// a second for 256 MB).
QString markerWritten()
{
    return u"echo $$ > \"$s/%1\" 2>/dev/null"_s.arg(markerFileName);
}

// While the copy arrives, a staged copy that is to replace a file is
// written to disk once this much more of it has arrived, checked this
// often.
constexpr qint64 writtenBackEveryBytes = 16LL * 1024 * 1024;
const QString writtenBackCheck = u"0.2"_s;

// ext4 sends a file renamed over another to the disk within the rename,
// so that a crash leaves the old file or the new one: for 256 MB that
// took a tenth of a second or more after the copy, with the row on
// "placing". The waiting session has a process of its own write the
// copies that will replace files while they arrive: every
// writtenBackEveryBytes, a `sync -d` of them (their paths come after the
// session shell's process and the staging folder), so the rename finds
// little left to write. It is a separate sh (no words of the session's
// own on its command line) that ends with the session or the folder;
// without GNU's `sync -d` (tried on the staging folder first) or a sleep
// of a fraction of a second it ends at once.
QString writeBackCommand()
{
    static const QString script =
        uR"(p=$1; s=$2; shift 2; sync -d -- "$s" 2>/dev/null || exit; l=0; while sleep %1 2>/dev/null && kill -0 "$p" 2>/dev/null && [ -d "$s" ]; do t=0; for x in $(stat -c %s -- "$@" 2>/dev/null); do t=$((t + x)); done; [ $((t - l)) -ge %2 ] || continue; sync -d -- "$@" 2>/dev/null; l=$t; done)"_s
            .arg(writtenBackCheck)
            .arg(writtenBackEveryBytes);
    // Only copies whose target is a file the login may replace: a rename
    // onto no file writes nothing at once.
    return uR"({ ( if [ $k = F ]; then [ -f "$t" ] && [ -w "$t" ] || exit; set -- "$s/$m"; else for x; do shift; [ -f "$f/$x" ] && [ -w "$f/$x" ] && set -- "$@" "$s/$x"; done; [ $# -gt 0 ] || exit; fi; exec sh -c %1 sh $$ "$s" "$@" ) </dev/null >/dev/null 2>&1 & })"_s
        .arg(ShellQuote::singleQuoted(script));
}

// What an upload's prepare runs on its arguments "$d" (the destination), "$n"
// (the staging folder's name) and "$@" (the copies' names): it sets k, s
// and f, prints the answer, or exits 3 or 4. A folder that cannot be
// written stages elsewhere only for targets that are files it can write
// into; the home folder first, as /tmp is often small.
const QStringList &prepareLines()
{
    static const QStringList lines{
        uR"(if [ -d "$d" ]; then k=D; f=$d; else k=F; t=$d; if [ -h "$t" ]; then t=$(readlink -f -- "$t") && [ -n "$t" ] || exit 3; fi; f=${t%/*}; if [ "$f" = "$t" ]; then f=.; elif [ -z "$f" ]; then f=/; fi; fi)"_s,
        uR"([ -d "$f" ] || exit 3)"_s,
        uR"(s=$f/$n)"_s,
        uR"(if ! mkdir -m 700 -- "$s" 2>/dev/null; then w=1; if [ $k = F ]; then { [ -f "$t" ] && [ -w "$t" ]; } || w=0; else [ $# -gt 0 ] || w=0; for x in "$@"; do { [ -f "$f/$x" ] && [ -w "$f/$x" ]; } || w=0; done; fi; [ $w = 1 ] || { printf 'qm-staging:U:%s\0' "$f"; mkdir -m 700 -- "$s"; exit 4; }; s=; for b in "$HOME" "${TMPDIR:-/tmp}"; do if [ -n "$b" ] && mkdir -m 700 -- "$b/$n" 2>/dev/null; then s=$b/$n; break; fi; done; [ -n "$s" ] || exit 4; fi)"_s,
        // The marker names the session's shell from here on: a folder whose
        // session still lives may yet be placed from.
        markerWritten(),
        // A file that the last placing here still holds (for a second at
        // most) takes room the copy may need: with too little room, the
        // hold is waited for.
        uR"(if [ "$v" -gt 0 ] 2>/dev/null; then a=$(df -Pk -- "$s" 2>/dev/null | awk 'NR==2 {print $4}'); case $a in ''|*[!0-9]*) ;; *) [ $((v / 1024 + %1)) -le "$a" ] || sleep %2;; esac; fi)"_s
            .arg(roomMarginKB)
            .arg(ReplacedFiles::heldSeconds),
        uR"(printf 'qm-staging:%s:%s\0' $k "$s")"_s,
    };
    return lines;
}

// The placing's functions; f counts failures, h the held files and z the
// files damaged by a write that failed, all set before. The placing runs
// in the C locale: what the system says comes back in words the program
// turns into its own sentences. Each failure is told as a record on
// standard output (qm_say: NUL-separated words) and kept in the staging
// folder's result file too, for a session that is cut before it ends.
// Hangups are ignored by then: a connection cut while a copy is written
// into its file cannot stop the writing half-way. qm_merge keeps its own
// folder and target in its positional parameters: they are the only
// variables a nested call leaves alone. qm_put replaces only a file the
// login may write, and renames only where the rename keeps the file's
// links, owner, group and mode, else writes the staged bytes into the file;
// the staged copy is the login's own, so its owner tells who the login is,
// and a mode that is already right is left alone (a chown or chgrp may
// clear set-id bits, so not after one); qm_attr then gives the copy the
// file's ACL and extended attributes, and where it cannot (a cp without
// the option, an attribute the login may not set) the file is written into. qm_mv leaves a large replaced file
// open in a short sleep of its own, whose output is not the session's:
// freeing its blocks then no longer holds up the run's end. qm_into writes
// only where the file system has room for what the file grows by beyond
// the blocks it holds (after letting this run's held files go); the file
// is emptied by an open of its own, so that only a write that fails after
// it damages the file, and then the staged copy stays where it is. A staged folder that scp made read-only is
// made writable while it is emptied or moved, and gets its mode back after.
const QStringList &placeFunctions()
{
    static const QStringList lines{
        uR"(qm_info() { stat -c '%h %u %g %a %d %s' -- "$1" "$2" 2>/dev/null || stat -f '%l %u %g %Lp %d %z' -- "$1" "$2" 2>/dev/null; })"_s,
        uR"(qm_one() { stat -c "$1" -- "$2" 2>/dev/null || stat -f "$3" -- "$2" 2>/dev/null; })"_s,
        uR"(qm_say() { printf '%s\0' "$@"; printf '%s\0' "$@" >> "$s/%1" 2>/dev/null; })"_s.arg(resultFileName),
        uR"(qm_why() { e=$( { : >> "$1"; } 2>&1 ); qm_say qm-failed "$1" "${e:-Permission denied}"; })"_s,
        uR"(qm_room() { [ "$2" -gt 0 ] || return 0; a=$(df -Pk -- "$1" 2>/dev/null | awk 'NR==2 {print $4}'); case $a in ''|*[!0-9]*) return 0;; esac; [ $(($2 / 1024 + %1)) -le "$a" ]; })"_s
            .arg(roomMarginKB),
        uR"(qm_attr() { cp --attributes-only --preserve=mode,ownership,xattr -- "$1" "$2" 2>/dev/null; })"_s,
        uR"(qm_mv() { if [ "$3" -ge %1 ] 2>/dev/null && [ $h -lt %2 ] && [ -r "$2" ]; then h=$((h + 1)); { mv -f -- "$1" "$2" 2>/dev/null && { sleep %3 </dev/null >/dev/null 2>&1 & }; } 9<"$2"; else mv -f -- "$1" "$2" 2>/dev/null; fi; })"_s
            .arg(ReplacedFiles::heldFromBytes)
            .arg(ReplacedFiles::heldLimit)
            .arg(ReplacedFiles::heldSeconds),
        uR"(qm_into() { n=$(qm_one %s "$1" %z); o=$(qm_one %b "$2" %b); g=$((${n:-0} - ${o:-0} * 512)); if ! qm_room "$2" $g; then [ $h = 0 ] || { wait; h=0; }; qm_room "$2" $g || { qm_say qm-failed "$2" 'No space left on device'; return 1; }; fi; e=$( { : > "$2"; } 2>&1 ) || { qm_say qm-failed "$2" "$e"; return 1; }; e=$( { cat -- "$1" >> "$2"; } 2>&1 ) && { rm -f -- "$1"; return 0; }; z=1; qm_say qm-damaged "$2" "$1" "$e"; return 1; })"_s,
        uR"(qm_new() { q=; if [ -d "$1" ] && [ ! -h "$1" ] && [ ! -w "$1" ]; then q=$(qm_one %a "$1" %Lp); chmod u+w -- "$1"; fi; e=$(mv -f -- "$1" "$2" 2>&1) || { [ -z "$q" ] || chmod -- "$q" "$1"; qm_say qm-failed "$2" "$e"; return 1; }; [ -z "$q" ] || chmod -- "$q" "$2"; })"_s,
        uR"(qm_put() { t=$2; if [ -h "$t" ]; then t=$(readlink -f -- "$2") && [ -n "$t" ] || { qm_say qm-failed "$2" 'cannot follow the link'; return 1; }; fi; if [ -d "$t" ]; then if [ -d "$1" ] && [ ! -h "$1" ]; then qm_merge "$1" "$t"; return 0; fi; qm_say qm-failed "$t" 'Is a directory'; return 1; fi; if [ ! -f "$t" ] || [ ! -f "$1" ] || [ -h "$1" ]; then qm_new "$1" "$t"; return; fi; [ -w "$t" ] || { qm_why "$t"; return 1; }; c=0; set -- "$1" "$t" $(qm_info "$t" "$1"); if [ "$3" = 1 ] && [ "$7" = "${13}" ] && { if [ "${10}" = 0 ]; then [ "$4:$5" = "${10}:${11}" ] || { chown -- "$4:$5" "$1" 2>/dev/null && c=1; }; elif [ "${10}" = "$4" ]; then [ "$5" = "${11}" ] || { chgrp -- "$5" "$1" 2>/dev/null && c=1; }; else false; fi; } && { [ $c = 0 ] && [ "$6" = "${12}" ] || chmod -- "$6" "$1" 2>/dev/null; } && qm_attr "$2" "$1" && qm_mv "$1" "$2" "$8"; then return 0; fi; qm_into "$1" "$2"; })"_s,
        uR"(qm_merge() { [ -w "$1" ] || chmod u+w -- "$1"; set -- "$1" "$2" "$1"/* "$1"/.[!.]* "$1"/..?*; while [ $# -gt 2 ]; do if [ -e "$3" ] || [ -h "$3" ]; then qm_put "$3" "$2/${3##*/}" || f=1; fi; x=$1; y=$2; shift 3; set -- "$x" "$y" "$@"; done; rmdir -- "$1" 2>/dev/null; return 0; })"_s,
        // The end: the outcome, then a line from the program that it was
        // read. Without that line the result stays in the folder for the
        // program to ask for; a damaged file's full copy stays in any case.
        // The marker goes last.
        uR"(qm_done() { qm_say qm-end $f $h; if IFS= read -r e; then r=1; else r=0; fi; if [ $z = 1 ]; then [ $r = 0 ] || rm -f -- "$s/%1"; elif [ $r = 1 ]; then qm_rm "$s"; return; else for x in "$s"/* "$s"/.[!.]* "$s"/..?*; do case $x in "$s/%1"|"$s/%2") ;; *) qm_rm "$x";; esac; done; fi; rm -f -- "$s/%2"; })"_s
            .arg(resultFileName, markerFileName),
    };
    return lines;
}

const QString ignoredSignals = u"trap '' HUP PIPE INT TERM"_s;

// qm_arrived prints how many bytes of the copies (the one "$s/$m", or
// each of "$@" in "$s") the staging folder holds so far: one stat for them
// all, in GNU's words or else BSD's; a copy not begun yet counts nothing.
QString arrivedFunction()
{
    return uR"(qm_arrived() { [ $k = F ] && set -- "$m"; a=0; b=$(cd -- "$s" 2>/dev/null && { x=$(stat -c %s -- "$@" 2>/dev/null); [ -n "$x" ] || x=$(stat -f %z -- "$@" 2>/dev/null); printf '%s' "$x"; }); for x in $b; do case $x in ''|*[!0-9]*) ;; *) a=$((a + x));; esac; done; printf '%1\0%s\0' $a; })"_s
        .arg(QString::fromLatin1(arrivedRecord));
}

} // namespace

QString remoteUploadCommand(const QString &destination, const QString &stagingName, const QString &copyName,
                            const QStringList &names, const QStringList &leftovers, qint64 roomForHeld)
{
    // Signals are ignored before the staging folder is made: a session
    // that goes away at any point after that still reaches the end of its
    // input and removes the folder.
    static const QString script =
        (QStringList{ignoredSignals, uR"(d=$1; n=$2; m=$3; v=$4; shift 4)"_s} + prepareLines()
         + QStringList{removeFunction(),
                       arrivedFunction(),
                       writeBackCommand(),
                       uR"(while IFS= read -r e || { %1; qm_rm "$s"; exit; }; [ "$e" = '%2' ]; do qm_arrived "$@"; done)"_s
                           .arg(TargetSpace::remoteProbeCommandOfWord(u"\"$s\""_s), QString::fromLatin1(arrivalQuestion)),
                       placingBegins}
         + placeFunctions()
         + QStringList{uR"(if [ $k = F ]; then qm_put "$s/$m" "$d" || f=1; else p=${d%/}; for e in "$@"; do qm_put "$s/$e" "$p/$e" || f=1; done; fi)"_s,
                       uR"(qm_done; exit $f)"_s})
            .join(u"; "_s);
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
    static const QString script =
        (QStringList{ignoredSignals, uR"(s=$1; shift)"_s, removeFunction(), placingBegins, markerWritten()}
         + placeFunctions()
         + QStringList{uR"(while [ $# -gt 1 ]; do qm_put "$1" "$2" || f=1; shift 2; done; qm_done; exit $f)"_s})
            .join(u"; "_s);
    QStringList arguments{staging};
    for (const auto &[staged, target] : moves)
        arguments << staged << target;
    return shellRun(script, arguments);
}

QString remoteCleanupCommand(const QStringList &stagings)
{
    // A folder that a placing still uses, or that holds the full copy of a
    // file a failed write damaged, stays.
    static const QString script =
        QStringList{removeFunction(), placingRunsFunction(),
                    uR"(for s; do qm_runs "$s" && continue; [ -f "$s/%1" ] && grep -a -q qm-damaged -- "$s/%1" 2>/dev/null && continue; qm_rm "$s" && printf '%s\0' qm-removed "$s"; done)"_s
                        .arg(resultFileName)}
            .join(u"; "_s);
    return shellRun(script, stagings);
}

QString remoteOutcomeCommand(const QString &staging)
{
    static const QString script =
        QStringList{removeFunction(), placingRunsFunction(), uR"(s=$1)"_s,
                    uR"(while qm_runs "$s"; do sleep 1; done)"_s,
                    uR"(if [ -f "$s/%1" ]; then printf '%s\0' qm-result; cat -- "$s/%1"; if grep -a -q qm-damaged -- "$s/%1" 2>/dev/null; then rm -f -- "$s/%1" "$s/%2"; else qm_rm "$s"; fi; elif [ -d "$s" ]; then printf '%s\0' qm-unfinished; else printf '%s\0' qm-gone; fi)"_s
                        .arg(resultFileName, markerFileName)}
            .join(u"; "_s);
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
