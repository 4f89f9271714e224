#pragma once
// The command lines of this test's own child processes, from /proc: how a
// test sees that a run's client is still there or gone.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>
#include <unistd.h>

namespace ChildProcesses {

inline QStringList commandLines()
{
    QStringList lines;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": comm may hold blanks, so read after its ")".
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != self.toLatin1())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            lines.append(QString::fromUtf8(cmdline.readAll().replace('\0', ' ')));
    }
    return lines;
}

// Every process below pid (children, their children, ...).
inline QList<qint64> descendantsOf(qint64 pid)
{
    QHash<qint64, qint64> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 2)
            parents.insert(child, fields[1].toLongLong());
    }
    QList<qint64> found;
    QList<qint64> look{pid};
    while (!look.isEmpty()) {
        const qint64 parent = look.takeLast();
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (it.value() == parent) {
                found << it.key();
                look << it.key();
            }
        }
    }
    return found;
}

inline int countContaining(const QString &text)
{
    int n = 0;
    for (const QString &line : commandLines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace ChildProcesses
