#pragma once
// A private runtime folder for one test: while it lives, this process'
// XDG_RUNTIME_DIR names it, so the control sockets and logs of shared ssh
// logins land where no other test's do; the destructor puts the variable
// back. processesNamingIt() finds the ssh processes that speak through a
// socket there (a master in the background names only its socket).

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

namespace TestSupport {

class OwnRuntimeFolder {
public:
    OwnRuntimeFolder() : m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        if (m_dir.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~OwnRuntimeFolder()
    {
        if (m_old.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_old);
    }
    OwnRuntimeFolder(const OwnRuntimeFolder &) = delete;
    OwnRuntimeFolder &operator=(const OwnRuntimeFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // What runs left there; the application's askpass socket, which lives
    // as long as the application, is not counted.
    QStringList entries() const
    {
        QStringList names =
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf([](const QString &name) { return name.startsWith(QStringLiteral("qm-askpass-")); });
        return names;
    }
    QList<pid_t> processesNamingIt() const
    {
        QList<pid_t> pids;
        const QByteArray needle = QFile::encodeName(m_dir.path()) + '/';
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
                pids << pid;
        }
        return pids;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace TestSupport
