// The one check of host, user and jump fields before they reach a command line.

#include "ProfileValidator.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Three tables, from narrow to wide: one field at a time, a whole profile as the command line
// needs it, and a whole profile as the form checks it. The validators answer with an empty
// optional when all is well and with a problem otherwise.
class ValidatorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fields_data();
    void fields();
    void wholeProfile_data();
    void wholeProfile();
    void formProblem_data();
    void formProblem();
};

// The kind column picks the validator in fields(). Some values come back under another kind with
// the opposite result, as the rules differ from field to field.
void ValidatorTests::fields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    // Takes the name and kind as plain C strings to keep the rows short. The order of the values
    // must match the columns above.
    const auto row = [](const char *name, const char *kind, const QString &value, bool ok) {
        QTest::newRow(name) << QString::fromLatin1(kind) << value << ok;
    };
    row("host name", "host", u"db-1.example_org"_s, true);
    row("host IPv4", "host", u"10.0.0.7"_s, true);
    row("host IPv6", "host", u"fe80::1"_s, true);
    // A percent sign is accepted only in an address with a colon, as the zone of an IPv6 address.
    // The next row has no colon and is refused.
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
    // Letters means Unicode letters, not just a to z.
    row("host unicode letters", "host", u"服务器.example"_s, true);

    row("user plain", "user", u"root"_s, true);
    // An @ is fine in a user name here, while the jump user below may not have one.
    row("user e-mail", "user", u"ops@corp.example"_s, true);
    row("user domain", "user", u"CORP\\ops"_s, true);
    row("user empty", "user", QString(), false);
    row("user option", "user", u"-oProxyCommand"_s, false);
    // A dash is refused only at the start, where it would look like an option.
    row("user inner dash", "user", u"a-b"_s, true);
    // Makes 22 rows, one for each character, placed between two letters as in "a;b". This shows
    // that the whole name is searched and not only its ends.
    for (QChar c : u"'\"`$;&|<>(){}*?!#%:, \t"_s)
        row(qPrintable(u"user with "_s + c), "user", u"a"_s + c + u"b"_s, false);
    row("user control", "user", u"a\u0007b"_s, false);
    // U+2028 lies outside ASCII, so a check for ASCII spaces and control characters alone would
    // let it through.
    row("user line separator", "user", u"a\u2028b"_s, false);

    row("jump host", "jumpHost", u"bastion.example"_s, true);
    row("jump host IPv6", "jumpHost", u"2001:db8::2"_s, true);
    // The host check accepts this same address. A jump host may not have a percent sign at all,
    // with or without a colon.
    row("jump host zone", "jumpHost", u"fe80::1%eth0"_s, false);
    row("jump host token", "jumpHost", u"%h"_s, false);
    row("jump host empty", "jumpHost", QString(), false);
    row("jump host option", "jumpHost", u"-x"_s, false);

    // The jump user is optional, unlike the host, the user and the jump host, which are refused
    // when empty.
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
    // Any kind not named below goes to the jump user check, so a misspelt kind in a row would test
    // the wrong rule without an error.
    std::optional<QString> problem;
    if (kind == u"host")
        problem = ProfileValidator::host(value);
    else if (kind == u"user")
        problem = ProfileValidator::sshUsername(value);
    else if (kind == u"jumpHost")
        problem = ProfileValidator::jumpHost(value);
    else
        problem = ProfileValidator::jumpUsername(value);
    // Only whether there is a problem is compared, not its wording. A refusal must still come with
    // some text to show.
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
    // The protocol travels through the table as an int and is cast back in wholeProfile().
    const int ssh = int(ConnectionProtocol::ssh), telnet = int(ConnectionProtocol::telnet),
              rdp = int(ConnectionProtocol::rdp);
    QTest::newRow("ssh fine") << ssh << u"h"_s << u"u"_s << false << QString() << QString() << true;
    QTest::newRow("ssh bad host") << ssh << u"-h"_s << u"u"_s << false << QString() << QString() << false;
    QTest::newRow("ssh bad user") << ssh << u"h"_s << u"u;x"_s << false << QString() << QString() << false;
    // Both jump fields are bad here, yet the profile passes, because they count only when the jump
    // host is switched on.
    QTest::newRow("jump off ignores jump fields") << ssh << u"h"_s << u"u"_s << false << u"%x"_s << u"$y"_s << true;
    QTest::newRow("jump on checks host") << ssh << u"h"_s << u"u"_s << true << u"%x"_s << QString() << false;
    QTest::newRow("jump on empty host") << ssh << u"h"_s << u"u"_s << true << QString() << QString() << false;
    QTest::newRow("jump on checks user") << ssh << u"h"_s << u"u"_s << true << u"j"_s << u"a b"_s << false;
    QTest::newRow("jump on fine") << ssh << u"h"_s << u"u"_s << true << u"j"_s << u"ju"_s << true;
    // Telnet has its host checked but neither its user nor its jump fields, as this row and the
    // next two show.
    QTest::newRow("telnet user unchecked") << telnet << u"h"_s << u"a b;c"_s << false << QString() << QString() << true;
    QTest::newRow("telnet host checked") << telnet << u"h;x"_s << u"u"_s << false << QString() << QString() << false;
    QTest::newRow("telnet jump unchecked") << telnet << u"h"_s << u"u"_s << true << u"%x"_s << QString() << true;
    // Every field is bad and the profile still passes: for RDP none of them is checked.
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

// Many rows break two fields at once to pin the order of the checks: name, host and user present
// first, then the port, and the character rules after that.
void ValidatorTests::formProblem_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("edits"); // "field=value" on a profile the form would save
    QTest::addColumn<QString>("message");   // empty: no problem
    QTest::addColumn<QString>("field");     // empty: no field takes the focus
    const int ssh = int(ConnectionProtocol::ssh), telnet = int(ConnectionProtocol::telnet),
              rdp = int(ConnectionProtocol::rdp);
    // The messages are written out in full, as formProblem() compares the exact text.
    const QString hostRule = u"主机地址只能包含字母、数字和 . - _ :（IPv6 区域可用 %），且不能以 - 开头。"_s;
    const QString portRule = u"端口必须在 1～65535 之间"_s;
    const QString tunnelRule = u"隧道端口必须在 1～65535 之间"_s;

    QTest::newRow("fine") << ssh << QStringList{} << QString() << QString();
    QTest::newRow("name of spaces and tabs") << ssh << QStringList{u"name= \t "_s} << u"请输入服务器名称"_s << u"name"_s;
    // Only spaces and tabs count as blank, so a name made of a line break passes.
    QTest::newRow("name of a line break is not blank") << ssh << QStringList{u"name=\n"_s} << QString() << QString();
    QTest::newRow("name before host") << ssh << QStringList{u"name="_s, u"host="_s} << u"请输入服务器名称"_s << u"name"_s;
    QTest::newRow("blank host") << ssh << QStringList{u"host= "_s} << u"请输入主机地址"_s << u"host"_s;
    // Both the user and the port are wrong. The user's message wins, and it takes the focus.
    QTest::newRow("blank user before the port") << ssh << QStringList{u"username="_s, u"port=0"_s}
                                                << u"请输入用户名"_s << u"username"_s;
    // A port problem names no field, so the last column is empty. Together with the next two rows
    // this pins the range: 0 and 65536 fail, 65535 passes.
    QTest::newRow("port 0") << ssh << QStringList{u"port=0"_s} << portRule << QString();
    QTest::newRow("port 65536") << rdp << QStringList{u"port=65536"_s} << portRule << QString();
    QTest::newRow("port 65535") << telnet << QStringList{u"port=65535"_s} << QString() << QString();
    QTest::newRow("port before the host rule") << ssh << QStringList{u"port=0"_s, u"host=a b"_s} << portRule << QString();
    QTest::newRow("jump host blank") << ssh << QStringList{u"jumpHostEnabled=1"_s, u"jumpHost= "_s}
                                     << u"请输入跳板机地址"_s << QString();
    QTest::newRow("jump port") << ssh << QStringList{u"jumpHostEnabled=1"_s, u"jumpHost=b"_s, u"jumpPort=0"_s}
                               << u"跳板机端口必须在 1～65535 之间"_s << QString();
    // The percent sign that the host rule allows for IPv6 zones is refused here, and the message
    // leaves it out too.
    QTest::newRow("jump host rule") << ssh << QStringList{u"jumpHostEnabled=1"_s, u"jumpHost=b%1"_s}
                                    << u"跳板机地址只能包含字母、数字和 . - _ :，且不能以 - 开头。"_s << QString();
    QTest::newRow("telnet ignores the jump host") << telnet << QStringList{u"jumpHostEnabled=1"_s, u"jumpHost="_s}
                                                  << QString() << QString();
    QTest::newRow("tunnel local port") << ssh << QStringList{u"tunnelEnabled=1"_s, u"tunnelLocalPort=0"_s}
                                       << tunnelRule << QString();
    // The port and the host are both wrong, and the port is reported first.
    QTest::newRow("tunnel port before its host")
        << ssh << QStringList{u"tunnelEnabled=1"_s, u"tunnelDestinationHost="_s, u"tunnelDestinationPort=0"_s}
        << tunnelRule << QString();
    QTest::newRow("tunnel destination host") << ssh << QStringList{u"tunnelEnabled=1"_s, u"tunnelDestinationHost= "_s}
                                             << u"请输入隧道目标主机"_s << QString();
    // In dynamic mode the tunnel has no fixed destination, so the empty host and port 0 are
    // ignored.
    QTest::newRow("socks has no destination")
        << ssh << QStringList{u"tunnelEnabled=1"_s, u"tunnelMode=dynamic"_s, u"tunnelDestinationHost="_s,
                               u"tunnelDestinationPort=0"_s}
        << QString() << QString();
    QTest::newRow("tunnel off is not checked") << ssh << QStringList{u"tunnelLocalPort=0"_s} << QString() << QString();
    QTest::newRow("host rule") << ssh << QStringList{u"host=a b"_s} << hostRule << u"host"_s;
    QTest::newRow("telnet host rule") << telnet << QStringList{u"host=a;b"_s} << hostRule << u"host"_s;
    QTest::newRow("user rule")
        << ssh << QStringList{u"username=-oProxyCommand"_s}
        << u"用户名不能以 - 开头，也不能包含空白、控制字符、引号、反引号或 $ ; & | < > ( ) { } * ? ! # % : , 这些字符。"_s
        << u"username"_s;
    QTest::newRow("telnet user unchecked") << telnet << QStringList{u"username=a b"_s} << QString() << QString();
    QTest::newRow("rdp host unchecked") << rdp << QStringList{u"host=a b"_s} << QString() << QString();
}

void ValidatorTests::formProblem()
{
    QFETCH(int, protocol);
    QFETCH(QStringList, edits);
    QFETCH(QString, message);
    QFETCH(QString, field);

    ServerProfile p;
    p.connectionProtocol = ConnectionProtocol(protocol);
    // Only the name and host are filled in. All else keeps the defaults of ServerProfile, which
    // must pass the checks themselves, or the "fine" row would fail.
    p.name = u"web"_s;
    p.host = u"10.0.0.1"_s;
    for (const QString &edit : std::as_const(edits)) {
        const QString key = edit.section(u'=', 0, 0);
        // Takes everything after the first equals sign, so a value may contain one itself, and
        // "name=" gives an empty text.
        const QString value = edit.section(u'=', 1);
        // The pointers lead into this row's p, so the table is built afresh and cannot be static
        // like the one at the end.
        const QHash<QString, QString *> texts{{u"name"_s, &p.name},
                                              {u"host"_s, &p.host},
                                              {u"username"_s, &p.username},
                                              {u"jumpHost"_s, &p.jumpHost},
                                              {u"tunnelDestinationHost"_s, &p.tunnelDestinationHost}};
        const QHash<QString, std::int64_t *> numbers{{u"port"_s, &p.port},
                                                     {u"jumpPort"_s, &p.jumpPort},
                                                     {u"tunnelLocalPort"_s, &p.tunnelLocalPort},
                                                     {u"tunnelDestinationPort"_s, &p.tunnelDestinationPort}};
        // For the two switches and the tunnel mode the value is not read: naming the key turns the
        // switch on or selects dynamic. An unknown key fails the row, as it would otherwise test
        // an unchanged profile.
        if (texts.contains(key))
            *texts[key] = value;
        else if (numbers.contains(key))
            *numbers[key] = value.toLongLong();
        else if (key == u"jumpHostEnabled"_s)
            p.jumpHostEnabled = true;
        else if (key == u"tunnelEnabled"_s)
            p.tunnelEnabled = true;
        else if (key == u"tunnelMode"_s)
            p.tunnelMode = TunnelMode::dynamic;
        else
            QFAIL(qPrintable(edit));
    }

    const auto problem = ProfileValidator::formProblem(p);
    QCOMPARE(problem.has_value(), !message.isEmpty());
    // Rows that expect no problem end here, before the optional is read.
    if (!problem)
        return;
    QCOMPARE(problem->message, message);
    static const QHash<QString, ProfileValidator::ProfileField> fields{
        {u"name"_s, ProfileValidator::ProfileField::name},
        {u"host"_s, ProfileValidator::ProfileField::host},
        {u"username"_s, ProfileValidator::ProfileField::username}};
    // An empty name stands for no field. A name missing from the table would give the enum's zero
    // value instead of an error, so rows must use these three.
    QCOMPARE(problem->field, field.isEmpty() ? std::nullopt : std::optional(fields.value(field)));
}

QTEST_MAIN(ValidatorTests)
#include "ValidatorTests.moc"
