#pragma once
// ssh reads ~/.ssh of the account's home from the password database, not
// $HOME. A test of the user's own ssh configuration gives its process a
// home of its own: a private mount namespace with an empty tmpfs over the
// account's home, seen by this process and the clients and servers it
// starts, by nobody else. Call it first in main, while the process still
// has one thread.

#include "Files.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QtTest>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

// The home's path, or nothing where the process may not make one (not
// root, or no mount namespaces).
inline std::optional<QString> privateAccountHome()
{
    const passwd *account = getpwuid(getuid());
    if (!account || !account->pw_dir)
        return std::nullopt;
    const QByteArray home(account->pw_dir);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("qm-test-home", home.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0
        || mkdir((home + "/.ssh").constData(), 0700) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(home);
}

// The user's ssh configuration in that home.
inline bool writeSshConfig(const QString &home, const QString &text)
{
    return writeText(home + QStringLiteral("/.ssh/config"), text);
}

} // namespace TestSupport

// For a test class whose constructor takes the private home: main makes
// the home before the application (and any thread) exists.
#define QM_PRIVATE_HOME_TEST_MAIN(TestClass)                                                      \
    int main(int argc, char **argv)                                                               \
    {                                                                                             \
        std::optional<QString> home = TestSupport::privateAccountHome();                          \
        QCoreApplication app(argc, argv);                                                         \
        TestClass tests(std::move(home));                                                         \
        return QTest::qExec(&tests, argc, argv);                                                  \
    }

// Fails under scripts/test, skips by hand, where there is no private home.
#define QM_REQUIRE_PRIVATE_HOME(home)                                                             \
    QM_REQUIRE_PEER((home).has_value(), "no private home for ssh here (needs root and mount namespaces)")
