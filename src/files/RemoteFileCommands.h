#pragma once
// The remote commands of the file manager's name and delete actions. Every
// path is one single-quoted word after "--", so no name is read as an
// option or expanded by the remote shell.
//
// A rename never replaces or merges into an entry: the command itself
// refuses a target that exists (a dangling link included) before mv runs,
// so an entry that appeared since the listing is not overwritten.

#include <QString>
#include <QStringList>
#include <optional>

namespace RemoteFileCommands {

QString makeDirectory(const QString &target);
QString rename(const QString &from, const QString &to);
// One command for all paths, in the order given.
QString remove(const QStringList &paths);

// The directory and the name as path components: "/" gives "/name", an
// empty directory the name alone.
QString joined(const QString &directory, const QString &name);

// Why a name typed for a new folder or a rename cannot be used, after it
// was trimmed; none when it can.
std::optional<QString> nameProblem(const QString &trimmedName);

} // namespace RemoteFileCommands
