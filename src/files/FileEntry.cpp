#include "FileEntry.h"

#include "FileNameOrder.h"
#include "FileNameText.h"

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

size_t qHash(const FileEntry &entry, size_t seed)
{
    return qHashMulti(seed, entry.name, entry.path, entry.isDirectory, entry.size, entry.modificationDate,
                      entry.permissions, entry.ownerGroup, entry.hasEscapedName);
}

QString unusableNameMessage(const FileEntry &entry)
{
    if (FileNameText::isEscapeLookalike(entry.name))
        return u"“"_s + entry.name
             + u"”的名称里有像转义写法的“\\\\”或“\\x”加两位十六进制数字，为免和其他名称混淆，不能对它进行操作。"_s;
    return u"“"_s + entry.name + u"”的名称含有控制字符或无效编码，不能对它进行操作。"_s;
}

void sortInDefaultOrder(QList<FileEntry> &entries)
{
    std::vector<qsizetype> index(entries.size());
    std::iota(index.begin(), index.end(), 0);
    const QCollator collator = FileNameOrder::collator();
    std::vector<FileNameOrder::Key> keys;
    keys.reserve(entries.size());
    for (const FileEntry &e : entries)
        keys.push_back(FileNameOrder::key(collator, e.name));
    std::stable_sort(index.begin(), index.end(), [&](qsizetype a, qsizetype b) {
        if (entries[a].isDirectory != entries[b].isDirectory)
            return entries[a].isDirectory;
        return FileNameOrder::compareKeys(keys[a], keys[b]) < 0;
    });
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (qsizetype i : index)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}
