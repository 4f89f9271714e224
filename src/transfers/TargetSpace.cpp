#include "TargetSpace.h"

#include "ShellQuote.h"

#include <QList>
#include <QFile>
#include <limits>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace TargetSpace {

namespace {

bool full(qint64 totalBlocks, qint64 availableBytes, qint64 totalInodes, qint64 freeInodes)
{
    if (totalBlocks > 0 && availableBytes >= 0 && availableBytes < fullBelowBytes)
        return true;
    return totalInodes > 0 && freeInodes == 0;
}

} // namespace

QString remoteProbeCommand(const QString &folder) { return remoteProbeCommandOfWord(ShellQuote::singleQuoted(folder)); }

QString remoteProbeCommandOfWord(const QString &word)
{
    // -P keeps each file system on one line; the numbers are the 2nd and
    // 4th fields whatever the device is called.
    return u"{ df -Pk -- "_s + word + u" | awk 'NR==2 {print \"quellmark-space\", $2, $4}'; df -Pi -- "_s + word
        + u" | awk 'NR==2 {print \"quellmark-inodes\", $2, $4}'; } 2>/dev/null"_s;
}

bool remoteReportsFull(const QByteArray &output)
{
    qint64 totalBlocks = -1, availableBytes = -1, totalInodes = -1, freeInodes = -1;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 3)
            continue;
        bool totalOK = false, restOK = false;
        const qint64 total = words[1].toLongLong(&totalOK);
        const qint64 rest = words[2].toLongLong(&restOK);
        if (!totalOK || !restOK || total < 0 || rest < 0)
            continue;
        if (words[0] == "quellmark-space") {
            totalBlocks = total;
            availableBytes = rest > std::numeric_limits<qint64>::max() / 1024 ? rest : rest * 1024;
        } else if (words[0] == "quellmark-inodes") {
            totalInodes = total;
            freeInodes = rest;
        }
    }
    return full(totalBlocks, availableBytes, totalInodes, freeInodes);
}

bool localIsFull(const QString &folder)
{
    struct statvfs info{};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    const auto available = qint64(info.f_bavail) * qint64(info.f_frsize);
    return full(qint64(info.f_blocks), available, qint64(info.f_files), qint64(info.f_favail));
}

} // namespace TargetSpace
