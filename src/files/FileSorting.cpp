#include "FileSorting.h"

#include "FileNameOrder.h"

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

QList<qsizetype> FileSortOptions::order(const QList<FileEntry> &entries) const
{
    const qsizetype n = entries.size();
    std::vector<QString> nameKeys(n);
    for (qsizetype i = 0; i < n; ++i)
        nameKeys[i] = FileNameOrder::key(entries[i].name);
    std::vector<QString> typeKeys;
    if (field == FileSortField::type) {
        typeKeys.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            typeKeys[i] = FileNameOrder::key(fileTypeKey(entries[i]));
    }

    // Negative when a comes first under the field alone, ascending.
    const auto primary = [&](qsizetype a, qsizetype b) -> int {
        const FileEntry &x = entries[a];
        const FileEntry &y = entries[b];
        switch (field) {
        case FileSortField::name: return FileNameOrder::compareKeys(nameKeys[a], nameKeys[b]);
        case FileSortField::modified: return x.modificationDate.compare(y.modificationDate);
        case FileSortField::size: {
            const qint64 sx = x.isDirectory ? 0 : x.size;
            const qint64 sy = y.isDirectory ? 0 : y.size;
            return sx < sy ? -1 : (sx > sy ? 1 : 0);
        }
        case FileSortField::type: return FileNameOrder::compareKeys(typeKeys[a], typeKeys[b]);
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
        if (const int byName = FileNameOrder::compareKeys(nameKeys[a], nameKeys[b]); byName != 0)
            return byName < 0;
        return x.path < y.path;
    };
    QList<qsizetype> index(n);
    std::iota(index.begin(), index.end(), 0);
    std::stable_sort(index.begin(), index.end(), before);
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
