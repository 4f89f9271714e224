#pragma once
// The system's client programs, started by absolute path (never looked up
// in PATH, never through a shell). Every command line takes its path from
// here.

#include "HostKeyStore.h"

namespace ClientPrograms {

inline constexpr char ssh[] = "/usr/bin/ssh";
inline constexpr char scp[] = "/usr/bin/scp";
inline constexpr char nc[] = "/usr/bin/nc";
// The host-key scan belongs to the catalogue below this folder, which names
// the scanner itself; it is listed here so every path can be found in one
// place.
inline constexpr auto &sshKeyscan = HostKeyStore::scannerProgram;

} // namespace ClientPrograms
