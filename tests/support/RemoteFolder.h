#pragma once
// A folder of the test account on this machine, which the loopback server
// side reads and writes: peer tests put "remote" files here and check what
// scp did to them. Removed with its content at the end. Entries can also be
// made and looked at by raw byte names (names that are no valid UTF-8).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class RemoteFolder
{
public:
    explicit RemoteFolder(const QString &user)
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/qm-remote.XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return;
        m_path = QFile::decodeName(pattern);
        if (const passwd *account = ::getpwnam(user.toLocal8Bit().constData())) {
            m_uid = account->pw_uid;
            m_gid = account->pw_gid;
        }
        own(m_path);
    }
    // By bytes: QDir cannot name an entry whose name is no valid UTF-8.
    ~RemoteFolder()
    {
        if (!m_path.isEmpty())
            ::nftw(bytes().constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }
    // Files made here by the test belong to the account, as uploads would.
    void own(const QString &path) const
    {
        if (::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            qWarning() << "chown failed" << path;
    }
    bool write(const QString &name, const QByteArray &content) const
    {
        QFile f(filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
        f.close();
        own(filePath(name));
        return true;
    }
    QByteArray read(const QString &name) const
    {
        QFile f(filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // By raw names.
    QByteArray bytes() const { return QFile::encodeName(m_path); }
    bool makeFile(const QByteArray &name, const QByteArray &content = "x") const
    {
        const QByteArray full = entry(name);
        const int fd = ::open(full.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        ::close(fd);
        ownEntry(full);
        return written;
    }
    bool makeFolder(const QByteArray &name) const
    {
        const QByteArray full = entry(name);
        if (::mkdir(full.constData(), 0755) != 0)
            return false;
        ownEntry(full);
        return true;
    }
    bool makeLink(const QByteArray &name, const QByteArray &target) const
    {
        const QByteArray full = entry(name);
        if (::symlink(target.constData(), full.constData()) != 0)
            return false;
        ownEntry(full);
        return true;
    }
    bool exists(const QByteArray &name) const
    {
        struct stat info;
        return ::lstat(entry(name).constData(), &info) == 0;
    }
    // What the server itself counts: every name but "." and "..".
    int count() const
    {
        DIR *dir = ::opendir(bytes().constData());
        if (!dir)
            return -1;
        int n = 0;
        while (const dirent *item = ::readdir(dir)) {
            const QByteArrayView name(item->d_name);
            if (name != "." && name != "..")
                ++n;
        }
        ::closedir(dir);
        return n;
    }

private:
    static int removeEntry(const char *path, const struct stat *, int, FTW *)
    {
        ::remove(path);
        return 0;
    }
    QByteArray entry(const QByteArray &name) const { return bytes() + '/' + name; }
    // The entry itself, not what a link points to.
    void ownEntry(const QByteArray &path) const
    {
        if (::lchown(path.constData(), m_uid, m_gid) != 0)
            qWarning() << "chown failed" << path;
    }

    QString m_path;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
