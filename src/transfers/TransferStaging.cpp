#include "TransferStaging.h"

#include "PathText.h"
#include "ShellQuote.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TransferStaging {

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat info{};
    if (::lstat(encoded(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QString placeProblem(const QString &target, const QString &reason)
{
    return u"无法放到 "_s + target + u"（"_s + reason + u"）。"_s;
}

// Every entry of a staged folder placed into the target folder; the first
// failure is kept, the other entries are still placed.
std::expected<void, QString> placeEntries(const QString &folder, const QString &targetFolder)
{
    std::expected<void, QString> result;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const auto placed = placeLocal(PathText::joined(folder, name), PathText::joined(targetFolder, name));
        if (!placed && result)
            result = placed;
    }
    return result;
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

} // namespace

QString newFolderName()
{
    return u".quellmark-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".part"_s;
}

QString parentOf(const QString &path)
{
    const QString parent = PathText::parent(path);
    return parent.isEmpty() ? u"."_s : parent;
}

std::expected<QString, QString> makeLocalFolder(const QString &folder)
{
    const QString path = PathText::joined(folder, newFolderName());
    if (::mkdir(encoded(path).constData(), 0700) != 0)
        return std::unexpected(u"无法在 "_s + folder + u" 中写入（"_s + systemReason(errno) + u"）。"_s);
    return path;
}

std::expected<void, QString> placeLocal(const QString &staged, const QString &target)
{
    const auto source = linkStatus(staged);
    if (!source)
        return std::unexpected(placeProblem(target, systemReason(errno)));
    const auto existing = linkStatus(target);
    if (existing && S_ISDIR(source->st_mode) && S_ISDIR(existing->st_mode)) {
        const auto placed = placeEntries(staged, target);
        ::rmdir(encoded(staged).constData());
        return placed;
    }
    if (existing && S_ISDIR(existing->st_mode))
        return std::unexpected(u"无法用文件替换文件夹 "_s + target + u"。"_s);
    if (existing && S_ISLNK(existing->st_mode) && S_ISDIR(source->st_mode)) {
        // rename() puts a folder only where nothing is.
        if (::unlink(encoded(target).constData()) != 0)
            return std::unexpected(placeProblem(target, systemReason(errno)));
    }
    if (existing && S_ISREG(existing->st_mode) && S_ISREG(source->st_mode))
        ::chmod(encoded(staged).constData(), existing->st_mode & 07777);
    if (::rename(encoded(staged).constData(), encoded(target).constData()) != 0)
        return std::unexpected(placeProblem(target, systemReason(errno)));
    return {};
}

std::expected<void, QString> placeLocalEntries(const QString &staging, const QString &targetFolder)
{
    const auto placed = placeEntries(staging, targetFolder);
    removeLocal(staging);
    return placed;
}

void removeLocal(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto status = linkStatus(path);
    if (!status)
        return;
    if (S_ISDIR(status->st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(encoded(path).constData());
}

QString remotePrepareCommand(const QString &destination, const QString &stagingName)
{
    static const QString script = uR"(if [ -d "$1" ]; then f=$1; k=D; else f=$2; k=F; fi; [ -d "$f" ] || exit 3; mkdir -m 700 -- "$f/$3" || exit 4; echo $k)"_s;
    return shellRun(script, {destination, parentOf(destination), stagingName});
}

QString remotePlaceCommand(const QString &staging, const QList<std::pair<QString, QString>> &moves)
{
    // qm_merge keeps its own folder and target in its positional
    // parameters: they are the only variables a nested call leaves alone.
    static const QString script = QStringList{
        uR"(f=0)"_s,
        uR"(qm_put() { if [ -d "$1" ] && [ ! -h "$1" ] && [ -d "$2" ] && [ ! -h "$2" ]; then qm_merge "$1" "$2"; return 0; fi; if [ -h "$2" ]; then rm -f -- "$2" || return 1; elif [ -d "$2" ]; then echo "$2: Is a directory" >&2; return 1; elif [ -f "$2" ] && [ -f "$1" ]; then m=$(stat -c %a -- "$2" 2>/dev/null || stat -f %Lp -- "$2" 2>/dev/null) && chmod "$m" "$1"; fi; mv -f -- "$1" "$2"; })"_s,
        uR"(qm_merge() { set -- "$1" "$2" "$1"/* "$1"/.[!.]* "$1"/..?*; while [ $# -gt 2 ]; do if [ -e "$3" ] || [ -h "$3" ]; then qm_put "$3" "$2/${3##*/}" || f=1; fi; x=$1; y=$2; shift 3; set -- "$x" "$y" "$@"; done; rmdir -- "$1" 2>/dev/null; return 0; })"_s,
        uR"(s=$1; shift; while [ $# -gt 1 ]; do qm_put "$1" "$2" || f=1; shift 2; done; rm -rf -- "$s"; exit $f)"_s,
    }.join(u"; "_s);
    QStringList arguments{staging};
    for (const auto &[staged, target] : moves)
        arguments << staged << target;
    return shellRun(script, arguments);
}

QString remoteCleanupCommand(const QString &staging) { return u"rm -rf -- "_s + ShellQuote::singleQuoted(staging); }

} // namespace TransferStaging
