#include "FileEntryBlocks.h"

namespace {

constexpr qsizetype blockSize = qsizetype(1) << FileEntryBlocks::blockBits;

} // namespace

FileEntryBlocks::FileEntryBlocks(const QList<FileEntry> &entries)
{
    if (entries.isEmpty())
        return;
    m_blocks = {entries};
    m_size = entries.size();
    m_shift = 62;
    m_mask = (qsizetype(1) << 62) - 1;
}

void FileEntryBlocks::append(const QList<FileEntry> &entries)
{
    if (entries.isEmpty())
        return;
    if (m_shift != blockBits) {
        // A shared plain list: into blocks once, then never again.
        const QList<FileEntry> whole = toList();
        clear();
        append(whole);
    }
    for (qsizetype from = 0; from < entries.size();) {
        if (m_blocks.isEmpty() || m_blocks.last().size() == blockSize) {
            m_blocks.emplaceBack();
            m_blocks.last().reserve(blockSize);
        }
        QList<FileEntry> &block = m_blocks.last();
        const qsizetype count = std::min(blockSize - block.size(), entries.size() - from);
        block.append(entries.cbegin() + from, entries.cbegin() + from + count);
        from += count;
        m_size += count;
    }
}

void FileEntryBlocks::clear()
{
    m_blocks.clear();
    m_size = 0;
    m_shift = blockBits;
    m_mask = blockSize - 1;
}

QList<FileEntry> FileEntryBlocks::toList() const
{
    if (m_blocks.size() == 1)
        return m_blocks.first();
    QList<FileEntry> all;
    all.reserve(m_size);
    for (const QList<FileEntry> &block : m_blocks)
        all.append(block);
    return all;
}
