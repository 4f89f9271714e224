#include "FileTransferRequests.h"

#include "FileNameText.h"
#include "PathText.h"
#include "TransferConflictResolver.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace FileTransferRequests {

namespace {

QString refusedNameMessage(const QString &name)
{
    return u"“"_s + name + u"”不能作为本地文件名，已跳过。"_s;
}

// The entries a batch leaves out, for one sentence that says how many and
// which: one says its own reason; several are counted, the first few named.
class Refusals
{
public:
    void addUnusable(const FileEntry &entry)
    {
        add(entry.name, unusableNameMessage(entry),
            FileNameText::isEscapeLookalike(entry.name) ? Reason::lookalike : Reason::escaped);
    }
    void addNotLocalName(const QString &name) { add(name, refusedNameMessage(name), Reason::notLocalName); }

    std::optional<QString> sentence() const
    {
        if (m_count <= 1)
            return m_first;
        QStringList names;
        for (const QString &name : m_names)
            names << u"“"_s + name + u"”"_s;
        QStringList why;
        if (m_reasons[size_t(Reason::escaped)])
            why << u"含有控制字符或无效编码"_s;
        // After another reason the names need saying again: "…，或名称里有…".
        if (m_reasons[size_t(Reason::lookalike)])
            why << (why.isEmpty() ? QString() : u"名称"_s) + u"里有像转义写法的“\\\\”或“\\x”加两位十六进制数字"_s;
        if (m_reasons[size_t(Reason::notLocalName)])
            why << u"不能作为本地文件名"_s;
        return u"已跳过 %1 个项目："_s.arg(m_count) + names.join(u"、"_s)
            + (m_count > namesShown ? u" 等"_s : QString()) + u"，它们的名称"_s + why.join(u"，或"_s) + u"。"_s;
    }

private:
    enum class Reason { escaped, lookalike, notLocalName };
    static constexpr qsizetype namesShown = 3;

    void add(const QString &name, const QString &sentence, Reason reason)
    {
        if (m_count++ == 0)
            m_first = sentence;
        if (m_names.size() < namesShown)
            m_names << name;
        m_reasons[size_t(reason)] = true;
    }

    qsizetype m_count = 0;
    std::optional<QString> m_first;
    QStringList m_names;
    std::array<bool, 3> m_reasons{};
};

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
    Refusals refused;
    for (const FileEntry &entry : inPathOrder(selection)) {
        if (entry.hasEscapedName) {
            refused.addUnusable(entry);
            continue;
        }
        items.push_back({entry.path, entry.isDirectory});
    }
    Batch batch = uploads(items, remoteDirectory, remoteEntries, queuedNames, context);
    batch.problem = refused.sentence();
    return batch;
}

Batch downloads(const QList<FileEntry> &selection, const QString &localFolder, const QSet<QString> &queuedNames,
                const Context &context)
{
    Batch batch;
    const QString folder = QDir::cleanPath(localFolder);
    // Names in the folder: the queue's, then this batch's own.
    QSet<QString> taken = queuedNames;
    Refusals refused;
    for (const FileEntry &entry : inPathOrder(selection)) {
        if (entry.hasEscapedName) {
            refused.addUnusable(entry);
            continue;
        }
        const QString name = PathText::lastComponent(entry.path);
        const QString target = PathText::joined(folder, name);
        if (!FileNameText::isEntryName(name.toUtf8()) || QFileInfo(target).absolutePath() != folder) {
            refused.addNotLocalName(name);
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
    batch.problem = refused.sentence();
    return batch;
}

} // namespace FileTransferRequests
