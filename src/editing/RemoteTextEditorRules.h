#pragma once
// The editor sheet's small rules, apart from its widgets: what may be
// saved, what the go-to-line field accepts, and the font-size steps.

#include <QString>
#include <optional>

namespace RemoteTextEditorRules {

inline constexpr double defaultFontSize = 13;
inline constexpr double smallestFontSize = 10;
inline constexpr double largestFontSize = 24;

// "只能保存 2 MB 以内、不含空字节的 UTF-8 文本。" for a text over 2,097,152
// UTF-8 bytes or holding U+0000; none when it may go to the review.
std::optional<QString> saveRefusal(const QString &text);

// An optional sign and ASCII digits, nothing else, within 64 bits; none
// otherwise. (Zero and negative numbers parse; the caller refuses them.)
std::optional<qint64> parseLineNumber(const QString &field);

double largerFontSize(double size);
double smallerFontSize(double size);

} // namespace RemoteTextEditorRules
