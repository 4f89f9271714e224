#include "TextEditorNavigation.h"

#include "GraphemeClusters.h"

#include <algorithm>

namespace TextEditorNavigation {
namespace {

constexpr char16_t lf = 0x0A;
constexpr char16_t cr = 0x0D;

bool isBreak(char16_t c) { return c == lf || c == cr || c == 0x85 || c == 0x2028 || c == 0x2029; }

// What is trimmed from the end of a line's range to give the line itself.
bool isNewlineCharacter(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

} // namespace

qsizetype lineStart(QStringView text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    for (qsizetype q = position; q > 0; --q) {
        const char16_t c = text[q - 1].unicode();
        if (!isBreak(c))
            continue;
        // A CR whose LF is still ahead does not end the line yet.
        if (c == cr && q == position && q < text.size() && text[q].unicode() == lf)
            continue;
        return q;
    }
    return 0;
}

qsizetype lineEnd(QStringView text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    for (qsizetype e = position; e < text.size(); ++e) {
        const char16_t c = text[e].unicode();
        if (!isBreak(c))
            continue;
        if (c == cr && e + 1 < text.size() && text[e + 1].unicode() == lf)
            return e + 2;
        return e + 1;
    }
    return text.size();
}

std::optional<TextRange> rangeOfLine(qint64 line, QStringView text)
{
    if (line < 1)
        return std::nullopt;
    const qsizetype length = text.size();
    qsizetype p = 0;
    for (qint64 step = 1; step < line; ++step) {
        if (p >= length)
            return std::nullopt;
        p = lineEnd(text, p);
    }
    if (p == length) {
        const bool exists = (line == 1 && length == 0)
                         || (length > 0 && (text[length - 1].unicode() == lf || text[length - 1].unicode() == cr));
        if (!exists)
            return std::nullopt;
        return TextRange{p, 0};
    }
    // Only the end is trimmed: a line that starts with VT or FF keeps it, so
    // the range still ends where the line does.
    qsizetype end = lineEnd(text, p);
    while (end > p && isNewlineCharacter(text[end - 1].unicode()))
        --end;
    return TextRange{p, end - p};
}

CaretPosition caretPosition(QStringView text, qsizetype location, qsizetype length)
{
    const qsizetype caret = std::clamp<qsizetype>(location, 0, text.size());
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < caret; ++i) {
        const char16_t c = text[i].unicode();
        if (c == cr || (c == lf && (i == 0 || text[i - 1].unicode() != cr)))
            ++breaks;
    }
    return caretPosition(text, location, length, 1 + breaks);
}

CaretPosition caretPosition(QStringView text, qsizetype location, qsizetype length, qsizetype line)
{
    CaretPosition position;
    const qsizetype caret = std::clamp<qsizetype>(location, 0, text.size());
    position.line = line;
    const qsizetype start = lineStart(text, caret);
    position.column = 1 + GraphemeClusters::count(text.sliced(start, caret - start));
    const qsizetype selectionEnd = std::clamp<qsizetype>(location + std::max<qsizetype>(length, 0), caret, text.size());
    position.selectedCount = GraphemeClusters::count(text.sliced(caret, selectionEnd - caret));
    return position;
}

} // namespace TextEditorNavigation
