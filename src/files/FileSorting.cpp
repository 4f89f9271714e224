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

void FileNameKeys::add(const FileEntry &entry)
{
    names.push_back(FileNameOrder::key(collator, entry.name));
    const QString type = fileTypeKey(entry);
    auto it = typeIndex.constFind(type);
    if (it == typeIndex.cend()) {
        it = typeIndex.insert(type, int(types.size()));
        types.push_back(FileNameOrder::key(collator, type));
    }
    typeOf.push_back(*it);
}

FileSortKeys FileSortKeys::make(const QList<FileEntry> &entries)
{
    FileNameKeys keys;
    keys.names.reserve(size_t(entries.size()));
    keys.typeOf.reserve(size_t(entries.size()));
    for (const FileEntry &entry : entries)
        keys.add(entry);
    return make(entries, keys);
}

FileSortKeys FileSortKeys::make(const FileEntryBlocks &entries, const FileNameKeys &nameKeys)
{
    const size_t n = size_t(entries.size());
    FileSortKeys keys;
    keys.nameRank = denseRanks(nameKeys.names);
    const std::vector<int> typeRanks = denseRanks(nameKeys.types);
    keys.typeRank.resize(n);
    for (size_t i = 0; i < n; ++i)
        keys.typeRank[i] = typeRanks[size_t(nameKeys.typeOf[i])];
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

namespace {

int compare(qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); }

// "a comes before b" under the options: folders first when asked, dated
// rows first under "修改时间", then the field in the direction asked, then
// tie(a, b). name, date and type compare a with b alone, like strcmp.
template <typename Name, typename Date, typename Type, typename Tie>
auto comesBefore(const FileSortOptions &options, const FileEntryBlocks &entries, Name name, Date date, Type type,
                 Tie tie)
{
    return [&options, &entries, name, date, type, tie](qsizetype a, qsizetype b) {
        const FileEntry &x = entries[a];
        const FileEntry &y = entries[b];
        if (options.foldersFirst && x.isDirectory != y.isDirectory)
            return x.isDirectory;
        if (options.field == FileSortField::modified && x.modificationDate.isEmpty() != y.modificationDate.isEmpty())
            return !x.modificationDate.isEmpty();
        int p = 0;
        switch (options.field) {
        case FileSortField::name: p = name(a, b); break;
        case FileSortField::modified: p = date(a, b); break;
        case FileSortField::size: p = compare(x.isDirectory ? 0 : x.size, y.isDirectory ? 0 : y.size); break;
        case FileSortField::type: p = type(a, b); break;
        }
        if (p != 0)
            return options.ascending ? p < 0 : p > 0;
        return tie(a, b);
    };
}

} // namespace

QList<qsizetype> FileSortOptions::order(const FileEntryBlocks &entries, const FileSortKeys &keys) const
{
    const auto rank = [](const std::vector<int> &ranks) {
        return [&ranks](qsizetype a, qsizetype b) { return ranks[size_t(a)] - ranks[size_t(b)]; };
    };
    // Name ascending, then path: one rank holds both.
    const auto before = comesBefore(*this, entries, rank(keys.nameRank), rank(keys.dateRank), rank(keys.typeRank),
                                    [&](qsizetype a, qsizetype b) { return keys.fullRank[a] < keys.fullRank[b]; });
    QList<qsizetype> index(entries.size());
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), before);
    return index;
}

QList<qsizetype> FileSortOptions::merged(const QList<qsizetype> &order, qsizetype firstNew,
                                         const FileEntryBlocks &entries, const FileNameKeys &keys) const
{
    // The order of order() with keys compared in place of ranks: equal
    // keys have one rank, and the rank order is the key order.
    const auto name = [&](qsizetype a, qsizetype b) {
        return FileNameOrder::compareKeys(keys.names[size_t(a)], keys.names[size_t(b)]);
    };
    const auto date = [&](qsizetype a, qsizetype b) {
        const QString &x = entries[a].modificationDate;
        const QString &y = entries[b].modificationDate;
        return x < y ? -1 : (y < x ? 1 : 0);
    };
    const auto type = [&](qsizetype a, qsizetype b) {
        return FileNameOrder::compareKeys(keys.types[size_t(keys.typeOf[a])], keys.types[size_t(keys.typeOf[b])]);
    };
    const auto before = comesBefore(*this, entries, name, date, type, [&](qsizetype a, qsizetype b) {
        if (const int n = name(a, b); n != 0)
            return n < 0;
        return entries[a].path < entries[b].path;
    });
    QList<qsizetype> added(entries.size() - firstNew);
    std::iota(added.begin(), added.end(), firstNew);
    std::sort(added.begin(), added.end(), before);
    // Each new row is looked up in the old ones (behind its equals), so a
    // portion costs its own size times the log of the list, not the list.
    QList<qsizetype> result;
    result.reserve(entries.size());
    auto from = order.cbegin();
    for (const qsizetype a : std::as_const(added)) {
        const auto to = std::upper_bound(from, order.cend(), a, before);
        result.append(from, to);
        result.push_back(a);
        from = to;
    }
    result.append(from, order.cend());
    return result;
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
