#pragma once
// A mount point whose FUSE daemon is gone, as a desktop's temporary folder
// often holds: every look at it fails with ENOTCONN. Made through the
// kernel's fuse device with no daemon behind it (the device is closed at
// once), so it needs root and /dev/fuse; whyNot() says which is missing.
// Detached and removed at the end.

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class StaleMount
{
public:
    explicit StaleMount(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("a FUSE mount of our own needs root");
            return;
        }
        if (::mkdir(m_path.constData(), 0755) != 0) {
            m_whyNot = QStringLiteral("mkdir: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_made = true;
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            m_whyNot = QStringLiteral("/dev/fuse: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const QByteArray options = "fd=" + QByteArray::number(fd) + ",rootmode=40000,user_id=0,group_id=0";
        if (::mount("qm stale", m_path.constData(), "fuse", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            m_mounted = true;
        else
            m_whyNot = QStringLiteral("mount: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
    }
    ~StaleMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        if (m_made)
            ::rmdir(m_path.constData());
    }
    StaleMount(const StaleMount &) = delete;
    StaleMount &operator=(const StaleMount &) = delete;

    bool isMounted() const { return m_mounted; }
    const QString &whyNot() const { return m_whyNot; }

private:
    QByteArray m_path;
    bool m_made = false;
    bool m_mounted = false;
    QString m_whyNot;
};
