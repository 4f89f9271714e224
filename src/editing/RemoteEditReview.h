#pragma once
// Which remote files the editor accepts, and the text that shows how two
// versions of a file differ. Pure functions: no state, any thread.
//
// decode() accepts only what comes back byte for byte: at most 2 MB of
// UTF-8 with no zero byte (a leading byte-order mark is kept as U+FEFF).
// diff() never fails: "内容相同。" for equal bytes, a note for texts that
// differ only in their line breaks (CR LF, LF and a lone CR each end a
// line, as in the editor), up to 400 change rows ("− 12  line" for the old
// text, "+ 12  line" for the new one; a byte-order mark that only one of
// the texts has shows as "[BOM]"),
// and a block view of the changed region when it is too large to diff,
// whatever the length of the texts.

#include "RemoteEditError.h"

#include <QByteArray>
#include <QString>

namespace RemoteEditReview {

inline constexpr qsizetype maximumBytes = 2'097'152;
inline constexpr qsizetype readChunkBytes = 65'536;
inline constexpr qsizetype maximumDiffProduct = 150'000;
inline constexpr qsizetype maximumDiffSum = 4'000;
inline constexpr qsizetype maximumRows = 400;
inline constexpr qsizetype blockLinesPerSide = 190;
inline constexpr qsizetype shownCharactersPerLine = 320;

RemoteEditResult<QString> decode(const QByteArray &bytes);

// Reads the local file in pieces of at most 64 KiB, never past the size it
// had when opened, then decodes it.
RemoteEditResult<QString> readSnapshot(const QString &path);

QString diff(const QString &oldText, const QString &newText);

} // namespace RemoteEditReview
