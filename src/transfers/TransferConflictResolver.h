#pragma once
// Free names for the "自动重命名" policy: "report.pdf" becomes "report 1.pdf",
// "report 2.pdf", ... uniqueName and uniquePath are called after a conflict
// was found (isTaken), so neither returns the name it was given.

#include <QSet>
#include <QString>

namespace TransferConflictResolver {

// The first candidate not in existingNames (exact comparison); for uploads,
// against the names of the remote listing.
QString uniqueName(const QString &name, const QSet<QString> &existingNames);

// Whether a copy written to `path` would meet something: an entry at the
// path, a dangling symbolic link included (scp would write through it), or
// its name in takenNames (names in the path's own folder).
bool isTaken(const QString &path, const QSet<QString> &takenNames = {});

// The first candidate path in the same folder that is not taken (isTaken;
// takenNames are the names that queued downloads and the batch itself will
// write there, TransferQueue::namesTakenIn); for downloads.
QString uniquePath(const QString &path, const QSet<QString> &takenNames = {});

// Step N of the naming rule: base, " ", N, then "." and the extension when
// there is one. A leading dot alone does not start an extension.
QString candidateName(const QString &name, quint64 n);

} // namespace TransferConflictResolver
