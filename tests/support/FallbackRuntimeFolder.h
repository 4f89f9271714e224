#pragma once
// While it lives, Qt's runtime folder is its fallback: XDG_RUNTIME_DIR is
// unset and TMPDIR names a temporary folder of the test's own, in which
// Qt looks for "runtime-USER" (path()), for the test to make as it needs,
// another user's or open to all. The destructor puts both variables back.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

namespace TestSupport {

class FallbackRuntimeFolder {
public:
    FallbackRuntimeFolder() : m_oldTemporary(qgetenv("TMPDIR")), m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        const passwd *account = getpwuid(geteuid());
        if (!m_temporary.isValid() || !account)
            return;
        m_path = m_temporary.path() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(account->pw_name);
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    ~FallbackRuntimeFolder()
    {
        restore("TMPDIR", m_oldTemporary);
        restore("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    FallbackRuntimeFolder(const FallbackRuntimeFolder &) = delete;
    FallbackRuntimeFolder &operator=(const FallbackRuntimeFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The temporary folder itself, for other folders of the test.
    QString temporaryPath() const { return m_temporary.path(); }

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir m_temporary;
    QByteArray m_oldTemporary;
    QByteArray m_oldRuntime;
    QString m_path;
};

} // namespace TestSupport
