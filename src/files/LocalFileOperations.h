#pragma once
// The local side's new folder, rename and delete, as the file system does
// them, with Chinese sentences for failures.
//
// - rename never replaces: an existing target (a dangling link included)
//   is refused by the kernel (RENAME_NOREPLACE), not checked beforehand.
//   A file system without that flag (many FUSE mounts answer EINVAL) gets
//   a rename that is still no-replace: a file is linked under its new name,
//   which fails when the name exists, then unlinked from the old one; a
//   folder, or where links are refused too, moves only after its new name
//   was found free. A refusal names the real cause.
// - remove decides by lstat: a symbolic link is unlinked, never followed;
//   only a real folder is removed with its contents, and links met inside
//   it are unlinked too. It never crosses into another file system and
//   stops at the first item it cannot remove; the sentence names that item,
//   why (a folder it may not read, a mount point, the system's error), and
//   that it, the folders holding it and everything not reached yet stay.

#include <QString>
#include <expected>

namespace LocalFileOperations {

std::expected<void, QString> makeDirectory(const QString &path);
std::expected<void, QString> rename(const QString &from, const QString &to);
std::expected<void, QString> remove(const QString &path);

namespace Detail {
// The kernel's no-replace rename: 0, or -1 with errno set. Tests stand in
// a file system that does not know the flag.
using NoReplaceRename = int (*)(const char *from, const char *to);
std::expected<void, QString> rename(const QString &from, const QString &to, NoReplaceRename call);
} // namespace Detail

} // namespace LocalFileOperations
