#pragma once
// Where a copy waits until it has fully arrived, and how it then takes the
// place of what it replaces. scp writes into a staging folder of its own,
// made beside the target (so the last step can be a rename on the same file
// system); only a copy that ended well is placed, and any other end removes
// the staging folder and leaves the target as it was.
//
// Placing a staged entry on its target keeps what the target is:
// - a symbolic link is followed to the file (or folder) it leads to, as scp
//   itself writes through a link; a dangling link gets its file made;
// - a folder onto an existing folder merges: every entry is placed the same
//   way, so no file is ever partial under its real name;
// - a file never replaces a folder;
// - an existing file is replaced only where the login may write it (a
//   write-protected file of its own stays, with the system's reason);
// - a file replaces a regular file by rename only where the rename keeps
//   the file's owner, group and permission bits, its ACL and extended
//   attributes and its one name (a single link, the same file system, the
//   login owns it or is root and hands the copy over first, the attributes
//   could be copied onto the copy). Otherwise (more links, an owner that cannot be kept,
//   a bind mount, a folder that cannot be written but a file that can) the
//   fully arrived bytes are written into the existing file, and a hangup
//   cannot stop that half-way. That write is begun only where the file's
//   file system has room for what the file grows by (the staged copy still
//   takes its own); a write that fails anyway keeps the staged copy, and
//   the sentence says the file is damaged and where the full copy is;
// - a staged folder that scp made read-only (its source's mode) is made
//   writable while it is emptied or moved, and gets its mode back;
// - a new entry is renamed into place, with the owner and mode scp gave it;
// - a large file replaced by rename is freed after the placing ended: its
//   last close is left to a ReplacedFiles here, to a short-lived process
//   that holds it on the server.
// Both sides follow these rules: placeLocal() here, remoteUploadCommand()
// and remotePlaceCommand() on the server (placing.sh, POSIX sh over the
// same rules). Local names are
// walked as the bytes they are, so a name that is no valid UTF-8 is placed
// too, or named as not placed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <utility>

class ReplacedFiles;

namespace TransferStaging {

// ".quellmark-<hex>.part": hidden, and new each time.
QString newFolderName();
// Whether a remote path's last component is such a name: the only kind of
// path the program removes as a staging folder left behind.
bool isStagingPath(const QString &path);

// The folder a copy to `destination` lands in: the destination itself when
// it is a folder, else the folder that holds it ("." for a bare name).
QString parentOf(const QString &path);

// The file a path names once symbolic links are followed (the last
// component may be missing); the path itself when it is no link.
QString followedLocal(const QString &path);

// Makes the staging folder (mode 0700) in `folder`; its path, or the
// sentence that says why not. A folder that cannot be written, for a copy
// whose target is a file there that can, stages in the private temporary
// folder instead (the copy is then written into the file).
std::expected<QString, QString> makeLocalFolder(const QString &folder, const QString &writableTarget = {});
// Places every entry of the local staging folder: into `targetFolder`
// under its own name, then removes the staging folder. The sentence names
// every entry that could not be placed; the other entries are still placed.
// Large files replaced by rename stay open in `replaced`, when given. An
// existing file is replaced only where this login may write it, and
// written into only where its file system has room for what it grows by.
// A write into a file that fails half-way keeps the staged copy (its path
// is in the sentence) and with it the staging folder: `keptCopy` says so.
std::expected<void, QString> placeLocalEntries(const QString &staging, const QString &targetFolder,
                                               ReplacedFiles *replaced = nullptr, bool *keptCopy = nullptr);
std::expected<void, QString> placeLocal(const QString &staged, const QString &target,
                                        ReplacedFiles *replaced = nullptr, bool *keptCopy = nullptr);
// Removes a local staging folder with the markers of its placing.
void removeLocal(const QString &path);

// A local placing that its program did not live to end (killed, crashed,
// logged out): its markers beside the staging folder say what it placed
// where and which file it was writing into. Such a folder is never a
// leftover: it holds what was not placed, and the whole copy of the file
// that is now damaged. Finishing places it again from the staging folder
// (a file half written is written whole) and then removes the folder.
struct UnfinishedPlacing {
    QString staging;
    bool merge = false; // a folder's entries into `target`, else `staged` onto `target`
    QString staged;
    QString target;
    QString damaged;  // the file it was writing into, if any
    QString fullCopy; // that file's whole copy
    bool operator==(const UnfinishedPlacing &) const = default;
};
std::optional<UnfinishedPlacing> unfinishedLocalPlacing(const QString &staging);
// Which file is damaged and where its whole copy is, or which merge is
// unfinished and where the rest waits.
QString unfinishedSentence(const UnfinishedPlacing &unfinished);
// Blocks for as long as the writing takes: not on the GUI thread.
std::expected<void, QString> finishLocalPlacing(const UnfinishedPlacing &unfinished);

// Remote commands, each one word list for the remote shell run by sh.
//
// An upload prepares and places in one session, so that placing takes no
// run of its own. Staging folders left behind earlier (`leftovers`) are
// removed first. It then prepares: a line "qm-staging:D:<staging folder>"
// ending in NUL when `destination` is a folder (the copies go into it),
// "qm-staging:F:…" when it names the copy itself (after links); exit 3
// when the folder is missing, 4 when no staging folder can be made for it
// (after a line "qm-staging:U:<the folder>"). `names` are the copies' own
// names, for a folder destination. Then it waits for one line on standard
// input. A line places the staged copies and removes the staging folder,
// as remotePlaceCommand() does: the copy `copyName` onto `destination`
// itself when that names it, else every one of `names` into the folder;
// exit 1 when an entry could not be placed. The end of the input instead
// prints the probe of the staging folder's file system (TargetSpace) and
// removes the folder; the exit is rm's. While it waits, a line holding
// only arrivalQuestion is answered with how many bytes of the copies have
// arrived so far (arrivedFrom()), and the wait goes on; meanwhile a copy
// that is to replace a file the login may write is written to disk as it
// arrives (GNU `sync -d`, by a process of its own that ends with the
// session), so that the rename at the end has little left to write.
// Hangups and the like are ignored
// throughout: a session cut before its line still removes the folder, one
// cut after it still places. `roomForHeld`, when not 0, is what the copies
// take: a placing before this one held a replaced file, and with less room
// than that the prepare waits until such a hold has ended.
QString remoteUploadCommand(const QString &destination, const QString &stagingName, const QString &copyName,
                            const QStringList &names, const QStringList &leftovers = {}, qint64 roomForHeld = 0);
// The staging folder and its kind from the prepare step's standard output;
// for a folder that could not be written (exit remoteFolderUnwritable),
// that folder.
struct Prepared {
    bool folderDestination = false;
    QString staging;
    bool unwritable = false;
};
std::optional<Prepared> preparedFrom(const QByteArray &output);
// The line an upload's waiting session answers with the bytes arrived.
inline constexpr char arrivalQuestion[] = " ";
// The last such answer in the session's standard output, if any.
std::optional<qint64> arrivedFrom(const QByteArray &output);
// Places staged entries on their targets (pairs of staged path, target),
// then removes the staging folder; exit 1 when an entry could not be placed.
QString remotePlaceCommand(const QString &staging, const QList<std::pair<QString, QString>> &moves);
// Removes staging folders left behind, except one that a placing still
// uses or that holds the full copy of a damaged file; prints a record for
// each folder it removed (removedFrom()).
QString remoteCleanupCommand(const QStringList &stagings);
QStringList removedFrom(const QByteArray &output);

// What a placing said on its standard output: a sentence for every entry
// it could not place, and its end (the exit it makes) once it got there.
// Both scripts above end by printing the end and waiting for a line that
// says it was read; without that line the result stays in the staging
// folder, for remoteOutcomeCommand().
struct PlacingReport {
    QStringList failures;
    std::optional<int> status;
    // A write into a file failed half-way: the file is damaged, and the
    // staged full copy was kept (the sentence names it).
    bool damaged = false;
    // It left a replaced file held (for ReplacedFiles::heldSeconds).
    bool held = false;
};
PlacingReport placingReportFrom(const QByteArray &output);
// A placing's failure sentences as lines, the first ten of them named.
QString failureText(const QStringList &failures);
// For a placing whose session was cut after it was told to place: waits
// while the placing still runs (ten minutes at most; then it is
// `unfinished` and the folder stays), then prints what it had said and
// removes the staging folder (keeping a damaged file's full copy).
QString remoteOutcomeCommand(const QString &staging);
enum class RemoteOutcome {
    reported,   // the report is the placing's
    unfinished, // the folder is there without a result: the placing was stopped
    gone,       // no folder: the placing never began (or its result was lost)
    unknown,    // no answer
};
std::pair<RemoteOutcome, PlacingReport> remoteOutcomeFrom(const QByteArray &output);

// The sentence for an entry that could not be placed because of `error`
// (errno): "无法放到 …（…）。" with the usual words for a permission, a
// read-only file system, an immutable file and a full disk.
QString placeFailure(const QString &target, int error, bool remote);
// "无法在 <folder> 中写入（…）。" for a folder in which no staging folder
// could be made, with the usual words for what the system said (`said`,
// in the C locale; its own words when unknown, none when empty).
QString unwritableFolder(const QString &folder, const QString &said, bool remote);
// errno for the system's words in the C locale, 0 when unknown.
int errorOfText(const QString &text);

inline constexpr int remoteFolderMissing = 3;
inline constexpr int remoteFolderUnwritable = 4;

} // namespace TransferStaging
