#pragma once
// Large files that a placing replaced by rename, kept open for a moment.
// The last close of a replaced file frees its blocks and its cached pages,
// which for a file of some hundred megabytes takes longer than the rename
// itself; held here, that work comes after the placing was reported, on a
// thread of the caller's choice. Small files and files that cannot be read
// are not held: their old copy goes with the rename, as before.
//
// What every placing of this program holds is known process-wide: a copy
// or a write that needs the room lets all of them go first (letGoAllOn()),
// so a hold of ours never makes a disk look full.
//
//     ReplacedFiles replaced;
//     const int old = replaced.openIfLarge(target, size);
//     if (::rename(staged, target) == 0) replaced.keep(old); else ::close(old);
//     ...                 // report the placing
//     replaced.release(); // or let the object go

#include <QByteArray>
#include <QtGlobal>

class ReplacedFiles
{
public:
    // Files below this size are freed with their rename in no time to speak of.
    static constexpr qint64 heldFromBytes = 8LL * 1024 * 1024;
    // A folder that replaces many large files holds no more than this.
    static constexpr qsizetype heldLimit = 16;
    // How long the server's placing holds a replaced file after its rename.
    static constexpr int heldSeconds = 1;

    ReplacedFiles() = default;
    ReplacedFiles(const ReplacedFiles &) = delete;
    ReplacedFiles &operator=(const ReplacedFiles &) = delete;
    ~ReplacedFiles();

    // A read-only descriptor of the file about to be replaced, or -1 when
    // it is small, the limit is reached or it cannot be opened.
    int openIfLarge(const QByteArray &path, qint64 size) const;
    // Takes a descriptor from openIfLarge() (-1 is ignored).
    void keep(int descriptor);
    // Closes every held file; what is left of them is freed now.
    void release();
    // How many files this object still holds (letGoAllOn() may have closed
    // some of them).
    qsizetype count() const;

    // Closes every file that any ReplacedFiles holds on the file system of
    // `path`, and waits for such closes already under way elsewhere: their
    // room is free when it returns. Whether there was any. Blocks for as
    // long as the freeing takes: never on the GUI thread.
    static bool letGoAllOn(const QByteArray &path);
    // Whether a file on the file system of `path` is held or being closed.
    static bool anyHeldOn(const QByteArray &path);
};
