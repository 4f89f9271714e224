#include "FileNameOrder.h"

#include <QLocale>

namespace FileNameOrder {

QCollator collator()
{
    // Qt's collator for the C locale compares code units and knows neither
    // numbers nor case; a user with no language set gets the common order.
    const QLocale locale;
    QCollator c{locale.language() == QLocale::C ? QLocale(QLocale::English) : locale};
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setIgnorePunctuation(false);
    return c;
}

Key key(const QCollator &collator, const QString &name) { return collator.sortKey(name); }

int compare(const QString &a, const QString &b)
{
    const QCollator c = collator();
    return compareKeys(key(c, a), key(c, b));
}

} // namespace FileNameOrder
