#pragma once
// Reads the records of a remote listing (the writer is in
// RemoteFileBrowser::listingCommand). Records end with a NUL byte, so a
// name may hold a newline, a tab or a marker text without breaking the
// format:
//   __TOVIK_PWD__<absolute path of the listed directory>\0
//   __TOVIK_ENTRY__<type>\t<size>\t<mode>\t<modified>\t<owner/group>\t<name>\0
// The type is find's letter for the item and then the one for its target
// (%y%Y: "dd", "ff", "ld" for a link to a folder, "lN" for one that leads
// nowhere); a link to a folder lists as a folder under its own name. Text
// before a record's first marker is ignored. An entry that find could not
// look at comes as
//   __TOVIK_UNREADABLE__<name>\0
// and what find said, after its last record, as one record of lines:
//   __TOVIK_ERRORS__find: './<name>': <reason>\n…\0
// Only the first path record counts, and only an absolute, printable UTF-8
// path; entry records before it are ignored. Entries named "", ".", ".." or
// holding "/" are dropped, a name listed twice keeps its first record, and
// unprintable names are kept escaped (FileNameText).
//
// RemoteRecordStream takes the output chunk by chunk, cut anywhere, and
// parses each record once: the cost is linear in the size of the listing.

#include "FileEntry.h"
#include "SpreadHash.h"
#include "UnreadableEntries.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

class RemoteRecordStream
{
public:
    // Parses every record this chunk completes; their entries are appended
    // to the ones not yet taken.
    void feed(QByteArrayView chunk);
    // A last record without its NUL (a listing cut short) is parsed too.
    void finish();

    // The entries parsed since the last call, in the order they came.
    QList<FileEntry> takeEntries();

    const std::optional<QString> &path() const { return m_path; }
    // A path record was refused (not absolute, not printable UTF-8).
    bool refusedPath() const { return m_refusedPath; }
    // The entries find could not look at, and the reasons it gave.
    const UnreadableEntries &unreadable() const { return m_unreadable; }
    // find failed on entries of the folder only, never on the folder
    // itself: its every word names an entry.
    bool onlyEntriesFailed() const { return m_errorsRead && m_onlyEntriesFailed; }

private:
    void parseRecord(QByteArrayView record);
    void parseEntry(QByteArrayView fields);
    void parseUnreadable(QByteArrayView name);
    void parseErrors(QByteArrayView text);

    QByteArray m_pending;
    bool m_discarding = false;
    std::optional<QString> m_path;
    bool m_refusedPath = false;
    QList<FileEntry> m_entries;
    UnreadableEntries m_unreadable;
    bool m_errorsRead = false;
    bool m_onlyEntriesFailed = false;
    SpreadHash<QByteArray, bool> m_names; // raw names listed so far
};

namespace RemoteEntryParser {

struct Result {
    std::optional<QString> path;
    QList<FileEntry> entries; // in the default entry order
};

// The whole output of a run at once.
Result parse(QByteArrayView output);

} // namespace RemoteEntryParser
