#pragma once
// The names of entries, in the order given, for comparing with a list.

#include "FileEntry.h"

#include <QList>
#include <QStringList>

inline QStringList names(const QList<FileEntry> &entries)
{
    QStringList out;
    for (const FileEntry &e : entries)
        out << e.name;
    return out;
}
