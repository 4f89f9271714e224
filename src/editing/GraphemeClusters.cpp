#include "GraphemeClusters.h"

#include <QTextBoundaryFinder>

namespace GraphemeClusters {

namespace {

// Characters that never join a neighbour into one cluster (no Extend,
// SpacingMark, Prepend, ZWJ, Hangul, regional indicator, control or
// surrogate among them): between two of them there is always a boundary.
bool standsAlone(char16_t c)
{
    return (c >= 0x20 && c <= 0x7e) || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff)
        || (c >= 0xff01 && c <= 0xff60);
}

qsizetype countWithFinder(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1)
        ++clusters;
    return clusters;
}

} // namespace

// A caret at the end of a 2 MB line is counted on every keystroke: runs of
// characters that stand alone are counted one by one, only what lies
// between them goes through the segmenter.
qsizetype count(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype clusters = 0;
    qsizetype i = 0;
    while (i < size) {
        if (standsAlone(text[i].unicode()) && (i + 1 == size || standsAlone(text[i + 1].unicode()))) {
            ++clusters;
            ++i;
            continue;
        }
        // Up to the next place where two lone characters meet: a boundary.
        qsizetype j = i + 1;
        while (j < size && !(standsAlone(text[j - 1].unicode()) && standsAlone(text[j].unicode())))
            ++j;
        clusters += countWithFinder(text.sliced(i, j - i));
        i = j;
    }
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
