#pragma once
// The rows of one pane: the entries in the pane's sort order, as a table
// for a QTreeView (no widget per row, so 100,000 entries sort, scroll and
// select smoothly). Columns: name and size, and with metadata also the
// date, the permissions and the owner; empty texts show as "—".

#include "FileEntry.h"
#include "FileSorting.h"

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
    void setOptions(const FileSortOptions &options);
    const FileSortOptions &options() const { return m_options; }

    const FileEntry &entryAt(int row) const { return m_entries[m_order[row]]; }
    // -1 when no row has this path.
    int rowOf(const QString &path) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "—" for a folder; for a file the size as ByteSize writes it.
    static QString sizeText(const FileEntry &entry);

private:
    void reorder();

    bool m_showsMetadata;
    FileSortOptions m_options;
    QList<FileEntry> m_entries;
    FileSortKeys m_keys;
    QList<qsizetype> m_order;
    QHash<QString, qsizetype> m_entryByPath;
    std::vector<int> m_rowOfEntry;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};
