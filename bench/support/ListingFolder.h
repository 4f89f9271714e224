#pragma once
// A remote folder of many entries like a real one (some folders, names
// with numbers) in a bench sshd's root, owned by its account, for the
// listing benchmarks.

#include "BenchSshd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The folder's path; empty (and said on stderr) when it could not be made.
inline QString makeListingFolder(BenchSshd &server, int entryCount)
{
    const passwd *account = server.account();
    const QString root = server.root();
    const QString folder = root + QStringLiteral("/remote");
    const auto fail = [] {
        std::fprintf(stderr, "could not prepare the folder\n");
        return QString();
    };
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(root).constData(), 0755) != 0
        || ::chown(QFile::encodeName(folder).constData(), account->pw_uid, account->pw_gid) != 0)
        return fail();
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < entryCount; ++i) {
        const QByteArray path =
            base + "/entry-" + QByteArray::number(i * 7919LL % entryCount) + (i % 10 ? ".log" : "");
        if (i % 10 == 0) {
            if (::mkdir(path.constData(), 0755) != 0)
                return fail();
        } else {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0)
                return fail();
            ::close(fd);
        }
    }
    return folder;
}
