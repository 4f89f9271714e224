#pragma once
// Line arithmetic of the editor on the model text, in UTF-16 units, with the
// line breaks CR LF, LF, CR, U+0085, U+2028 and U+2029. The text view's own
// idea of lines (which knows only CR and LF) plays no part.

#include <QString>
#include <QStringView>
#include <optional>

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const TextRange &) const = default;
};

// Caret figures for the status bar, counted in user-perceived characters.
struct CaretPosition {
    qsizetype line = 1;
    qsizetype column = 1;
    qsizetype selectedCount = 0;
    bool operator==(const CaretPosition &) const = default;
};

namespace TextEditorNavigation {

// The line range of position p: from the first unit of its line to just
// after the line's break. At the end of a text that is empty or ends with a
// break it is the empty range there.
qsizetype lineStart(QStringView text, qsizetype position);
qsizetype lineEnd(QStringView text, qsizetype position);

// Line n (from 1) without its break; none when there is no such line. The
// empty line after a final LF or CR exists, one after U+0085, U+2028 or
// U+2029 does not.
std::optional<TextRange> rangeOfLine(qint64 line, QStringView text);

// line: 1 + the LF, CR and CR LF breaks before the caret (the Unicode
// breaks are not counted); column: 1 + the characters between the start of
// the caret's line range and the caret; selectedCount: characters selected.
CaretPosition caretPosition(QStringView text, qsizetype location, qsizetype length);
// The same with the caret's line already known (from a line index): only
// the caret's own line and the selection are walked.
CaretPosition caretPosition(QStringView text, qsizetype location, qsizetype length, qsizetype line);

} // namespace TextEditorNavigation
