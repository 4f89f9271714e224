// `cmake --install` into a scratch prefix: the desktop entry is valid and
// names the installed program and its icon, and the installed program
// starts, loads Qt's Chinese texts, and has its RDP helper and its askpass
// beside it.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The entry's [Desktop Entry] keys, read as the format has them.
QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]"_s;
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

QString mapsOf(qint64 pid)
{
    QFile maps(u"/proc/"_s + QString::number(pid) + u"/maps"_s);
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

} // namespace

class InstallTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void desktopEntryIsValidAndNamesWhatIsInstalled();
    void iconIsInTheHicolorTheme();
    void installedProgramStartsWithItsHelperAndTranslations();

private:
    QTemporaryDir m_prefix;
};

void InstallTests::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QM_CMAKE), {u"--install"_s, TestSupport::binaryDir(), u"--prefix"_s, m_prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void InstallTests::desktopEntryIsValidAndNamesWhatIsInstalled()
{
    const QString entry = m_prefix.filePath(u"share/applications/quellmark.desktop"_s);
    QVERIFY(QFileInfo::exists(entry));
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(u"/usr/bin/desktop-file-validate"_s, {entry});
    QVERIFY2(validate.waitForStarted(), "desktop-file-validate is missing (scripts/setup installs it)");
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());

    const QHash<QString, QString> keys = desktopEntry(entry);
    QCOMPARE(keys.value(u"Type"_s), u"Application"_s);
    QCOMPARE(keys.value(u"Name"_s), u"Quellmark"_s);
    QCOMPARE(keys.value(u"Categories"_s), u"Network;RemoteAccess;"_s);
    const QString comment = keys.value(u"Comment"_s);
    QVERIFY(std::any_of(comment.cbegin(), comment.cend(), [](QChar c) { return c.script() == QChar::Script_Han; }));
    // The program it starts is the one installed beside it, found on PATH.
    const QString program = keys.value(u"Exec"_s).section(u' ', 0, 0);
    QVERIFY(!program.contains(u'/'));
    QVERIFY(QFileInfo(m_prefix.filePath(u"bin/"_s + program)).isExecutable());
    QCOMPARE(keys.value(u"Icon"_s), u"quellmark"_s);
}

void InstallTests::iconIsInTheHicolorTheme()
{
    const QString icon = m_prefix.filePath(u"share/icons/hicolor/scalable/apps/quellmark.svg"_s);
    QVERIFY(QFileInfo::exists(icon));
    const QImage image(icon);
    QVERIFY2(!image.isNull(), "the icon does not load");
    QVERIFY(image.width() >= 48 && image.height() == image.width());
}

void InstallTests::installedProgramStartsWithItsHelperAndTranslations()
{
    const QString bin = m_prefix.filePath(u"bin"_s);
    // The program starts its helper from its own folder.
    QVERIFY(QFileInfo(bin + u"/QuellmarkRDP"_s).isExecutable());
    QProcess helper;
    helper.start(bin + u"/QuellmarkRDP"_s, {});
    QVERIFY(helper.waitForStarted());
    helper.closeWriteChannel(); // no connect line: it ends, having loaded all it links
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 1);
    // ssh's askpass is beside it too, and without the application's
    // socket it answers nothing.
    QProcess askpass;
    askpass.setProcessEnvironment(QProcessEnvironment());
    askpass.start(bin + u"/QuellmarkAskpass"_s, {u"qmtest@127.0.0.1's password: "_s});
    QVERIFY(askpass.waitForFinished(30000));
    QCOMPARE(askpass.exitStatus(), QProcess::NormalExit);
    QCOMPARE(askpass.exitCode(), 1);
    QVERIFY(askpass.readAllStandardOutput().isEmpty());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(bin + u"/Quellmark"_s, {});
    QVERIFY(program.waitForStarted());
    QCOMPARE(QFileInfo(u"/proc/"_s + QString::number(program.processId()) + u"/exe"_s).symLinkTarget(),
             QFileInfo(bin + u"/Quellmark"_s).canonicalFilePath());
    // Qt's own texts in Chinese: the translation is mapped once loaded.
    QVERIFY2(QTest::qWaitFor([&] { return mapsOf(program.processId()).contains(u"qtbase_zh_CN.qm"_s); }, 30000),
             "the installed program did not load qtbase_zh_CN.qm");
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

QTEST_MAIN(InstallTests)
#include "InstallTests.moc"
