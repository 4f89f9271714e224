#include "FileSorting.h"

#include "FileNameOrder.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

QString text(FileSortField value)
{
    switch (value) {
    case FileSortField::name: return u"文件名"_s;
    case FileSortField::modified: return u"修改时间"_s;
    case FileSortField::size: return u"大小"_s;
    case FileSortField::type: return u"类型"_s;
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(FileSortField value, size_t seed) { return qHash(text(value), seed); }

FileSortField sortFieldFromText(const QString &stored)
{
    return fromText<FileSortField>(stored).value_or(FileSortField::name);
}

QString fileTypeKey(const FileEntry &entry)
{
    if (entry.isDirectory)
        return u"文件夹"_s;
    const qsizetype dot = entry.name.lastIndexOf(u'.');
    if (dot <= 0 || dot == entry.name.size() - 1)
        return {};
    return entry.name.mid(dot + 1).toLower();
}

namespace {

// Dense ranks of texts under the name order: equal keys, one rank.
std::vector<int> denseRanks(const std::vector<FileNameOrder::Key> &keys)
{
    std::vector<qsizetype> index(keys.size());
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(),
              [&](qsizetype a, qsizetype b) { return FileNameOrder::compareKeys(keys[a], keys[b]) < 0; });
    std::vector<int> rank(keys.size());
    int current = -1;
    for (size_t i = 0; i < index.size(); ++i) {
        if (i == 0 || FileNameOrder::compareKeys(keys[index[i - 1]], keys[index[i]]) != 0)
            ++current;
        rank[index[i]] = current;
    }
    return rank;
}

} // namespace

FileSortKeys FileSortKeys::make(const QList<FileEntry> &entries)
{
    const size_t n = size_t(entries.size());
    const QCollator collator = FileNameOrder::collator();
    std::vector<FileNameOrder::Key> nameKeys;
    nameKeys.reserve(n);
    // A listing has few types: one key for each.
    QHash<QString, int> typeIndex;
    std::vector<FileNameOrder::Key> typeKeys;
    std::vector<int> typeOf;
    typeOf.reserve(n);
    for (const FileEntry &entry : entries) {
        nameKeys.push_back(FileNameOrder::key(collator, entry.name));
        const QString type = fileTypeKey(entry);
        auto it = typeIndex.constFind(type);
        if (it == typeIndex.cend()) {
            it = typeIndex.insert(type, int(typeKeys.size()));
            typeKeys.push_back(FileNameOrder::key(collator, type));
        }
        typeOf.push_back(*it);
    }
    FileSortKeys keys;
    keys.nameRank = denseRanks(nameKeys);
    const std::vector<int> typeRanks = denseRanks(typeKeys);
    keys.typeRank.resize(n);
    for (size_t i = 0; i < n; ++i)
        keys.typeRank[i] = typeRanks[size_t(typeOf[i])];
    std::vector<qsizetype> index(n);
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), [&](qsizetype a, qsizetype b) {
        if (keys.nameRank[a] != keys.nameRank[b])
            return keys.nameRank[a] < keys.nameRank[b];
        return entries[a].path < entries[b].path;
    });
    keys.fullRank.resize(n);
    for (size_t i = 0; i < n; ++i)
        keys.fullRank[index[i]] = int(i);
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(),
              [&](qsizetype a, qsizetype b) { return entries[a].modificationDate < entries[b].modificationDate; });
    keys.dateRank.resize(n);
    int current = -1;
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || entries[index[i - 1]].modificationDate != entries[index[i]].modificationDate)
            ++current;
        keys.dateRank[index[i]] = current;
    }
    return keys;
}

QList<qsizetype> FileSortOptions::order(const QList<FileEntry> &entries) const
{
    return order(entries, FileSortKeys::make(entries));
}

QList<qsizetype> FileSortOptions::order(const QList<FileEntry> &entries, const FileSortKeys &keys) const
{
    // Negative when a comes first under the field alone, ascending.
    const auto primary = [&](qsizetype a, qsizetype b) -> int {
        const FileEntry &x = entries[a];
        const FileEntry &y = entries[b];
        switch (field) {
        case FileSortField::name: return keys.nameRank[a] - keys.nameRank[b];
        case FileSortField::modified: return keys.dateRank[a] - keys.dateRank[b];
        case FileSortField::size: {
            const qint64 sx = x.isDirectory ? 0 : x.size;
            const qint64 sy = y.isDirectory ? 0 : y.size;
            return sx < sy ? -1 : (sx > sy ? 1 : 0);
        }
        case FileSortField::type: return keys.typeRank[a] - keys.typeRank[b];
        }
        return 0;
    };
    const auto before = [&](qsizetype a, qsizetype b) {
        const FileEntry &x = entries[a];
        const FileEntry &y = entries[b];
        if (foldersFirst && x.isDirectory != y.isDirectory)
            return x.isDirectory;
        if (field == FileSortField::modified && x.modificationDate.isEmpty() != y.modificationDate.isEmpty())
            return !x.modificationDate.isEmpty();
        if (const int p = primary(a, b); p != 0)
            return ascending ? p < 0 : p > 0;
        // Name ascending, then path: one rank holds both.
        return keys.fullRank[a] < keys.fullRank[b];
    };
    QList<qsizetype> index(entries.size());
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), before);
    return index;
}

QList<FileEntry> FileSortOptions::sorted(const QList<FileEntry> &entries) const
{
    QList<FileEntry> result;
    result.reserve(entries.size());
    for (qsizetype i : order(entries))
        result.push_back(entries[i]);
    return result;
}

QString FileSortOptions::helpText() const
{
    return u"按"_s + text(field) + (ascending ? u"升序"_s : u"降序"_s) + u"排列"_s;
}

QString FileSortOptions::accessibleText() const
{
    return u"文件排序："_s + text(field) + u"，"_s + (ascending ? u"升序"_s : u"降序"_s);
}

QString FileSortOptions::ascendingText(FileSortField field)
{
    switch (field) {
    case FileSortField::modified: return u"最早修改在前"_s;
    case FileSortField::size: return u"从小到大"_s;
    case FileSortField::name:
    case FileSortField::type: return u"升序（A → Z）"_s;
    }
    return {};
}

QString FileSortOptions::descendingText(FileSortField field)
{
    switch (field) {
    case FileSortField::modified: return u"最近修改在前"_s;
    case FileSortField::size: return u"从大到小"_s;
    case FileSortField::name:
    case FileSortField::type: return u"降序（Z → A）"_s;
    }
    return {};
}

namespace FileSelectionPolicy {

QSet<QString> nextSelection(const QSet<QString> &current, const FileEntry &clicked, Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ControlModifier)) {
        QSet<QString> next = current;
        if (!next.remove(clicked.path))
            next.insert(clicked.path);
        return next;
    }
    return {clicked.path};
}

} // namespace FileSelectionPolicy
