#pragma once
// Turns the bytes of a file name, as a server or the local file system
// gives them, into text that is safe to show and to act on.
//
// A name that is valid UTF-8 and holds no control, format or line-break
// character is taken as it is. Any other name is shown escaped: every byte
// that is not part of a valid, printable UTF-8 character becomes "\xNN" and
// a backslash becomes "\\", and unescape() gives the bytes back. A clean
// name that reads like an escaped one (it holds "\\" or "\x" and two
// capital hex digits) is shown escaped too, so the shown text of a name is
// never the shown text of another: "a\x0Ab" as typed shows as "a\\x0Ab",
// while "a", a line feed and "b" show as "a\x0Ab".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace FileNameText {

struct Decoded {
    QString text;
    bool escaped = false;
};

Decoded decode(QByteArrayView bytes);

// The bytes an escaped text stands for (for tests and diagnostics).
QByteArray unescape(const QString &escaped);

// Whether an escaped text stands for a clean name, escaped only because it
// reads like an escaped one ("a\\x0Ab" for the typed "a\x0Ab").
bool isEscapeLookalike(const QString &escaped);

// Empty, ".", ".." and names holding "/" never name an entry of a folder.
bool isEntryName(QByteArrayView bytes);

} // namespace FileNameText
