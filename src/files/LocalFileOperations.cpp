#include "LocalFileOperations.h"

#include "LocalFileError.h"

#include <QByteArrayList>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace LocalFileOperations {

namespace {

int kernelNoReplaceRename(const char *from, const char *to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// 0 or an errno value.
int renameWithoutTheFlag(const char *from, const char *to)
{
    struct stat info;
    if (::lstat(from, &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from, to) == 0) {
            if (::unlink(from) == 0)
                return 0;
            const int error = errno;
            ::unlink(to);
            return error;
        }
        if (errno == EEXIST)
            return EEXIST;
        // Links refused as well (EPERM, ENOTSUP, EMLINK…): check, then move.
    }
    struct stat existing;
    if (::lstat(to, &existing) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from, to) == 0 ? 0 : errno;
}

// Where a removal stopped, and why.
struct Stop {
    QString item;
    enum class Cause { unreadable, mountPoint, system } cause;
    int error = 0;
};

QString childPath(const QString &parent, const QByteArray &name)
{
    return parent + u'/' + QFile::decodeName(name);
}

// Removes the folder `name` of parentFd (its contents first), staying on
// `device`.
std::optional<Stop> removeFolder(int parentFd, const QByteArray &name, const QString &shown, dev_t device)
{
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A folder we may not read can still go when it is empty.
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0)
            return std::nullopt;
        if (error == EACCES || error == EPERM)
            return Stop{shown, Stop::Cause::unreadable, error};
        return Stop{shown, Stop::Cause::system, error};
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return Stop{shown, Stop::Cause::system, error};
    }
    // Names first: the folder is not changed while it is read.
    QByteArrayList names;
    for (;;) {
        errno = 0;
        dirent *item = ::readdir(dir);
        if (!item)
            break;
        const QByteArrayView entry(item->d_name);
        if (entry != "." && entry != "..")
            names << entry.toByteArray();
    }
    if (errno != 0) {
        const int error = errno;
        ::closedir(dir);
        return Stop{shown, error == EACCES ? Stop::Cause::unreadable : Stop::Cause::system, error};
    }
    std::optional<Stop> stop;
    for (const QByteArray &child : names) {
        const QString shownChild = childPath(shown, child);
        struct stat info;
        if (::fstatat(fd, child.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            stop = Stop{shownChild, Stop::Cause::system, errno};
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            if (info.st_dev != device) {
                stop = Stop{shownChild, Stop::Cause::mountPoint, 0};
                break;
            }
            if ((stop = removeFolder(fd, child, shownChild, device)))
                break;
        } else if (::unlinkat(fd, child.constData(), 0) != 0 && errno != ENOENT) {
            stop = Stop{shownChild, Stop::Cause::system, errno};
            break;
        }
    }
    ::closedir(dir);
    if (stop)
        return stop;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0)
        return Stop{shown, Stop::Cause::system, errno};
    return std::nullopt;
}

QString stopSentence(const QString &top, const Stop &stop)
{
    const bool atTop = stop.item == top;
    QString cause;
    switch (stop.cause) {
    case Stop::Cause::unreadable:
        cause = atTop ? u"没有权限读取这个文件夹。"_s : u"没有权限读取文件夹“"_s + stop.item + u"”。"_s;
        break;
    case Stop::Cause::mountPoint:
        cause = u"“"_s + stop.item + u"”是另一个文件系统的挂载点，不会在它里面删除。"_s;
        break;
    case Stop::Cause::system:
        cause = atTop ? LocalFileError::reason(stop.error)
                      : u"删除“"_s + stop.item + u"”时出错："_s + LocalFileError::reason(stop.error);
        break;
    }
    const QString left = atTop ? u"它和其中尚未删除的项目都保留了。"_s
                               : u"删除在此停止：“"_s + stop.item
            + u"”、包含它的文件夹和其余尚未删除的项目都保留了。"_s;
    return u"无法删除“"_s + top + u"”："_s + cause + left;
}

} // namespace

std::expected<void, QString> makeDirectory(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return std::unexpected(LocalFileError::sentence(u"新建文件夹"_s, path, errno));
    return {};
}

namespace Detail {

std::expected<void, QString> rename(const QString &from, const QString &to, NoReplaceRename call)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (call(source.constData(), target.constData()) == 0)
        return {};
    int error = errno;
    if (error == EINVAL) {
        // The flag itself may be what was refused; the plain rename below
        // says EINVAL again when the move really is into itself.
        error = renameWithoutTheFlag(source.constData(), target.constData());
        if (error == 0)
            return {};
    }
    return std::unexpected(LocalFileError::sentence(u"重命名"_s, from, error));
}

} // namespace Detail

std::expected<void, QString> rename(const QString &from, const QString &to)
{
    return Detail::rename(from, to, kernelNoReplaceRename);
}

std::expected<void, QString> remove(const QString &path)
{
    QByteArray native = QFile::encodeName(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return std::unexpected(LocalFileError::sentence(u"删除"_s, path, errno));
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(native.constData()) != 0)
            return std::unexpected(LocalFileError::sentence(u"删除"_s, path, errno));
        return {};
    }
    // The folder is opened relative to its parent, so that a link swapped
    // in for it is never followed.
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : native.left(slash));
    const QByteArray name = slash < 0 ? native : native.mid(slash + 1);
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return std::unexpected(LocalFileError::sentence(u"删除"_s, path, errno));
    const auto stop = removeFolder(parentFd, name, path, info.st_dev);
    ::close(parentFd);
    if (stop)
        return std::unexpected(stopSentence(path, *stop));
    return {};
}

} // namespace LocalFileOperations
