#include "RDPSharedFolder.h"

#include "FileDescriptor.h"
#include "ServerProfile.h"
#include "SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t privateMode = 0700;

std::unexpected<RDPSharedFolderError> failure(int code) { return std::unexpected(RDPSharedFolderError{code}); }

int lastError() { return errno > 0 ? errno : EIO; }

} // namespace

QString RDPSharedFolderError::description() const
{
    // The ownership and mode checks fail with EACCES too.
    if (code == EACCES || code == EPERM)
        return u"没有访问权限，或文件夹不属于当前用户、可被其他用户写入。"_s;
    return systemErrorText(code);
}

namespace RDPSharedFolder {

std::expected<QString, RDPSharedFolderError> prepare(const QUuid &profileID)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return failure(ENOENT);
    return prepare(profileID, base);
}

std::expected<QString, RDPSharedFolderError> prepare(const QUuid &profileID, const QString &base)
{
    const QString resolved = QFileInfo(base).canonicalFilePath();
    if (resolved.isEmpty())
        return failure(ENOENT);
    FileDescriptor current(::open(QFile::encodeName(resolved).constData(), directoryFlags));
    if (!current)
        return failure(lastError());

    const QString names[] = {u"TovikSSH"_s, u"RDPSharedFolders"_s, uuidText(profileID)};
    QString location = resolved;
    for (int level = 0; level < 3; ++level) {
        const QByteArray name = QFile::encodeName(names[level]);
        if (::mkdirat(current.get(), name.constData(), privateMode) != 0 && errno != EEXIST)
            return failure(lastError());
        const int opened = ::openat(current.get(), name.constData(), directoryFlags);
        if (opened < 0)
            return failure(lastError());
        current.reset(opened);
        struct stat info;
        if (::fstat(current.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0)
            return failure(EACCES);
        // The shared top level keeps what the other stores gave it.
        if (level > 0 && ::fchmod(current.get(), privateMode) != 0)
            return failure(EACCES);
        location += u'/' + names[level];
    }
    return location;
}

} // namespace RDPSharedFolder
