#include "TransferConflictResolver.h"

#include "TransferRequest.h"

#include <QFile>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace TransferConflictResolver {

QString candidateName(const QString &name, quint64 n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString number = QString::number(n);
    if (dot <= 0)
        return name + u' ' + number;
    const QString extension = name.mid(dot + 1);
    const QString base = name.left(dot);
    return extension.isEmpty() ? base + u' ' + number : base + u' ' + number + u'.' + extension;
}

QString uniqueName(const QString &name, const QSet<QString> &existingNames)
{
    for (quint64 n = 1;; ++n) {
        QString candidate = candidateName(name, n);
        if (!existingNames.contains(candidate))
            return candidate;
    }
}

namespace {

bool somethingAt(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString uniquePath(const QString &path, const QSet<QString> &takenNames)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const QString name = lastPathComponent(trimmed);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    QString folder;
    if (slash == 0)
        folder = u"/"_s;
    else if (slash > 0)
        folder = withoutTrailingSlashes(trimmed.left(slash));
    for (quint64 n = 1;; ++n) {
        const QString candidate = candidateName(name, n);
        if (takenNames.contains(candidate))
            continue;
        QString joined;
        if (folder.isEmpty())
            joined = candidate;
        else if (folder.endsWith(u'/'))
            joined = folder + candidate;
        else
            joined = folder + u'/' + candidate;
        if (!somethingAt(joined))
            return joined;
    }
}

} // namespace TransferConflictResolver
