#pragma once
// Large files that a placing replaced by rename, kept open for a moment.
// The last close of a replaced file frees its blocks and its cached pages,
// which for a file of some hundred megabytes takes longer than the rename
// itself; held here, that work comes after the placing was reported, on a
// thread of the caller's choice. Small files and files that cannot be read
// are not held: their old copy goes with the rename, as before.
//
//     ReplacedFiles replaced;
//     const int old = replaced.openIfLarge(target, size);
//     if (::rename(staged, target) == 0) replaced.keep(old); else ::close(old);
//     ...                 // report the placing
//     replaced.release(); // or let the object go

#include <QByteArray>
#include <QList>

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
    qsizetype count() const { return m_descriptors.size(); }

private:
    QList<int> m_descriptors;
};
