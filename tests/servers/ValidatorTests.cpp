// The one check of host, user and jump fields before they reach a command line.

#include "ProfileValidator.h"
#include "TestRegistry.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class ValidatorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fields_data();
    void fields();
    void wholeProfile_data();
    void wholeProfile();
};

void ValidatorTests::fields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    const auto row = [](const char *name, const char *kind, const QString &value, bool ok) {
        QTest::newRow(name) << QString::fromLatin1(kind) << value << ok;
    };
    row("host name", "host", u"db-1.example_org"_s, true);
    row("host IPv4", "host", u"10.0.0.7"_s, true);
    row("host IPv6", "host", u"fe80::1"_s, true);
    row("host IPv6 zone", "host", u"fe80::1%eth0"_s, true);
    row("host percent without colon", "host", u"host%25"_s, false);
    row("host empty", "host", QString(), false);
    row("host option", "host", u"-oProxyCommand=touch"_s, false);
    row("host space", "host", u"a b"_s, false);
    row("host trailing space", "host", u"host "_s, false);
    row("host semicolon", "host", u"a;reboot"_s, false);
    row("host comma list", "host", u"a,b"_s, false);
    row("host user part", "host", u"root@a"_s, false);
    row("host newline", "host", u"a\nb"_s, false);
    row("host bracketed", "host", u"[::1]"_s, false);
    row("host unicode letters", "host", u"服务器.example"_s, true);

    row("user plain", "user", u"root"_s, true);
    row("user e-mail", "user", u"ops@corp.example"_s, true);
    row("user domain", "user", u"CORP\\ops"_s, true);
    row("user empty", "user", QString(), false);
    row("user option", "user", u"-oProxyCommand"_s, false);
    row("user inner dash", "user", u"a-b"_s, true);
    for (QChar c : u"'\"`$;&|<>(){}*?!#%:, \t"_s)
        row(qPrintable(u"user with "_s + c), "user", u"a"_s + c + u"b"_s, false);
    row("user control", "user", u"a\u0007b"_s, false);
    row("user line separator", "user", u"a\u2028b"_s, false);

    row("jump host", "jumpHost", u"bastion.example"_s, true);
    row("jump host IPv6", "jumpHost", u"2001:db8::2"_s, true);
    row("jump host zone", "jumpHost", u"fe80::1%eth0"_s, false);
    row("jump host token", "jumpHost", u"%h"_s, false);
    row("jump host empty", "jumpHost", QString(), false);
    row("jump host option", "jumpHost", u"-x"_s, false);

    row("jump user empty", "jumpUser", QString(), true);
    row("jump user plain", "jumpUser", u"ops_1.a-b"_s, true);
    row("jump user at", "jumpUser", u"a@b"_s, false);
    row("jump user percent", "jumpUser", u"%r"_s, false);
    row("jump user option", "jumpUser", u"-l"_s, false);
    row("jump user space", "jumpUser", u"a b"_s, false);
}

void ValidatorTests::fields()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    std::optional<QString> problem;
    if (kind == u"host")
        problem = ProfileValidator::host(value);
    else if (kind == u"user")
        problem = ProfileValidator::sshUsername(value);
    else if (kind == u"jumpHost")
        problem = ProfileValidator::jumpHost(value);
    else
        problem = ProfileValidator::jumpUsername(value);
    QCOMPARE(!problem.has_value(), accepted);
    if (problem)
        QVERIFY(!problem->isEmpty());
}

void ValidatorTests::wholeProfile_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("jumpOn");
    QTest::addColumn<QString>("jumpHost");
    QTest::addColumn<QString>("jumpUser");
    QTest::addColumn<bool>("accepted");
    const int ssh = int(ConnectionProtocol::ssh), telnet = int(ConnectionProtocol::telnet),
              rdp = int(ConnectionProtocol::rdp);
    QTest::newRow("ssh fine") << ssh << u"h"_s << u"u"_s << false << QString() << QString() << true;
    QTest::newRow("ssh bad host") << ssh << u"-h"_s << u"u"_s << false << QString() << QString() << false;
    QTest::newRow("ssh bad user") << ssh << u"h"_s << u"u;x"_s << false << QString() << QString() << false;
    QTest::newRow("jump off ignores jump fields") << ssh << u"h"_s << u"u"_s << false << u"%x"_s << u"$y"_s << true;
    QTest::newRow("jump on checks host") << ssh << u"h"_s << u"u"_s << true << u"%x"_s << QString() << false;
    QTest::newRow("jump on empty host") << ssh << u"h"_s << u"u"_s << true << QString() << QString() << false;
    QTest::newRow("jump on checks user") << ssh << u"h"_s << u"u"_s << true << u"j"_s << u"a b"_s << false;
    QTest::newRow("jump on fine") << ssh << u"h"_s << u"u"_s << true << u"j"_s << u"ju"_s << true;
    QTest::newRow("telnet user unchecked") << telnet << u"h"_s << u"a b;c"_s << false << QString() << QString() << true;
    QTest::newRow("telnet host checked") << telnet << u"h;x"_s << u"u"_s << false << QString() << QString() << false;
    QTest::newRow("telnet jump unchecked") << telnet << u"h"_s << u"u"_s << true << u"%x"_s << QString() << true;
    QTest::newRow("rdp unchecked") << rdp << u"h x"_s << u"a b"_s << true << u"%"_s << QString() << true;
}

void ValidatorTests::wholeProfile()
{
    QFETCH(int, protocol);
    ServerProfile p;
    p.connectionProtocol = ConnectionProtocol(protocol);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(bool, jumpOn);
    QFETCH(QString, jumpHost);
    QFETCH(QString, jumpUser);
    QFETCH(bool, accepted);
    p.host = host;
    p.username = user;
    p.jumpHostEnabled = jumpOn;
    p.jumpHost = jumpHost;
    p.jumpUsername = jumpUser;
    QCOMPARE(!ProfileValidator::commandLineProblem(p).has_value(), accepted);
}

QM_REGISTER_TEST(ValidatorTests);
#include "ValidatorTests.moc"
