#include "LocalFileBrowser.h"

#include "FileNameText.h"
#include "LocalFileError.h"
#include "PathText.h"
#include "UnreadableEntries.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

LocalFileBrowser::LocalFileBrowser(const QString &path, QObject *parent)
    : QObject(parent), m_currentPath(path)
{
    reload();
}

void LocalFileBrowser::setCurrentPath(const QString &path)
{
    if (m_currentPath == path)
        return;
    m_currentPath = path;
    Q_EMIT currentPathChanged();
}

void LocalFileBrowser::setEntries(const QList<FileEntry> &entries)
{
    if (m_entries == entries)
        return;
    m_entries = entries;
    Q_EMIT entriesChanged();
}

std::expected<QString, QString> LocalFileBrowser::locate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::unexpected(u"无法读取“"_s + path + u"”：文件或文件夹不存在。"_s);
    if (info.isDir()) {
        setCurrentPath(info.absoluteFilePath());
        reload();
        return QString();
    }
    setCurrentPath(info.absolutePath());
    reload();
    const QString full = info.absoluteFilePath();
    if (std::ranges::none_of(m_entries, [&](const FileEntry &e) { return e.path == full; })) {
        FileEntry chosen;
        chosen.name = info.fileName();
        chosen.path = full;
        chosen.size = info.size();
        QList<FileEntry> entries = m_entries;
        entries.push_back(chosen);
        setEntries(entries);
    }
    return full;
}

void LocalFileBrowser::setNotice(const std::optional<QString> &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void LocalFileBrowser::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

QString LocalFileBrowser::dateText(qint64 secondsSinceEpoch)
{
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    tm local{};
    if (!::localtime_r(&seconds, &local))
        return {};
    char text[32];
    if (::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return {};
    return QString::fromLatin1(text);
}

void LocalFileBrowser::reload()
{
    const QByteArray folder = QFile::encodeName(m_currentPath);
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        const int error = errno;
        setEntries({});
        setNotice(std::nullopt);
        setErrorMessage(LocalFileError::sentence(u"读取文件夹"_s, m_currentPath, error));
        return;
    }
    const int dirFd = ::dirfd(dir);
    QList<FileEntry> entries;
    UnreadableEntries unreadable;
    std::optional<QString> failure;
    int readError = 0;
    for (;;) {
        errno = 0;
        dirent *item = ::readdir(dir);
        if (!item) {
            readError = errno;
            break;
        }
        const QByteArrayView name(item->d_name);
        if (!FileNameText::isEntryName(name) || name.startsWith('.'))
            continue;
        struct stat info;
        if (::fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed while we read, or one entry we may not look at (a
            // stale mount point): the rest of the folder is still listed.
            if (errno != ENOENT) {
                unreadable.addReason(LocalFileError::reason(errno));
                unreadable.addName(FileNameText::decode(name).text);
            }
            continue;
        }
        // A link to a folder opens like the folder; a dangling link is a file.
        if (S_ISLNK(info.st_mode)) {
            struct stat target;
            if (::fstatat(dirFd, item->d_name, &target, 0) == 0)
                info = target;
        }
        const FileNameText::Decoded decoded = FileNameText::decode(name);
        FileEntry entry;
        entry.name = decoded.text;
        entry.hasEscapedName = decoded.escaped;
        entry.path = PathText::joined(m_currentPath, decoded.text);
        entry.isDirectory = S_ISDIR(info.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<qint64>(info.st_size);
        entry.modificationDate = dateText(info.st_mtim.tv_sec);
        entries.push_back(std::move(entry));
    }
    if (!failure && readError != 0)
        failure = LocalFileError::sentence(u"读取文件夹"_s, m_currentPath, readError);
    ::closedir(dir);
    if (failure) {
        setEntries({});
        setNotice(std::nullopt);
        setErrorMessage(failure);
        return;
    }
    sortInDefaultOrder(entries);
    setEntries(entries);
    setNotice(unreadable.notice());
    setErrorMessage(std::nullopt);
}
