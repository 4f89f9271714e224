#pragma once
// Turns a remote path into exactly one word of a POSIX shell command line.
// Nothing in the word is expanded except a leading "~" or "~/", which keep
// meaning the remote user's home; ~name is quoted whole.

#include <QString>

namespace ShellQuote {

// 'text' with each ' written as '\''.
QString singleQuoted(const QString &text);

// "~" and "~/" give "$HOME" (double-quoted, so the value is not split);
// "~/rest" gives "$HOME"/'rest'; anything else its single-quoted form.
QString remotePath(const QString &path);

} // namespace ShellQuote
