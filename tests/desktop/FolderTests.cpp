// The shared transfer folder under a temporary base: what it makes, what it
// accepts and sets, what it refuses and leaves alone, and that what it
// gives back passes the helper's own check.

#include "RDPSharedFolder.h"
#include "ServerProfile.h"
#include "SharedFolder.h"
#include "TestSupport.h"

#include <QtTest>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool setMode(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

} // namespace

class FolderTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_base;
    const QUuid m_id = QUuid::createUuid();
    QString level(int n) const
    {
        const QString names[] = {u"TovikSSH"_s, u"RDPSharedFolders"_s, uuidText(m_id)};
        QString path = QFileInfo(m_base.path()).canonicalFilePath();
        for (int i = 0; i < n; ++i)
            path += u'/' + names[i];
        return path;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_base.isValid()); }
    void cleanup()
    {
        setMode(level(1), 0700);
        setMode(level(2), 0700);
        QDir(level(1)).removeRecursively();
        QFile::remove(level(1));
    }

    void firstUseMakesAllThreeLevels()
    {
        const auto made = RDPSharedFolder::prepare(m_id, m_base.path());
        QVERIFY(made);
        QCOMPARE(*made, level(3));
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(modeOf(level(n)), mode_t(0700));
        const auto again = RDPSharedFolder::prepare(m_id, m_base.path());
        QCOMPARE(again, made);
        QVERIFY(qmrdp::share_path_valid(QFile::encodeName(*made).constData()));
    }

    void modes_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("after");
        QTest::newRow("top 0755 kept") << 1 << 0755 << true << 0755;
        QTest::newRow("top 0775 refused") << 1 << 0775 << false << 0775;
        QTest::newRow("second 0755 set to 0700") << 2 << 0755 << true << 0700;
        QTest::newRow("second 0775 refused") << 2 << 0775 << false << 0775;
        QTest::newRow("third 0755 set to 0700") << 3 << 0755 << true << 0700;
        QTest::newRow("third 0777 refused") << 3 << 0777 << false << 0777;
    }
    void modes()
    {
        QFETCH(int, level);
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        QFETCH(int, after);
        QVERIFY(RDPSharedFolder::prepare(m_id, m_base.path()));
        QVERIFY(setMode(this->level(level), mode_t(mode)));
        const auto result = RDPSharedFolder::prepare(m_id, m_base.path());
        QCOMPARE(bool(result), accepted);
        if (!accepted)
            QCOMPARE(result.error().code, EACCES);
        QCOMPARE(modeOf(this->level(level)), mode_t(after));
    }

    void notFolders_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("link");
        for (int n = 1; n <= 3; ++n) {
            QTest::addRow("link at level %d", n) << n << true;
            QTest::addRow("file at level %d", n) << n << false;
        }
    }
    void notFolders()
    {
        QFETCH(int, level);
        QFETCH(bool, link);
        if (level > 1)
            QVERIFY(QDir().mkpath(this->level(level - 1)));
        const QString place = this->level(level);
        if (link) {
            // Even a link to a good private folder is refused.
            const QString good = m_base.path() + u"/good"_s;
            QVERIFY(QDir().mkpath(good));
            QVERIFY(setMode(good, 0700));
            QVERIFY(QFile::link(good, place));
        } else {
            QFile file(place);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto result = RDPSharedFolder::prepare(m_id, m_base.path());
        QVERIFY(!result);
        QVERIFY(result.error().code == ELOOP || result.error().code == ENOTDIR);
        QVERIFY(!result.error().description().isEmpty());
        QVERIFY(QFileInfo(place).isSymLink() == link);
        QFile::remove(place);
        QDir(m_base.path() + u"/good"_s).removeRecursively();
    }

    void anotherOwner()
    {
        const passwd *other = ::getpwnam(qPrintable(qEnvironmentVariable("QM_TEST_USER", u"qmtest"_s)));
        if (::geteuid() != 0 || !other)
            QSKIP("giving a folder to another user needs root and the test account");
        QVERIFY(RDPSharedFolder::prepare(m_id, m_base.path()));
        QVERIFY(::chown(QFile::encodeName(level(3)).constData(), other->pw_uid, other->pw_gid) == 0);
        const auto result = RDPSharedFolder::prepare(m_id, m_base.path());
        QVERIFY(!result);
        QCOMPARE(result.error().code, EACCES);
        QCOMPARE(modeOf(level(3)), mode_t(0700));
        QVERIFY(::chown(QFile::encodeName(level(3)).constData(), ::geteuid(), ::getegid()) == 0);
    }

    void baseThroughLinkIsResolved()
    {
        QTemporaryDir elsewhere;
        const QString linked = elsewhere.path() + u"/support"_s;
        QVERIFY(QFile::link(m_base.path(), linked));
        const auto made = RDPSharedFolder::prepare(m_id, linked);
        QVERIFY(made);
        QCOMPARE(*made, level(3));
        QVERIFY(!made->contains(elsewhere.path()));
        QVERIFY(qmrdp::share_path_valid(QFile::encodeName(*made).constData()));
    }

    void defaultBaseIsTheDataFolder()
    {
        const auto made = RDPSharedFolder::prepare(m_id);
        QVERIFY(made);
        const QString data = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .canonicalFilePath();
        QCOMPARE(*made, data + u"/TovikSSH/RDPSharedFolders/"_s + uuidText(m_id));
        QVERIFY(qmrdp::share_path_valid(QFile::encodeName(*made).constData()));
    }
};

QTEST_GUILESS_MAIN(FolderTests)
#include "FolderTests.moc"
