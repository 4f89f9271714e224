#pragma once
// Builds the file manager's transfer requests from a pane's selection (or
// dropped files), one request per file or folder, with the conflict policy
// applied against the other side as it is known right now.
//
// Uploads compare names with the remote listing as last loaded, downloads
// with this machine's file system (a dangling link counts as taken). Both
// also count as taken the names that copies still waiting in the queue will
// write there (TransferQueue::namesTakenIn) and, under "自动重命名", the
// names given earlier in the same batch.
// A download target is always the last component of the remote path joined
// to the chosen folder, never empty, "." or "..", and never outside it; an
// entry with an escaped name is refused with a sentence.

#include "FileEntry.h"
#include "TransferConflictPolicy.h"
#include "TransferRequest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace FileTransferRequests {

struct Context {
    ServerProfile server;
    std::optional<QString> password;
    TransferConflictPolicy policy = TransferConflictPolicy::overwrite;
};

struct Batch {
    QList<TransferRequest> requests;
    // What "跳过" left out, as the requests it would have made: the queue
    // shows them as skipped rows.
    QList<TransferRequest> skipped;
    // The entries that were refused, as a sentence for the error line: one
    // with its reason; several counted, the first three named, with what
    // was wrong with their names.
    std::optional<QString> problem;
};

struct LocalItem {
    QString path;
    bool isDirectory = false;
};

// Dropped local paths as items: a folder where the path leads to one (a
// link to a folder counts, as scp copies what it points to).
QList<LocalItem> localItems(const QStringList &paths);

// Entries in the order of their paths (code points after canonical
// normalisation), not the panes' natural order.
QList<FileEntry> inPathOrder(QList<FileEntry> entries);

Batch uploads(const QList<LocalItem> &items, const QString &remoteDirectory, const QList<FileEntry> &remoteEntries,
              const QSet<QString> &queuedNames, const Context &context);
Batch uploadSelection(const QList<FileEntry> &selection, const QString &remoteDirectory,
                      const QList<FileEntry> &remoteEntries, const QSet<QString> &queuedNames, const Context &context);

Batch downloads(const QList<FileEntry> &selection, const QString &localFolder, const QSet<QString> &queuedNames,
                const Context &context);

} // namespace FileTransferRequests
