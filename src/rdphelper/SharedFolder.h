#pragma once
// The one folder the helper may offer to Windows, and the confinement of the
// helper's own file access to it.

namespace qmrdp {

inline constexpr const char *kDriveName = "Marrowby";

// True when the path is an absolute, canonical path of 64 to 1023 bytes
// ending in "/TovikSSH/RDPSharedFolders/" and a UUID, naming a real directory
// owned by the effective user with mode 0700.
bool share_path_valid(const char *path);

// True when no byte of the path is a control byte (below 0x20 or 0x7F).
bool share_path_printable(const char *path);

// Confines the file access of this thread and every thread it starts later:
// read-only access to the system's library and configuration folders, all
// rights beneath the folder, nothing else. Fails closed: with a second
// thread already running, without Landlock, or on any error it gives false.
// After a false the process may already carry part of the restriction.
bool confine_to_folder(const char *path);

} // namespace qmrdp
