// Where the user settings live: the names set at start-up, and a settings
// file of an earlier version (under "Unknown Organization") moved there so
// that its certificate pins survive, by the function and by the real
// program's start-up.

#include "Files.h"
#include "RDPCertificatePins.h"
#include "SettingsNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;
using TestSupport::readFile;

namespace {

const QString pinKey = RDPCertificatePins::key(u"127.0.0.1"_s, 3389);

QString configFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
QString oldFile() { return configFolder() + u"/Unknown Organization/Quellmark.conf"_s; }
QString newFile() { return configFolder() + u"/Quellmark/Quellmark.conf"_s; }

// A settings file holding one pin, as the program writes it.
void writePin(const QString &path, const QString &fingerprint)
{
    QSettings file(path, QSettings::NativeFormat);
    RDPCertificatePins::write(file, pinKey, fingerprint);
    file.sync();
    QCOMPARE(file.status(), QSettings::NoError);
}

void removeBoth()
{
    QDir(QFileInfo(oldFile()).path()).removeRecursively();
    QDir(QFileInfo(newFile()).path()).removeRecursively();
}


} // namespace

class SettingsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void install_data();
    void install();
    void programMovesOldSettings();
};

void SettingsTests::install_data()
{
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<bool>("hasNew");
    QTest::addColumn<QString>("pin");
    QTest::newRow("only the old file: moved") << true << false << u"AA:BB"_s;
    QTest::newRow("both: the new one stays") << true << true << u"CC:DD"_s;
    QTest::newRow("only the new file") << false << true << u"CC:DD"_s;
    QTest::newRow("none") << false << false << QString();
}

void SettingsTests::install()
{
    QFETCH(bool, hasOld);
    QFETCH(bool, hasNew);
    QFETCH(QString, pin);
    removeBoth();
    if (hasOld)
        writePin(oldFile(), u"AA:BB"_s);
    if (hasNew)
        writePin(newFile(), u"CC:DD"_s);
    const QByteArray oldBytes = readFile(oldFile());

    QVERIFY(SettingsNames::install());
    QSettings settings;
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(settings.fileName(), newFile());
    QCOMPARE(RDPCertificatePins::read(settings, pinKey).value_or(QString()), pin);
    QCOMPARE(QFile::exists(oldFile()), hasOld && hasNew);
    if (hasOld && hasNew)
        QCOMPARE(readFile(oldFile()), oldBytes);
    if (hasOld && !hasNew)
        QVERIFY(!QDir(QFileInfo(oldFile()).path()).exists()); // the emptied folder goes too
}

// The program moves the file as it starts, before anything reads settings.
void SettingsTests::programMovesOldSettings()
{
    removeBoth();
    writePin(oldFile(), u"AA:BB"_s);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, configFolder());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TestSupport::binaryDir() + u"/bin/Quellmark"_s, {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(newFile()), 20000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QVERIFY(!QFile::exists(oldFile()));
    QSettings moved(newFile(), QSettings::NativeFormat);
    QCOMPARE(RDPCertificatePins::read(moved, pinKey), std::optional<QString>(u"AA:BB"_s));
}

QTEST_GUILESS_MAIN(SettingsTests)
#include "SettingsTests.moc"
