#include "LocalFileOperations.h"

#include "LocalFileError.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace LocalFileOperations {

namespace {

int removeOne(const char *path, const struct stat *, int kind, FTW *)
{
    return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

} // namespace

std::expected<void, QString> makeDirectory(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return std::unexpected(LocalFileError::sentence(u"新建文件夹"_s, path, errno));
    return {};
}

std::expected<void, QString> rename(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        != 0)
        return std::unexpected(LocalFileError::sentence(u"重命名"_s, from, errno));
    return {};
}

std::expected<void, QString> remove(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return std::unexpected(LocalFileError::sentence(u"删除"_s, path, errno));
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(native.constData()) != 0)
            return std::unexpected(LocalFileError::sentence(u"删除"_s, path, errno));
        return {};
    }
    // Depth first, never crossing a link or into another file system.
    errno = 0;
    if (::nftw(native.constData(), removeOne, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        return std::unexpected(LocalFileError::sentence(u"删除"_s, path, errno ? errno : EIO));
    return {};
}

} // namespace LocalFileOperations
