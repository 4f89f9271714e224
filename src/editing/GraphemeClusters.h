#pragma once
// User-perceived characters (extended grapheme clusters, as Qt's Unicode
// segmentation finds them): what the editor counts for columns and
// selections and where the review cuts long lines.

#include <QString>
#include <QStringView>

namespace GraphemeClusters {

qsizetype count(QStringView text);

// The first `limit` characters of text; `longer` tells whether any were left.
QString prefix(QStringView text, qsizetype limit, bool *longer = nullptr);

} // namespace GraphemeClusters
