#pragma once
// Where a copy waits until it has fully arrived. scp writes into a staging
// folder of its own, made beside the target (so the last step is a rename on
// the same file system), and only a copy that ended well is moved to its
// real name; any other end removes the staging folder and leaves the target
// as it was.
//
// Placing a staged entry on its target:
// - a folder onto an existing folder (not a link) merges: every entry is
//   placed the same way, one rename each, so no file is ever partial under
//   its real name;
// - a symbolic link at the target is replaced by the copy, never written
//   through;
// - a file never replaces a folder;
// - a file that replaces a file keeps the old file's permission bits;
// - anything else is one rename.
// Both sides follow these rules: placeLocal() here, remotePlaceCommand() on
// the server (a POSIX sh script over the same rules).

#include <QList>
#include <QString>
#include <expected>
#include <utility>

namespace TransferStaging {

// ".quellmark-<hex>.part": hidden, and new each time.
QString newFolderName();

// The folder a copy to `destination` lands in: the destination itself when
// it is a folder, else the folder that holds it ("." for a bare name).
QString parentOf(const QString &path);

// Makes the staging folder (mode 0700) in `folder`; its path, or the
// sentence that says why not.
std::expected<QString, QString> makeLocalFolder(const QString &folder);
// Places every entry of the local staging folder: into `targetFolder`
// under its own name, then removes the staging folder. The first failure's
// sentence; the other entries are still placed.
std::expected<void, QString> placeLocalEntries(const QString &staging, const QString &targetFolder);
std::expected<void, QString> placeLocal(const QString &staged, const QString &target);
void removeLocal(const QString &path);

// Remote commands, each one word list for the remote shell run by sh.
// Prepare: prints "D" when `destination` is a folder (the copies go into
// it), "F" when it names the copy itself; exit 3 when the folder is missing,
// 4 when the staging folder cannot be made there.
QString remotePrepareCommand(const QString &destination, const QString &stagingName);
// Places staged entries on their targets (pairs of staged path, target),
// then removes the staging folder; exit 1 when an entry could not be placed.
QString remotePlaceCommand(const QString &staging, const QList<std::pair<QString, QString>> &moves);
QString remoteCleanupCommand(const QString &staging);

inline constexpr int remoteFolderMissing = 3;
inline constexpr int remoteFolderUnwritable = 4;

} // namespace TransferStaging
