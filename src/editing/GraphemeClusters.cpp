#include "GraphemeClusters.h"

#include <QTextBoundaryFinder>

namespace GraphemeClusters {

qsizetype count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1)
        ++clusters;
    return clusters;
}

QString prefix(QStringView text, qsizetype limit, bool *longer)
{
    if (longer)
        *longer = false;
    if (text.isEmpty())
        return {};
    // Every cluster holds at least one unit: a short text needs no walk.
    if (text.size() <= limit)
        return text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < limit; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    if (longer)
        *longer = end < text.size();
    return text.first(end).toString();
}

} // namespace GraphemeClusters
