/*
 * Tells from /proc whether the far end of a process's TCP connections has closed. peerClosed
 * gathers the socket inodes from the process's open descriptors, then has peerClosedIn match them
 * against the IPv4 and IPv6 tables. Both passes add to one count of matched rows, which the final
 * answer depends on.
 */
#include "ClientSocketState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

using namespace Qt::StringLiterals;

namespace ClientSocketState {

namespace {

constexpr int closeWait = 0x08;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool peerClosedIn(const QByteArray &table, const QSet<quint64> &inodes, int &found)
{
    // Stays true when no row matches, so the result means something only together with found.
    bool allClosed = true;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (fields.size() < 10)
            continue;
        bool ok = false;
        const quint64 inode = fields[9].toULongLong(&ok);
        if (!ok || !inodes.contains(inode))
            continue;
        ++found;
        const int state = fields[3].toInt(&ok, 16);
        const QList<QByteArray> queues = fields[4].split(':');
        // The field is tx:rx in hexadecimal and only rx counts: 00000000:0000001A means 26 unread
        // bytes, so not drained.
        const bool drained = queues.size() == 2 && queues[1].toULongLong(nullptr, 16) == 0;
        if (!ok || state != closeWait || !drained)
            allClosed = false;
    }
    return allClosed;
}

bool peerClosed(qint64 pid)
{
    if (pid <= 0)
        return false;
    const QString proc = u"/proc/"_s + QString::number(pid);
    QSet<quint64> inodes;
    const QDir fds(proc + u"/fd"_s);
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QString name = QFileInfo(target).fileName();
        // The 8 skipped characters are "socket:[" and the ninth is the closing bracket:
        // "socket:[12345]" has 14 characters, and mid(8, 5) gives 12345.
        if (name.startsWith(u"socket:["_s) && name.endsWith(u']'))
            inodes.insert(name.mid(8, name.size() - 9).toULongLong());
    }
    if (inodes.isEmpty())
        return false;
    int found = 0;
    const bool v4 = peerClosedIn(readAll(proc + u"/net/tcp"_s), inodes, found);
    const bool v6 = peerClosedIn(readAll(proc + u"/net/tcp6"_s), inodes, found);
    // A process with only IPv4 connections matches nothing in tcp6, which then answers true; found
    // > 0 makes sure that at least one socket was seen.
    return found > 0 && v4 && v6;
}

} // namespace ClientSocketState
