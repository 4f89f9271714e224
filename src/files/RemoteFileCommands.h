#pragma once
// The remote commands of the file manager's name and delete actions. Every
// path is one single-quoted word after "--", so no name is read as an
// option or expanded by the remote shell.
//
// A rename never replaces or merges into an entry: the command itself
// refuses a target that exists (a dangling link included) before mv runs,
// so an entry that appeared since the listing is not overwritten. A rename
// onto the same path is mv alone, which reports that it has nothing to do.
//
// sshFailure is what a run that ended with ssh's own status 255 says: why
// ssh gave up (a refused login, a changed host key), read from what ssh
// printed, and else that the connection failed; never the command's or
// the folder's fault.

#include "FileEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace RemoteFileCommands {

inline constexpr int sshFailureStatus = 255;
// The terminal's sentences; its network failure's when ssh's own text names
// no other cause.
QString sshFailure(const QString &sshOutput);
// Keeps the end of what ssh printed, for sshFailure.
void keepSSHOutput(QString &kept, const QString &more);

QString makeDirectory(const QString &target);
QString rename(const QString &from, const QString &to);
// One command for all paths, in the order given.
QString remove(const QStringList &paths);

// Why a name typed for a new folder or a rename cannot be used, after it
// was trimmed; none when it can.
std::optional<QString> nameProblem(const QString &trimmedName);

// The name that a new-folder or rename prompt's value gives (trimmed), or
// the sentence why it cannot be used: nameProblem's, or that the renamed
// entry's shown name is not its name. Both sides check names this way.
std::expected<QString, QString> typedName(const QString &value, const std::optional<FileEntry> &renamed);

// The command that makes the folder `value` names in `directory`, or
// renames `renamed` to it; or the sentence why not: typedName's, or that
// another entry of the listing has that name (a rename onto the entry's
// own name runs, and mv says there is nothing to do).
std::expected<QString, QString> nameCommand(const QString &directory, const QString &value,
                                            const std::optional<FileEntry> &renamed, const QList<FileEntry> &listed);

} // namespace RemoteFileCommands
