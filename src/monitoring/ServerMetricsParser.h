#pragma once
// Reads the latest complete sample of monitor output (normally one block
// as the monitor cuts it; several are allowed). Incomplete when the text
// has no END line, no STATS line before the last END line, or a STATS line
// of fewer than three fields. Figures that do not read become 0; CORE lines
// with an unusable index or a value that is not finite, and PROC lines of
// fewer than four fields, are left out. META lines count anywhere.
// KiB figures outside -2^53 ... 2^53-1 would overflow as bytes and read 0.
//
// A server may print anything: only the first processLimit PROC records of
// a sample are kept (the scripts print five), a sample with more than
// coreLimit CORE records, more than any real machine has, is refused as a
// whole, so one block cannot make the views build thousands of rows, and
// the model and the process names keep their first textLimit characters,
// so that a megabyte of name costs neither every refresh nor the history.
// Pure: no state, any thread.

#include "ServerMetrics.h"

#include <QString>
#include <QStringView>
#include <expected>
#include <optional>

namespace ServerMetricsParser {

inline constexpr qsizetype processLimit = 5;
inline constexpr qsizetype coreLimit = 4096;
inline constexpr qsizetype textLimit = 256;

enum class ParseFailure {
    incomplete,   // dropped without a word, as a half block is
    tooManyCores, // refused with failureText
};
// The sentence for a refused sample; empty for an incomplete one.
QString failureText(ParseFailure failure);

std::expected<ServerMetrics, ParseFailure> parseLatest(QStringView output);

// The field readers, as the protocol defines them.
// "+"/"-" and decimal digits only, fitting in 64 bits.
std::optional<std::int64_t> integerField(QStringView field);
// The whole field as the C library's strtod reads it in the C locale
// (infinities, NaN and hexadecimal forms included); no leading blank and
// nothing left over.
std::optional<double> realField(QStringView field);
// KiB to bytes, 0 when the figure does not read or the bytes would not fit.
std::int64_t kibibytesField(QStringView field);

} // namespace ServerMetricsParser
