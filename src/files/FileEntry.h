#pragma once
// One row of a local or remote listing. Its identity is its path; equality
// takes every field, so an entry whose size or date changed is another value
// with the same id.
//
// A name that is not valid UTF-8 or holds control, format or line-break
// characters is listed escaped (see FileNameText) with hasEscapedName set:
// its name and path are for showing only, and every action on it is refused
// with unusableNameMessage.

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

struct FileEntry {
    QString name;
    QString path;
    bool isDirectory = false;
    qint64 size = 0;
    QString modificationDate; // "yyyy-MM-dd HH:mm:ss", or empty
    QString permissions;      // "drwxr-xr-x"; empty for local entries
    QString ownerGroup;       // "owner/group"; empty for local entries
    bool hasEscapedName = false;

    const QString &id() const { return path; }
    bool operator==(const FileEntry &) const = default;
};
// Moved as bytes when a list of 100,000 grows.
Q_DECLARE_TYPEINFO(FileEntry, Q_RELOCATABLE_TYPE);

size_t qHash(const FileEntry &entry, size_t seed = 0);

// The sentence for any action asked of an entry with an escaped name.
QString unusableNameMessage(const FileEntry &entry);

// Folders first, then names in the order of FileNameOrder; stable.
void sortInDefaultOrder(QList<FileEntry> &entries);
