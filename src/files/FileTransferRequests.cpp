#include "FileTransferRequests.h"

#include "FileNameText.h"
#include "PathText.h"
#include "TransferConflictResolver.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace FileTransferRequests {

namespace {

QString refusedNameMessage(const QString &name)
{
    return u"“"_s + name + u"”不能作为本地文件名，已跳过。"_s;
}

TransferRequest request(const Context &context, TransferDirection direction, bool recursive)
{
    TransferRequest made;
    made.server = context.server;
    made.password = context.password;
    made.direction = direction;
    made.recursive = recursive;
    return made;
}

} // namespace

QList<LocalItem> localItems(const QStringList &paths)
{
    QList<LocalItem> items;
    for (const QString &path : paths)
        items.push_back({path, QFileInfo(path).isDir()});
    return items;
}

QList<FileEntry> inPathOrder(QList<FileEntry> entries)
{
    // Code point order: compare the UCS-4 forms, not UTF-16 units. Each key
    // is made once (comparing begin and end of two temporaries read past
    // the end of one of them).
    std::vector<QList<uint>> keys;
    keys.reserve(entries.size());
    std::vector<qsizetype> index(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        keys.push_back(entries[i].path.normalized(QString::NormalizationForm_D).toUcs4());
        index[i] = i;
    }
    std::stable_sort(index.begin(), index.end(), [&](qsizetype a, qsizetype b) {
        return std::lexicographical_compare(keys[a].cbegin(), keys[a].cend(), keys[b].cbegin(), keys[b].cend());
    });
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (qsizetype i : index)
        sorted.push_back(entries[i]);
    return sorted;
}

Batch uploads(const QList<LocalItem> &items, const QString &remoteDirectory, const QList<FileEntry> &remoteEntries,
              const QSet<QString> &queuedNames, const Context &context)
{
    Batch batch;
    if (remoteDirectory.isEmpty())
        return batch;
    QSet<QString> taken = queuedNames;
    for (const FileEntry &e : remoteEntries)
        taken.insert(e.name);
    for (const LocalItem &item : items) {
        const QString name = PathText::lastComponent(item.path);
        QString destination = remoteDirectory;
        bool skipped = false;
        if (!name.isEmpty() && taken.contains(name)) {
            skipped = context.policy == TransferConflictPolicy::skip;
            if (context.policy == TransferConflictPolicy::rename) {
                const QString free = TransferConflictResolver::uniqueName(name, taken);
                destination = PathText::joined(remoteDirectory, free);
                taken.insert(free);
            }
        } else if (!name.isEmpty()) {
            taken.insert(name);
        }
        TransferRequest upload = request(context, TransferDirection::upload, item.isDirectory);
        upload.localPaths = {item.path};
        upload.remoteDestination = destination;
        (skipped ? batch.skipped : batch.requests).push_back(upload);
    }
    return batch;
}

Batch uploadSelection(const QList<FileEntry> &selection, const QString &remoteDirectory,
                      const QList<FileEntry> &remoteEntries, const QSet<QString> &queuedNames, const Context &context)
{
    QList<LocalItem> items;
    std::optional<QString> problem;
    for (const FileEntry &entry : inPathOrder(selection)) {
        if (entry.hasEscapedName) {
            if (!problem)
                problem = unusableNameMessage(entry);
            continue;
        }
        items.push_back({entry.path, entry.isDirectory});
    }
    Batch batch = uploads(items, remoteDirectory, remoteEntries, queuedNames, context);
    batch.problem = problem;
    return batch;
}

Batch downloads(const QList<FileEntry> &selection, const QString &localFolder, const QSet<QString> &queuedNames,
                const Context &context)
{
    Batch batch;
    const QString folder = QDir::cleanPath(localFolder);
    // Names in the folder: the queue's, then this batch's own.
    QSet<QString> taken = queuedNames;
    for (const FileEntry &entry : inPathOrder(selection)) {
        if (entry.hasEscapedName) {
            if (!batch.problem)
                batch.problem = unusableNameMessage(entry);
            continue;
        }
        const QString name = PathText::lastComponent(entry.path);
        const QString target = PathText::joined(folder, name);
        if (!FileNameText::isEntryName(name.toUtf8()) || QFileInfo(target).absolutePath() != folder) {
            if (!batch.problem)
                batch.problem = refusedNameMessage(name);
            continue;
        }
        QString destination = localFolder;
        QString written = target;
        bool skipped = false;
        if (TransferConflictResolver::isTaken(target, taken)) {
            skipped = context.policy == TransferConflictPolicy::skip;
            if (context.policy == TransferConflictPolicy::rename) {
                written = TransferConflictResolver::uniquePath(target, taken);
                destination = written;
            }
        }
        if (!skipped)
            taken.insert(PathText::lastComponent(written));
        TransferRequest download = request(context, TransferDirection::download, entry.isDirectory);
        download.remotePaths = {entry.path};
        download.localDestination = destination;
        (skipped ? batch.skipped : batch.requests).push_back(download);
    }
    return batch;
}

} // namespace FileTransferRequests
