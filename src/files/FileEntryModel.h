#pragma once
// The rows of one pane: the entries in the pane's sort order, as a table
// for a QTreeView (no widget per row, so 100,000 entries sort, scroll and
// select smoothly). Columns: name and size, and with metadata also the
// date, the permissions and the owner; empty texts show as "—".

#include "FileEntry.h"
#include "FileEntryBlocks.h"
#include "FileSorting.h"
#include "SpreadHash.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

class FileEntryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { nameColumn, sizeColumn, dateColumn, permissionsColumn, ownerColumn };
    static constexpr int pathRole = Qt::UserRole + 1;

    explicit FileEntryModel(bool showsMetadata, QObject *parent = nullptr);

    void setEntries(const QList<FileEntry> &entries);
    // The rows of setEntries(entries() and added): only the added names are
    // keyed and sorted, and merged in (a listing comes in portions). The
    // new rows are inserted where they belong, a run of neighbours at a
    // time, so the rows there before keep their selection and the current
    // row. Returns the new rows, ascending.
    QList<int> addEntries(const QList<FileEntry> &added);
    qsizetype entryCount() const { return m_entries.size(); }
    void setOptions(const FileSortOptions &options);
    const FileSortOptions &options() const { return m_options; }

    const FileEntry &entryAt(int row) const { return m_entries[entryOfRow(row)]; }
    // -1 when no row has this path.
    int rowOf(const QString &path) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "—" for a folder; for a file the size as ByteSize writes it.
    static QString sizeText(const FileEntry &entry);

private:
    // While new rows go in from the last run to the first, the rows above
    // the run going in are still those of the order before.
    qsizetype entryOfRow(int row) const
    {
        return row < m_rowsBefore ? m_orderBefore[row] : m_order[row + m_notYetInserted];
    }
    void reorder();
    void rankIfNeeded();
    void indexPaths(qsizetype from) const;

    bool m_showsMetadata;
    FileSortOptions m_options;
    FileEntryBlocks m_entries;
    FileNameKeys m_nameKeys;
    FileSortKeys m_keys;
    bool m_ranked = false; // m_keys is of all of m_entries
    QList<qsizetype> m_order;
    QList<qsizetype> m_orderBefore; // while rows are being inserted
    int m_rowsBefore = 0;
    qsizetype m_notYetInserted = 0;
    mutable SpreadHash<QString, qsizetype> m_entryByPath;
    mutable bool m_indexed = false; // m_entryByPath holds every path
    mutable std::vector<int> m_rowOfEntry; // by entry; empty when out of date
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};
