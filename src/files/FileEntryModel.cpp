#include "FileEntryModel.h"

#include "ByteSize.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "TextStyle.h"
#include "TintedIcon.h"

#include <QFont>

using namespace Qt::StringLiterals;

namespace {

const QString dash = u"—"_s;

QString orDash(const QString &text) { return text.isEmpty() ? dash : text; }

} // namespace

FileEntryModel::FileEntryModel(bool showsMetadata, QObject *parent)
    : QAbstractTableModel(parent), m_showsMetadata(showsMetadata)
{
    m_folderIcon = QIcon(TintedIcon::pixmap(u"folder.fill"_s, NamedColors::blue(), 16));
    m_fileIcon = QIcon(TintedIcon::pixmap(u"doc"_s, TextStyle::secondaryColor(), 16));
}

void FileEntryModel::setEntries(const QList<FileEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    m_nameKeys = FileNameKeys();
    m_nameKeys.names.reserve(size_t(entries.size()));
    m_nameKeys.typeOf.reserve(size_t(entries.size()));
    for (const FileEntry &entry : entries)
        m_nameKeys.add(entry);
    m_ranked = false;
    m_entryByPath.clear();
    m_indexed = false;
    reorder();
    endResetModel();
}

QList<int> FileEntryModel::addEntries(const QList<FileEntry> &added)
{
    if (added.isEmpty())
        return {};
    const qsizetype firstNew = m_entries.size();
    m_entries.append(added);
    for (qsizetype i = firstNew; i < m_entries.size(); ++i)
        m_nameKeys.add(m_entries[i]);
    if (m_indexed)
        indexPaths(firstNew);
    m_ranked = false;
    m_orderBefore = std::exchange(m_order, m_options.merged(m_order, firstNew, m_entries, m_nameKeys));
    m_rowOfEntry.clear();

    QList<int> rows;
    rows.reserve(added.size());
    for (int row = 0; row < m_order.size(); ++row) {
        if (m_order[row] >= firstNew)
            rows.push_back(row);
    }
    // From the last run of new rows to the first: the rows above a run
    // are then still the old ones, in the old order.
    m_notYetInserted = rows.size();
    m_rowsBefore = int(m_orderBefore.size());
    for (qsizetype end = rows.size(); end > 0;) {
        qsizetype start = end - 1;
        while (start > 0 && rows[start - 1] == rows[start] - 1)
            --start;
        const qsizetype length = end - start;
        const int first = rows[start] - int(start);
        beginInsertRows({}, first, first + int(length) - 1);
        m_notYetInserted = start;
        m_rowsBefore = first;
        endInsertRows();
        end = start;
    }
    m_orderBefore.clear();
    m_rowsBefore = 0;
    return rows;
}

void FileEntryModel::setOptions(const FileSortOptions &options)
{
    if (m_options == options)
        return;
    beginResetModel();
    m_options = options;
    reorder();
    endResetModel();
}

void FileEntryModel::rankIfNeeded()
{
    if (m_ranked)
        return;
    m_keys = FileSortKeys::make(m_entries, m_nameKeys);
    m_ranked = true;
}

void FileEntryModel::reorder()
{
    rankIfNeeded();
    m_order = m_options.order(m_entries, m_keys);
    m_rowOfEntry.clear();
}

void FileEntryModel::indexPaths(qsizetype from) const
{
    // One row answers for a path: the first listed.
    for (qsizetype i = from; i < m_entries.size(); ++i) {
        m_entryByPath.insertNew(m_entries[i].path, i);
    }
    m_indexed = true;
}

int FileEntryModel::rowOf(const QString &path) const
{
    // The paths are looked up only once asked for, and from then on kept
    // up to date: a listing that comes in while nothing is selected
    // needs none.
    if (!m_indexed)
        indexPaths(0);
    const qsizetype *entry = m_entryByPath.find(path);
    if (!entry)
        return -1;
    // Worked out when first asked after a change, not for every portion
    // of a listing.
    if (m_rowOfEntry.size() != size_t(m_entries.size())) {
        m_rowOfEntry.assign(m_entries.size(), -1);
        for (int row = 0; row < m_order.size(); ++row)
            m_rowOfEntry[m_order[row]] = row;
    }
    return m_rowOfEntry[*entry];
}

int FileEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size() - m_notYetInserted);
}

int FileEntryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : (m_showsMetadata ? 5 : 2);
}

QString FileEntryModel::sizeText(const FileEntry &entry)
{
    return entry.isDirectory ? dash : ByteSize::text(entry.size);
}

QVariant FileEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileEntry &entry = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case nameColumn: return entry.name;
        case sizeColumn: return sizeText(entry);
        case dateColumn: return orDash(entry.modificationDate);
        case permissionsColumn: return orDash(entry.permissions);
        case ownerColumn: return orDash(entry.ownerGroup);
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() == nameColumn)
            return entry.isDirectory ? m_folderIcon : m_fileIcon;
        return {};
    case Qt::ToolTipRole:
        if (index.column() == nameColumn)
            return OutsideText::forToolTip(entry.name);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == sizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (index.column() != nameColumn)
            return TextStyle::secondaryColor();
        return {};
    case pathRole: return entry.path;
    }
    return {};
}

QVariant FileEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case nameColumn: return u"名称"_s;
    case sizeColumn: return u"大小"_s;
    case dateColumn: return u"修改时间"_s;
    case permissionsColumn: return u"权限"_s;
    case ownerColumn: return u"所有者"_s;
    }
    return {};
}
