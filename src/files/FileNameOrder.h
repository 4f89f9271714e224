#pragma once
// The natural order of file names that both panes use: letter case is
// ignored and runs of ASCII digits compare by their value, so "a2" comes
// before "a10" and "apple" before "Banana". Other characters compare by
// their case-folded code points. A 100,000-entry listing sorts in tens of
// milliseconds because each name is folded once into a key (the system
// collator takes seconds for the same).

#include <QString>
#include <QStringView>

namespace FileNameOrder {

// The case-folded form that compareKeys reads.
QString key(const QString &name);

// Negative, zero or positive, like strcmp; for keys made by key().
int compareKeys(QStringView a, QStringView b);

inline int compare(const QString &a, const QString &b) { return compareKeys(key(a), key(b)); }

} // namespace FileNameOrder
