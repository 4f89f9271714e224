#pragma once
// sshd Banners that come before ssh's own password prompt on the same pty:
// one whose last line reads exactly like the prompt, which must get nothing
// while the pty still echoes (so the password never shows), and one without
// a final line feed, after which ssh returns to the start of the line with a
// bare carriage return for its prompt, which is answered.

#include "Files.h"
#include "TestSupport.h"

#include <QtTest>

namespace TestSupport {

inline void promptBannerRows()
{
    QTest::addColumn<QByteArray>("banner");
    QTest::newRow("ends like the prompt") << QByteArray("Welcome\nqmtest@127.0.0.1's password: ");
    QTest::newRow("bare carriage return") << QByteArray("Authorized use only\r");
}

// Starts own with banner, written into folder (made readable to sshd).
inline bool startWithBanner(OwnSshd &own, const QString &folder, const QByteArray &banner)
{
    const QString file = folder + QStringLiteral("/banner");
    if (!writeFile(file, banner)
        || !QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ReadOther))
        return false;
    return own.start(QStringLiteral("Banner ") + file + u'\n');
}

} // namespace TestSupport
