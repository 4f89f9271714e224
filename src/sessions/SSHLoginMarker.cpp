#include "SSHLoginMarker.h"

#include "SystemErrorText.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <sys/stat.h>

std::expected<SSHLoginMarker, QString> SSHLoginMarker::create()
{
    SSHLoginMarker marker{QString::fromUtf16(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    const QByteArray path = QFile::encodeName(marker.directory);
    // One mkdir, no parents, no "already exists is fine": in a folder that
    // every user can write to, only a folder we made ourselves is ours.
    if (::mkdir(path.constData(), 0700) != 0)
        return std::unexpected(systemErrorText(errno));
    return marker;
}

bool SSHLoginMarker::isReady() const
{
    return !directory.isEmpty() && QFileInfo::exists(readyFilePath());
}

void SSHLoginMarker::clean() const
{
    if (!directory.isEmpty())
        QDir(directory).removeRecursively();
}

bool SSHLoginMarker::isShellSafePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    for (QChar c : path) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'/' || u == u'-' || u == u'.';
        if (!ok)
            return false;
    }
    return true;
}
