#pragma once
// The one test of a usable remote directory path, shared by the terminal
// tab's start directory, the file manager's folder actions and the
// directory bookmarks: an absolute path without control (Cc), format (Cf)
// or line-break character (U+000A to U+000D, U+0085, U+2028, U+2029),
// judged by code point so characters outside the Basic Multilingual Plane
// count too. The path is neither trimmed nor normalised.

#include "ServerProfile.h"

#include <QString>

namespace StartDirectory {

bool isUsableRemotePath(const QString &path);

// Control, format or line-break characters anywhere in the text.
bool holdsControlCharacters(const QString &text);

// A start directory for a terminal tab: the above, and only for an SSH
// profile on Linux.
bool isAccepted(const ServerProfile &profile, const QString &directory);

} // namespace StartDirectory
