#pragma once
// The order a pane shows its rows in, picked from its sort menu, and the
// rule that turns a click into the pane's selection.
//
// Order: folders first when asked (whatever the direction), then the field
// in the chosen direction, then the name ascending, then the path in plain
// text order. Rows without a date always come last under "修改时间".

#include "EnumText.h"
#include "FileEntry.h"
#include "FileEntryBlocks.h"
#include "FileNameOrder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <vector>

enum class FileSortField { name, modified, size, type };

QString text(FileSortField value);
size_t qHash(FileSortField value, size_t seed = 0);

template <>
struct EnumCases<FileSortField> {
    static constexpr std::array values{FileSortField::name, FileSortField::modified, FileSortField::size,
                                       FileSortField::type};
};

// A stored field text that names no field reads as name.
FileSortField sortFieldFromText(const QString &stored);

// The collation keys of a list's names and types, one per entry in the
// list's order, made once per entry as entries come (a listing has few
// types: one key for each).
struct FileNameKeys {
    QCollator collator = FileNameOrder::collator();
    std::vector<FileNameOrder::Key> names;
    std::vector<int> typeOf; // into types
    std::vector<FileNameOrder::Key> types;
    QHash<QString, int> typeIndex;

    void add(const FileEntry &entry);
};

// What every sort of one list needs, worked out once per list: the rank of
// each entry's name (equal names share one) and of its type key, and its
// place in name-then-path order, which settles every remaining tie.
struct FileSortKeys {
    std::vector<int> nameRank;
    std::vector<int> fullRank;
    std::vector<int> typeRank;
    std::vector<int> dateRank; // plain text order of the date texts

    static FileSortKeys make(const QList<FileEntry> &entries);
    static FileSortKeys make(const FileEntryBlocks &entries, const FileNameKeys &keys);
};

struct FileSortOptions {
    FileSortField field = FileSortField::name;
    bool ascending = true;
    bool foldersFirst = true;

    // Stable.
    QList<FileEntry> sorted(const QList<FileEntry> &entries) const;
    // The same order as indices into entries, for models that keep rows.
    QList<qsizetype> order(const QList<FileEntry> &entries) const;
    QList<qsizetype> order(const FileEntryBlocks &entries, const FileSortKeys &keys) const;
    // order holds the entries before firstNew in this order; the result
    // holds them all, as order() would, by sorting the new ones and
    // merging them in (no rank of the whole list needed).
    QList<qsizetype> merged(const QList<qsizetype> &order, qsizetype firstNew, const FileEntryBlocks &entries,
                            const FileNameKeys &keys) const;

    // "按修改时间降序排列"
    QString helpText() const;
    // "文件排序：修改时间，降序"
    QString accessibleText() const;
    // The two rows of the direction picker for the field.
    static QString ascendingText(FileSortField field);
    static QString descendingText(FileSortField field);

    bool operator==(const FileSortOptions &) const = default;
};

// The key "类型" sorts by: "文件夹" for a folder, else the lower-case
// extension of the name, empty when there is none.
QString fileTypeKey(const FileEntry &entry);

namespace FileSelectionPolicy {

// With Control the clicked row is toggled; any other click selects it alone.
QSet<QString> nextSelection(const QSet<QString> &current, const FileEntry &clicked, Qt::KeyboardModifiers modifiers);

} // namespace FileSelectionPolicy
