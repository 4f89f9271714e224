#pragma once
// Whether a failed copy ran out of room at its target. scp over SFTP says
// only "Failure" when the server's disk is full, so a failed copy asks the
// target's file system itself, before its partial copy is removed: a file
// system with (almost) no blocks or no inodes left is full. A file system
// that reports no size at all (/proc, a pseudo file system) is never full.
//
//     command = TargetSpace::remoteProbeCommand(folder) + u"; "_s + cleanup;
//     ...
//     if (TargetSpace::remoteReportsFull(stdoutBytes)) message += TargetSpace::remoteFullSentence;

#include <QByteArray>
#include <QString>
#include <optional>

namespace TargetSpace {

// Below this many free bytes a file system counts as full: the write that
// failed needed at least a block, and partial blocks stay unused.
inline constexpr qint64 fullBelowBytes = 1024 * 1024;

inline const QString remoteFullSentence = QStringLiteral("服务器磁盘空间不足");
inline const QString localFullSentence = QStringLiteral("本机磁盘空间不足");

// Prints one "quellmark-space <total KB> <available KB>" and one
// "quellmark-inodes <total> <free>" line for the file system of `folder`,
// the room being the login's own (root's reserve for root); prints nothing
// where neither stat nor df can tell, and never fails. An upload's session
// prints the same for its staging folder (qm_probe of placing.sh).
QString remoteProbeCommand(const QString &folder);
// Whether the probe's output (a login script may have printed before it)
// says that the file system is full.
bool remoteReportsFull(const QByteArray &output);
// The same for a local folder.
bool localIsFull(const QString &folder);

// The bytes this process may still write on the file system of `path`,
// counted as the kernel counts them for this writer now: ext2/3/4's root
// reserve is room for root (not for a root whose 0 is another account's),
// never for an ordinary login. None where the file system reports no size
// or cannot be asked.
std::optional<qint64> localRoom(const QByteArray &path);
// The bytes of the regular file `path` that are its alone, which writing
// it anew gives back: blocks that a reflinked copy or a snapshot shares
// stay taken. Where the file system could share blocks but does not say
// which (no FIEMAP), none.
qint64 localBytesOwnedAlone(const QByteArray &path);

} // namespace TargetSpace
