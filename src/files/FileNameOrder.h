#pragma once
// The order of file names that both panes use: the collation of the user's
// locale (ICU through QCollator), with letter case ignored and runs of
// digits compared by their value, so "a2" comes before "a10" and "apple"
// before "Banana", and in a Chinese locale Chinese names go by pinyin.
//
// Many names are sorted by making one collator, one sort key per name
// (key()), and then comparing keys only: a 100,000-entry listing sorts in
// tens of milliseconds that way, where comparing the names themselves
// with the collator takes seconds.

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>

namespace FileNameOrder {

using Key = QCollatorSortKey;

// Numeric and case-insensitive, for the current default locale.
QCollator collator();

Key key(const QCollator &collator, const QString &name);

// Negative, zero or positive, like strcmp; for keys of one collator.
inline int compareKeys(const Key &a, const Key &b) { return a.compare(b); }

// One comparison, with a collator of its own.
int compare(const QString &a, const QString &b);

} // namespace FileNameOrder
