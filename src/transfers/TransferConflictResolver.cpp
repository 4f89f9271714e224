/*
 * Builds numbered names and tries them from 1 upward until one is free: uniqueName checks a set of
 * names only, uniquePath that set and the local disk through isTaken. Nothing is reserved, so the
 * same call gives the same name until the set or the disk changes.
 */
#include "TransferConflictResolver.h"

#include "PathText.h"

#include <QFile>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace TransferConflictResolver {

QString candidateName(const QString &name, quint64 n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString number = QString::number(n);
    // No dot, or only one at index 0: ".profile" with 1 becomes ".profile 1".
    if (dot <= 0)
        return name + u' ' + number;
    const QString extension = name.mid(dot + 1);
    const QString base = name.left(dot);
    // Only the last dot counts: "a.tar.gz" with 2 gives "a.tar 2.gz". A trailing dot is dropped:
    // "notes." gives "notes 2".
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

bool isTaken(const QString &path, const QSet<QString> &takenNames)
{
    if (takenNames.contains(PathText::lastComponent(path)))
        return true;
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString uniquePath(const QString &path, const QSet<QString> &takenNames)
{
    const QString name = PathText::lastComponent(path);
    const QString folder = PathText::parent(path);
    for (quint64 n = 1;; ++n) {
        const QString candidate = PathText::joined(folder, candidateName(name, n));
        if (!isTaken(candidate, takenNames))
            return candidate;
    }
}

} // namespace TransferConflictResolver
