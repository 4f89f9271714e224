#pragma once
// sshd Banners that come before ssh's own password prompt on the same pty:
// one whose last line reads exactly like the prompt, which must get nothing
// while the pty still echoes (so the password never shows), and one without
// a final line feed, after which ssh returns to the start of the line with a
// bare carriage return for its prompt, which is answered.

#include "Files.h"
#include "FixtureHostKey.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace TestSupport {

inline void promptBannerRows()
{
    QTest::addColumn<QByteArray>("banner");
    QTest::newRow("ends like the prompt") << QByteArray("Welcome\nqmtest@127.0.0.1's password: ");
    QTest::newRow("bare carriage return") << QByteArray("Authorized use only\r");
}

// A private sshd that shows the current row's banner (promptBannerRows)
// before its prompt, its host key trusted; the banner's file is kept in a
// folder of its own, readable to sshd.
class BannerSshd
{
public:
    bool start()
    {
        QFETCH(QByteArray, banner);
        const QString folder = m_folder.path();
        const QString file = folder + QStringLiteral("/banner");
        return m_folder.isValid() && writeFile(file, banner)
            && QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ReadOther)
            && m_own.start(QStringLiteral("Banner ") + file + u'\n') && trustHostKey(m_own.info());
    }
    Sshd info() const { return m_own.info(); }

private:
    QTemporaryDir m_folder;
    OwnSshd m_own;
};

} // namespace TestSupport
