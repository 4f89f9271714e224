#pragma once
// The command lines of this test's own child processes, from /proc: how a
// test sees that a run's client is still there or gone.

#include <QDir>
#include <QFile>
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

inline int countContaining(const QString &text)
{
    int n = 0;
    for (const QString &line : commandLines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace ChildProcesses
