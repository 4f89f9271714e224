#pragma once
// Entries in the order they were added, held in blocks that never move
// once written: adding a portion to 100,000 entries costs the portion,
// where one growing list now and then copies everything it holds into a
// larger one (milliseconds of copying and fresh pages in a single turn).
//
// A plain list converts to it at no cost (as one block, shared), so the
// sorting code reads both through this one type; the first append to such
// a list copies it into blocks once.

#include "FileEntry.h"

#include <QList>

class FileEntryBlocks
{
public:
    static constexpr int blockBits = 10; // 1,024 entries a block

    FileEntryBlocks() = default;
    FileEntryBlocks(const QList<FileEntry> &entries); // one block, shared with the list

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const FileEntry &operator[](qsizetype i) const { return m_blocks[i >> m_shift][i & m_mask]; }

    void append(const QList<FileEntry> &entries);
    void clear();
    QList<FileEntry> toList() const;

private:
    QList<QList<FileEntry>> m_blocks;
    qsizetype m_size = 0;
    int m_shift = blockBits;
    qsizetype m_mask = (qsizetype(1) << blockBits) - 1;
};
