#pragma once
// The two sampling scripts the monitor runs on a server, and the remote
// command each becomes. Both print one META line, then forever one block
// per sample:
//   __TOVIK_META__model<TAB>cores                     (once, first)
//   __TOVIK_STATS__cpu%<TAB>usedKiB<TAB>totalKiB
//   __TOVIK_CORE__index<TAB>cpu%                      (one per core)
//   __TOVIK_PROC__pid<TAB>name<TAB>cpu%<TAB>mem%      (up to five)
//   __TOVIK_END__
// The Linux script prints __TOVIK_UNSUPPORTED__ and exits 2 without a
// readable /proc/stat. Neither script reads its standard input; both pace
// themselves (a block every 3 s or so). The texts are fixed: nothing from
// a profile or the user goes into them.

#include "ServerProfile.h"

#include <QString>

namespace MonitorScripts {

inline constexpr char16_t metaMarker[] = u"__TOVIK_META__";
inline constexpr char16_t statsMarker[] = u"__TOVIK_STATS__";
inline constexpr char16_t coreMarker[] = u"__TOVIK_CORE__";
inline constexpr char16_t processMarker[] = u"__TOVIK_PROC__";
inline constexpr char16_t endMarker[] = u"__TOVIK_END__";
inline constexpr char16_t unsupportedMarker[] = u"__TOVIK_UNSUPPORTED__";

// The POSIX shell script, run by the server's login shell as it stands.
QString linuxScript();
// The PowerShell script.
QString windowsScript();
// "powershell.exe -NoProfile -EncodedCommand " and the Windows script as
// UTF-16LE bytes in one line of standard Base64.
QString windowsCommand();
// The remote command for the profile's operating system.
QString remoteCommand(const ServerProfile &profile);

} // namespace MonitorScripts
