#pragma once
// A folder of the test account on this machine, which the loopback server
// side reads and writes: peer tests put "remote" files here and check what
// scp did to them. Removed with its content at the end.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <pwd.h>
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
    ~RemoteFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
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

private:
    QString m_path;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
