#pragma once
// The one test of a remote start directory for a terminal tab: only for an
// SSH profile on Linux, only an absolute path, and no control (Cc), format
// (Cf) or newline character (U+000A to U+000D, U+0085, U+2028, U+2029).

#include "ServerProfile.h"

#include <QString>

namespace StartDirectory {

bool isAccepted(const ServerProfile &profile, const QString &directory);

} // namespace StartDirectory
