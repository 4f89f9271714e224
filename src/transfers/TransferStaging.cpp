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

// The copy takes the file's own inode: owner, group, mode and every other
// name of it stay, and so does a mount on it.
std::expected<void, QString> writeInto(const Path &staged, const Path &target)
{
    const int from = ::open(staged.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return std::unexpected(placeProblem(target, systemReason(errno)));
    const int to = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return std::unexpected(placeProblem(target, systemReason(error)));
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
    if (error)
        return std::unexpected(placeProblem(target, systemReason(error)));
    ::unlink(staged.constData());
    return {};
}

// Whether the staged copy can be given what the existing file is, and was.
bool takesIdentityOf(const Path &staged, const struct stat &source, const struct stat &existing)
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
    return ::chmod(staged.constData(), existing.st_mode & 07777) == 0;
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
    if (const auto names = entryNames(path)) {
        for (const QByteArray &name : *names)
            removePath(joinedPath(path, name));
    }
    ::rmdir(path.constData());
}

void placePath(const Path &staged, const Path &target, QStringList &failures, ReplacedFiles *replaced);

// Every entry of a staged folder placed into the target folder, by the
// names' own bytes; every failure is kept.
void placeEntries(const Path &folder, const Path &targetFolder, QStringList &failures, ReplacedFiles *replaced)
{
    const auto names = entryNames(folder);
    if (!names) {
        failures << placeProblem(targetFolder, systemReason(errno));
        return;
    }
    for (const QByteArray &name : *names)
        placePath(joinedPath(folder, name), joinedPath(targetFolder, name), failures, replaced);
}

void placePath(const Path &staged, const Path &requested, QStringList &failures, ReplacedFiles *replaced)
{
    const auto source = linkStatus(staged);
    if (!source) {
        failures << placeProblem(requested, systemReason(errno));
        return;
    }
    const Path target = followed(requested);
    const auto existing = linkStatus(target);
    if (existing && S_ISLNK(existing->st_mode)) {
        failures << placeProblem(requested, systemReason(ELOOP));
        return;
    }
    if (existing && S_ISDIR(existing->st_mode)) {
        if (!S_ISDIR(source->st_mode)) {
            failures << u"无法用文件替换文件夹 "_s + shown(target) + u"。"_s;
            return;
        }
        placeEntries(staged, target, failures, replaced);
        ::rmdir(staged.constData());
        return;
    }
    if (existing && S_ISREG(existing->st_mode) && S_ISREG(source->st_mode)) {
        if (takesIdentityOf(staged, *source, *existing)) {
            const int old = replaced ? replaced->openIfLarge(target, existing->st_size) : -1;
            if (::rename(staged.constData(), target.constData()) == 0) {
                if (replaced)
                    replaced->keep(old);
                return;
            }
            if (old >= 0)
                ::close(old);
        }
        if (const auto written = writeInto(staged, target); !written)
            failures << written.error();
        return;
    }
    if (::rename(staged.constData(), target.constData()) != 0)
        failures << placeProblem(target, systemReason(errno));
}

std::expected<void, QString> failuresAsResult(const QStringList &failures)
{
    if (failures.isEmpty())
        return {};
    QStringList named = failures.mid(0, namedFailureLimit);
    if (failures.size() > namedFailureLimit)
        named << u"另有 %1 项未能放置。"_s.arg(failures.size() - namedFailureLimit);
    return std::unexpected(named.join(u'\n'));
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
    return std::unexpected(u"无法在 "_s + folder + u" 中写入（"_s + systemReason(error) + u"）。"_s);
}

std::expected<void, QString> placeLocal(const QString &staged, const QString &target, ReplacedFiles *replaced)
{
    QStringList failures;
    placePath(QFile::encodeName(staged), QFile::encodeName(target), failures, replaced);
    return failuresAsResult(failures);
}

std::expected<void, QString> placeLocalEntries(const QString &staging, const QString &targetFolder,
                                               ReplacedFiles *replaced)
{
    const Path folder = QFile::encodeName(staging);
    QStringList failures;
    placeEntries(folder, QFile::encodeName(targetFolder), failures, replaced);
    removePath(folder);
    return failuresAsResult(failures);
}

void removeLocal(const QString &path)
{
    if (!path.isEmpty())
        removePath(QFile::encodeName(path));
}

namespace {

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
        uR"(printf 'qm-staging:%s:%s\0' $k "$s")"_s,
    };
    return lines;
}

// The placing's functions; f counts failures and h the held files, both
// set before. Hangups are ignored by then: a connection cut while a copy
// is written into its file cannot stop the writing half-way. qm_merge
// keeps its own folder and target in its positional parameters: they are
// the only variables a nested call leaves alone. qm_put renames only where
// the rename keeps the file's links, owner, group and mode, else writes
// the staged bytes into the file; the staged copy is the login's own, so
// its owner tells who the login is, and a mode that is already right is
// left alone (a chown or chgrp may clear set-id bits, so not after one).
// qm_mv leaves a large replaced file open in a short sleep of its own,
// whose output is not the session's: freeing its blocks then no longer
// holds up the run's end.
const QStringList &placeFunctions()
{
    static const QStringList lines{
        uR"(qm_info() { stat -c '%h %u %g %a %d %s' -- "$1" "$2" 2>/dev/null || stat -f '%l %u %g %Lp %d %z' -- "$1" "$2" 2>/dev/null; })"_s,
        uR"(qm_mv() { if [ "$3" -ge %1 ] 2>/dev/null && [ $h -lt %2 ] && [ -r "$2" ]; then h=$((h + 1)); { mv -f -- "$1" "$2" 2>/dev/null && { sleep 1 </dev/null >/dev/null 2>&1 & }; } 9<"$2"; else mv -f -- "$1" "$2" 2>/dev/null; fi; })"_s
            .arg(ReplacedFiles::heldFromBytes)
            .arg(ReplacedFiles::heldLimit),
        uR"(qm_into() { cat -- "$1" > "$2" && rm -f -- "$1"; })"_s,
        uR"(qm_put() { t=$2; if [ -h "$t" ]; then t=$(readlink -f -- "$2") && [ -n "$t" ] || { echo "$2: cannot follow the link" >&2; return 1; }; fi; if [ -d "$t" ]; then if [ -d "$1" ] && [ ! -h "$1" ]; then qm_merge "$1" "$t"; return 0; fi; echo "$t: Is a directory" >&2; return 1; fi; if [ ! -f "$t" ] || [ ! -f "$1" ] || [ -h "$1" ]; then mv -f -- "$1" "$t"; return; fi; c=0; set -- "$1" "$t" $(qm_info "$t" "$1"); if [ "$3" = 1 ] && [ "$7" = "${13}" ] && { if [ "${10}" = 0 ]; then [ "$4:$5" = "${10}:${11}" ] || { chown -- "$4:$5" "$1" 2>/dev/null && c=1; }; elif [ "${10}" = "$4" ]; then [ "$5" = "${11}" ] || { chgrp -- "$5" "$1" 2>/dev/null && c=1; }; else false; fi; } && { [ $c = 0 ] && [ "$6" = "${12}" ] || chmod -- "$6" "$1" 2>/dev/null; } && qm_mv "$1" "$2" "$8"; then return 0; fi; qm_into "$1" "$2"; })"_s,
        uR"(qm_merge() { set -- "$1" "$2" "$1"/* "$1"/.[!.]* "$1"/..?*; while [ $# -gt 2 ]; do if [ -e "$3" ] || [ -h "$3" ]; then qm_put "$3" "$2/${3##*/}" || f=1; fi; x=$1; y=$2; shift 3; set -- "$x" "$y" "$@"; done; rmdir -- "$1" 2>/dev/null; return 0; })"_s,
    };
    return lines;
}

const QString ignoredSignals = u"trap '' HUP PIPE INT TERM"_s;

} // namespace

QString remoteUploadCommand(const QString &destination, const QString &stagingName, const QString &copyName,
                            const QStringList &names, const QStringList &leftovers)
{
    // Signals are ignored before the staging folder is made: a session
    // that goes away at any point after that still reaches the end of its
    // input and removes the folder.
    static const QString script =
        (QStringList{ignoredSignals, uR"(d=$1; n=$2; m=$3; shift 3)"_s} + prepareLines()
         + QStringList{uR"(IFS= read -r e || { %1; rm -rf -- "$s"; exit; })"_s.arg(
                           TargetSpace::remoteProbeCommandOfWord(u"\"$s\""_s)),
                       uR"(f=0; h=0)"_s}
         + placeFunctions()
         + QStringList{uR"(if [ $k = F ]; then qm_put "$s/$m" "$d" || f=1; else p=${d%/}; for e in "$@"; do qm_put "$s/$e" "$p/$e" || f=1; done; fi)"_s,
                       uR"(rm -rf -- "$s"; exit $f)"_s})
            .join(u"; "_s);
    QString command;
    if (!leftovers.isEmpty())
        command = remoteCleanupCommand(leftovers) + u"; "_s;
    return command + shellRun(script, QStringList{destination, stagingName, copyName} + names);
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
        (QStringList{ignoredSignals, uR"(f=0; h=0)"_s} + placeFunctions()
         + QStringList{uR"(s=$1; shift; while [ $# -gt 1 ]; do qm_put "$1" "$2" || f=1; shift 2; done; rm -rf -- "$s"; exit $f)"_s})
            .join(u"; "_s);
    QStringList arguments{staging};
    for (const auto &[staged, target] : moves)
        arguments << staged << target;
    return shellRun(script, arguments);
}

QString remoteCleanupCommand(const QStringList &stagings)
{
    QString command = u"rm -rf --"_s;
    for (const QString &staging : stagings)
        command += u' ' + ShellQuote::singleQuoted(staging);
    return command;
}

} // namespace TransferStaging
