// The runner against the real loopback sshd: the password prompt of a host
// that the user's ssh configuration renames (HostName, HostKeyAlias) is
// still the target's, and data a remote command prints arrives untouched on
// its own pipe. The configuration is the test's own file, given with -F to
// the run and, through the run's options, to "ssh -G".

#include "BackgroundClient.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class PeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void renamedTargetIsAnswered_data();
    void renamedTargetIsAnswered();

private:
    TestSupport::Sshd m_sshd;
    QTemporaryDir m_dir;
};

namespace {

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
}

} // namespace

void PeerTests::initTestCase()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (run the tests with scripts/test)");
    m_sshd = *sshd;
    QVERIFY(m_dir.isValid());
    const QStringList key = m_sshd.hostKeyPublic.split(u' ');
    QVERIFY(key.size() >= 2);
    const QString entry = key[0] + u' ' + key[1] + u'\n';
    QVERIFY(writeText(m_dir.filePath(u"known_hosts"_s),
                      u"[127.0.0.1]:%1 "_s.arg(m_sshd.port) + entry + u"qmalias "_s + entry));
    QVERIFY(writeText(m_dir.filePath(u"config"_s),
                      u"Host qm-named\n  HostName 127.0.0.1\n"
                      "Host qm-aliased\n  HostName 127.0.0.1\n  HostKeyAlias qmalias\n"_s));
}

void PeerTests::renamedTargetIsAnswered_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("HostName") << u"qm-named"_s;       // prompt: qmtest@127.0.0.1's password:
    QTest::newRow("HostKeyAlias") << u"qm-aliased"_s; // prompt: qmtest@qmalias's password:
}

void PeerTests::renamedTargetIsAnswered()
{
    QFETCH(QString, host);
    ServerProfile profile;
    profile.host = host;
    profile.port = m_sshd.port;
    profile.username = m_sshd.user;

    BackgroundClient client;
    client.setPasswordAnswer(profile, m_sshd.password);
    client.setSeparateStandardOutput(true);
    QByteArray data;
    QString text;
    connect(&client, &BackgroundClient::standardOutputReceived, &client, [&data](const QByteArray &b) { data += b; });
    connect(&client, &BackgroundClient::textReceived, &client, [&text](const QString &t) { text += t; });
    QSignalSpy finished(&client, &BackgroundClient::finished);
    const QStringList options{u"-F"_s, m_dir.filePath(u"config"_s), u"-p"_s, QString::number(m_sshd.port),
                              u"-o"_s, u"UserKnownHostsFile="_s + m_dir.filePath(u"known_hosts"_s),
                              u"-o"_s, u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s,
                              u"-o"_s, u"PubkeyAuthentication=no"_s, u"-o"_s, u"ConnectTimeout=12"_s,
                              u"--"_s, m_sshd.user + u'@' + host};
    QVERIFY(client.startRemoteCommand(options, u"printf 'ok\\033[31m\\r\\n\\377'"_s));
    QVERIFY2(finished.wait(40000), qPrintable(text));
    QVERIFY2(client.passwordSent(), qPrintable(text));
    QCOMPARE(finished.first().first().toInt(), 0);
    QCOMPARE(data, QByteArray("ok\x1b[31m\r\n\xff"));
}

QTEST_GUILESS_MAIN(PeerTests)
#include "PeerTests.moc"
