#pragma once
// The local side's new folder, rename and delete, as the file system does
// them, with Chinese sentences for failures.
//
// - rename never replaces: an existing target (a dangling link included)
//   is refused by the kernel (RENAME_NOREPLACE), not checked beforehand.
// - remove decides by lstat: a symbolic link is unlinked, never followed;
//   only a real folder is removed with its contents, and links met inside
//   it are unlinked too.

#include <QString>
#include <expected>

namespace LocalFileOperations {

std::expected<void, QString> makeDirectory(const QString &path);
std::expected<void, QString> rename(const QString &from, const QString &to);
std::expected<void, QString> remove(const QString &path);

} // namespace LocalFileOperations
