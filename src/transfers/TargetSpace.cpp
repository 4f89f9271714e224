#include "TargetSpace.h"

#include "PlacingScript.h"
#include "ShellQuote.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TargetSpace {

namespace {

bool full(qint64 totalBlocks, qint64 availableBytes, qint64 totalInodes, qint64 freeInodes)
{
    if (totalBlocks > 0 && availableBytes >= 0 && availableBytes < fullBelowBytes)
        return true;
    return totalInodes > 0 && freeInodes == 0;
}

// The blocks ext4 keeps back even from root (2 % or 4096 clusters by
// default, but it can be told otherwise): its sysfs file says. None where
// it cannot be read, and then root's reserve is not counted at all.
std::optional<qint64> ext4KeptBackBlocks(dev_t device)
{
    const QString link = QFile::symLinkTarget(u"/sys/dev/block/%1:%2"_s.arg(major(device)).arg(minor(device)));
    if (link.isEmpty())
        return std::nullopt;
    QFile kept(u"/sys/fs/ext4/"_s + QFileInfo(link).fileName() + u"/reserved_clusters"_s);
    bool ok = false;
    const qint64 clusters = kept.open(QIODevice::ReadOnly) ? kept.readAll().trimmed().toLongLong(&ok) : -1;
    if (!ok || clusters < 0)
        return std::nullopt;
    return clusters;
}

// Whether ext2/3/4's root reserve is this process's to write into: it
// belongs to the global uid 0, which a root in a user namespace of its
// own is not.
bool writesAsGlobalRoot()
{
    if (::geteuid() != 0)
        return false;
    QFile map(u"/proc/self/uid_map"_s);
    if (!map.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray &line : map.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        bool ok = false;
        if (words.size() == 3 && words[0] == "0")
            return words[1].toLongLong(&ok) == 0 && ok;
    }
    return false;
}

// File systems that never share a block between files, for those that
// cannot tell which blocks are shared.
bool neverSharesBlocks(const struct statfs &info)
{
    switch (info.f_type) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return true;
    default: return false;
    }
}

} // namespace

QString remoteProbeCommand(const QString &folder)
{
    // The placing's own reading of a file system, which no name of a disk
    // or of its mount point can shift.
    static const QString script = PlacingScript::oneLine(u"qm_probe"_s, {});
    return u"sh -c "_s + ShellQuote::singleQuoted(script) + u" sh "_s + ShellQuote::singleQuoted(folder);
}

bool remoteReportsFull(const QByteArray &output)
{
    qint64 totalBlocks = -1, availableBytes = -1, totalInodes = -1, freeInodes = -1;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 3)
            continue;
        bool totalOK = false, restOK = false;
        const qint64 total = words[1].toLongLong(&totalOK);
        const qint64 rest = words[2].toLongLong(&restOK);
        if (!totalOK || !restOK || total < 0 || rest < 0)
            continue;
        if (words[0] == "quellmark-space") {
            totalBlocks = total;
            availableBytes = rest > std::numeric_limits<qint64>::max() / 1024 ? rest : rest * 1024;
        } else if (words[0] == "quellmark-inodes") {
            totalInodes = total;
            freeInodes = rest;
        }
    }
    return full(totalBlocks, availableBytes, totalInodes, freeInodes);
}

bool localIsFull(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct statfs info{};
    if (::statfs(path.constData(), &info) != 0)
        return false;
    return full(qint64(info.f_blocks), localRoom(path).value_or(-1), qint64(info.f_files), qint64(info.f_ffree));
}

std::optional<qint64> localRoom(const QByteArray &path)
{
    struct statfs info{};
    struct stat status{};
    if (::statfs(path.constData(), &info) != 0 || info.f_blocks == 0 || ::stat(path.constData(), &status) != 0)
        return std::nullopt;
    const qint64 blockSize = info.f_frsize ? qint64(info.f_frsize) : qint64(info.f_bsize);
    qint64 blocks = qint64(info.f_bavail);
    if (info.f_type == EXT4_SUPER_MAGIC && writesAsGlobalRoot()) {
        if (const auto kept = ext4KeptBackBlocks(status.st_dev))
            blocks = std::max(blocks, qint64(info.f_bfree) - *kept);
    }
    return blocks * blockSize;
}

qint64 localBytesOwnedAlone(const QByteArray &path)
{
    struct stat status{};
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    const qint64 allocated = qint64(status.st_blocks) * 512;
    // FIEMAP needs no read permission, only a descriptor of the file.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    const auto unknown = [&] {
        struct statfs info{};
        return ::statfs(path.constData(), &info) == 0 && neverSharesBlocks(info) ? allocated : 0;
    };
    if (fd < 0)
        return unknown();
    constexpr int extentCount = 128;
    QByteArray buffer(sizeof(fiemap) + extentCount * sizeof(fiemap_extent), '\0');
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    qint64 alone = 0;
    for (quint64 start = 0;;) {
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = 0;
        map->fm_extent_count = extentCount;
        map->fm_mapped_extents = 0;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            ::close(fd);
            return unknown();
        }
        bool last = map->fm_mapped_extents == 0;
        for (quint32 i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &extent = map->fm_extents[i];
            // A compressed or inline extent takes less than its length,
            // and how much less is not said: it counts nothing.
            if (!(extent.fe_flags & (FIEMAP_EXTENT_SHARED | FIEMAP_EXTENT_ENCODED | FIEMAP_EXTENT_DATA_INLINE
                                     | FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_NOT_ALIGNED)))
                alone += qint64(extent.fe_length);
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
            start = extent.fe_logical + extent.fe_length;
        }
        if (last)
            break;
    }
    ::close(fd);
    return std::min(alone, allocated);
}

} // namespace TargetSpace
