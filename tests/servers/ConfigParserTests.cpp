// Importing an OpenSSH client configuration: tables of small texts,
// including hostile values the validator must keep out.

#include "SSHConfigParser.h"

#include <QtTest>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString login() { return QString::fromLocal8Bit(getpwuid(geteuid())->pw_name); }

// A profile as one comparable line: name|host|port|user|key|jump(on)|jumpHost|jumpPort|jumpUser
QString summary(const ServerProfile &p)
{
    return QStringList{p.name, p.host, QString::number(p.port), p.username, p.identityFile,
                       p.jumpHostEnabled ? u"on"_s : u"off"_s, p.jumpHost, QString::number(p.jumpPort),
                       p.jumpUsername}
        .join(u'|');
}

} // namespace

class ConfigParserTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void importedProfileDefaults();
    void skippedHostsAndIncludesSayWhy();
    void importSummary_data();
    void importSummary();
};

void ConfigParserTests::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const QString me = login();
    const auto plain = [&](const QString &name) { return name + u'|' + name + u"|22|"_s + me + u"||off||22|"_s; };

    QTest::newRow("no Host line") << u"HostName a\nUser b\n"_s << QStringList{};
    QTest::newRow("keywords before the first Host") << u"User early\nHost a\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("Host only") << u"Host a"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("full block")
        << u"Host web\n  HostName 10.0.0.5\n  Port 2222\n  User deploy\n  IdentityFile ~/.ssh/web\n"_s
        << QStringList{u"web|10.0.0.5|2222|deploy|~/.ssh/web|off||22|"_s};
    QTest::newRow("keywords in any case, values kept")
        << u"HOST Web\nhostname DB.Example\nuSeR Ops\n"_s << QStringList{u"Web|DB.Example|22|Ops||off||22|"_s};
    QTest::newRow("first value wins")
        << u"Host a\nHostName one\nHostName two\nPort 1\nPort 2\n"_s << QStringList{u"a|one|1|"_s + me + u"||off||22|"_s};
    QTest::newRow("repeated Host starts a block") << u"Host a\nHost a\n"_s << QStringList{plain(u"a"_s), plain(u"a"_s)};
    QTest::newRow("wildcards skipped without leaking")
        << u"Host *\n User star\nHost a?\n User q\nHost *.corp\nHost b\n"_s << QStringList{plain(u"b"_s)};
    QTest::newRow("port of letters") << u"Host a\nPort ssh\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("port with many blanks") << u"Host a\nPort      2200\n"_s
                                           << QStringList{u"a|a|2200|"_s + me + u"||off||22|"_s};
    QTest::newRow("port with sign") << u"Host a\nPort +23\n"_s << QStringList{u"a|a|23|"_s + me + u"||off||22|"_s};
    QTest::newRow("port beyond 64 bits") << u"Host a\nPort 99999999999999999999\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("port 70000 kept") << u"Host a\nPort 70000\n"_s << QStringList{u"a|a|70000|"_s + me + u"||off||22|"_s};
    QTest::newRow("ProxyJump full") << u"Host a\nProxyJump ops@bastion:2200\n"_s
                                    << QStringList{u"a|a|22|"_s + me + u"||on|bastion|2200|ops"_s};
    QTest::newRow("ProxyJump bare host") << u"Host a\nProxyJump bastion\n"_s
                                         << QStringList{u"a|a|22|"_s + me + u"||on|bastion|22|"_s};
    QTest::newRow("ProxyJump bad port") << u"Host a\nProxyJump b:xx\n"_s
                                        << QStringList{u"a|a|22|"_s + me + u"||on|b|22|"_s};
    QTest::newRow("ProxyJump none") << u"Host a\nProxyJump NoNe\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("ProxyJump only @") << u"Host a\nProxyJump @@\nHost b\n"_s << QStringList{plain(u"b"_s)};
    QTest::newRow("ProxyJump only :") << u"Host a\nProxyJump u@:\nHost b\n"_s << QStringList{plain(u"b"_s)};
    QTest::newRow("comment line") << u"# Host hidden\nHost a\n#User x\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("comment after value") << u"Host a\nHostName real # old name\n"_s
                                         << QStringList{u"a|real|22|"_s + me + u"||off||22|"_s};
    // A Match line ends the Host block above it; nothing under it is read.
    QTest::newRow("Match ends the block above")
        << u"Host db-1.prod\n  HostName 10.0.0.5\nMatch host *.corp\n  User corpuser\n  Port 40101\n"_s
        << QStringList{u"db-1.prod|10.0.0.5|22|"_s + me + u"||off||22|"_s};
    QTest::newRow("Match before any Host") << u"Match all\n  User x\nHost a\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("Host after Match reads again")
        << u"Host a\nMatch user x\n  User m\nHost b\n  User u\n"_s
        << QStringList{plain(u"a"_s), u"b|b|22|u||off||22|"_s};
    // ProxyJump naming a Host of the file connects as that block says.
    QTest::newRow("ProxyJump to a Host below")
        << u"Host db\n  User dba\n  ProxyJump bastion\nHost bastion\n  HostName 127.0.0.1\n  Port 40101\n  User ops\n"_s
        << QStringList{u"db|db|22|dba||on|127.0.0.1|40101|ops"_s, u"bastion|127.0.0.1|40101|ops||off||22|"_s};
    QTest::newRow("ProxyJump's own user and port win, any case")
        << u"Host bastion\n  HostName 10.0.0.7\n  Port 40101\n  User ops\nHost db\n  ProxyJump root@Bastion:2200\n"_s
        << QStringList{u"bastion|10.0.0.7|40101|ops||off||22|"_s, u"db|db|22|"_s + me + u"||on|10.0.0.7|2200|root"_s};
    QTest::newRow("ProxyJump's blocks merged, first value wins")
        << u"Host db\n  ProxyJump bastion\nHost bastion\n  Port 40101\nHost bastion\n  HostName 10.0.0.7\n  Port 1\n"_s
        << QStringList{u"db|db|22|"_s + me + u"||on|10.0.0.7|40101|"_s, u"bastion|bastion|40101|"_s + me + u"||off||22|"_s,
                       u"bastion|10.0.0.7|1|"_s + me + u"||off||22|"_s};
    QTest::newRow("ProxyJump to one of a block's names")
        << u"Host db\n  ProxyJump b2\nHost b1 b2\n  HostName 10.0.0.7\n"_s
        << QStringList{u"db|db|22|"_s + me + u"||on|10.0.0.7|22|"_s, u"b1 b2|10.0.0.7|22|"_s + me + u"||off||22|"_s};
    QTest::newRow("ProxyJump ignores pattern blocks")
        << u"Host db\n  ProxyJump bastion\nHost bastion*\n  Port 40101\nHost bastion !x\n  Port 40102\n"_s
        << QStringList{u"db|db|22|"_s + me + u"||on|bastion|22|"_s};
    QTest::newRow("jump host whose ProxyJump is none")
        << u"Host db\n  ProxyJump bastion\nHost bastion\n  ProxyJump none\n  Port 40101\n"_s
        << QStringList{u"db|db|22|"_s + me + u"||on|bastion|40101|"_s, u"bastion|bastion|40101|"_s + me + u"||off||22|"_s};
    QTest::newRow("jump host with a jump host of its own")
        << u"Host db\n  ProxyJump bastion\nHost bastion\n  ProxyJump outer\n"_s
        << QStringList{u"bastion|bastion|22|"_s + me + u"||on|outer|22|"_s};
    QTest::newRow("jump host naming itself") << u"Host a\n  ProxyJump a\nHost b\n"_s << QStringList{plain(u"b"_s)};
    // Include is not followed; the hosts around it are read as usual.
    QTest::newRow("Include lines") << u"Include config.d/*\nHost a\n  Include more\n  User u\n"_s
                                   << QStringList{u"a|a|22|u||off||22|"_s};
    // "=" separates as in OpenSSH, with or without blanks, once.
    QTest::newRow("equals without blanks") << u"Host a\nUser=bob\n"_s << QStringList{u"a|a|22|bob||off||22|"_s};
    QTest::newRow("equals with blanks") << u"Host a\nHostName = b\n"_s << QStringList{u"a|b|22|"_s + me + u"||off||22|"_s};
    QTest::newRow("equals, blank after") << u"Host=a\nPort= 2200\n"_s << QStringList{u"a|a|2200|"_s + me + u"||off||22|"_s};
    QTest::newRow("equals, blank before, tab") << u"Host a\nPort\t=2200\n"_s
                                                << QStringList{u"a|a|2200|"_s + me + u"||off||22|"_s};
    QTest::newRow("second equals belongs to the value") << u"Host a\nIdentityFile==k\n"_s
                                                        << QStringList{u"a|a|22|"_s + me + u"|=k|off||22|"_s};
    QTest::newRow("keyword and equals alone") << u"Host a\nUser =\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("value without keyword") << u"Host a\n= b\n"_s << QStringList{plain(u"a"_s)};
    QTest::newRow("CR line ends") << u"Host a\rUser u\rHost b\r\n"_s
                                  << QStringList{u"a|a|22|u||off||22|"_s, plain(u"b"_s)};
    QTest::newRow("unicode line breaks") << u"Host a\u2028User u\u0085Host b"_s
                                         << QStringList{u"a|a|22|u||off||22|"_s, plain(u"b"_s)};
    QTest::newRow("tabs and wide spaces") << u"\tHost\t a \u3000\n"_s << QStringList{plain(u"a"_s)};

    // Hostile values: the block is left out, the others stay.
    const auto hostile = [&](const char *name, const QString &block) {
        QTest::newRow(name) << (u"Host ok\n"_s + block + u"\nHost ok2\n"_s) << QStringList{plain(u"ok"_s), plain(u"ok2"_s)};
    };
    hostile("host option", u"Host evil\nHostName -oProxyCommand=touch /tmp/x"_s);
    hostile("host token", u"Host evil\nHostName %h.example"_s);
    hostile("several names", u"Host a b"_s);
    hostile("negated name", u"Host !a"_s);
    hostile("host with semicolon", u"Host a;reboot"_s);
    hostile("user option", u"Host evil\nUser -oProxyCommand=x"_s);
    hostile("user with dollar", u"Host evil\nUser $(id)"_s);
    hostile("user with quote", u"Host evil\nUser a'b"_s);
    hostile("jump host token", u"Host evil\nProxyJump %r@%h"_s);
    hostile("jump host option", u"Host evil\nProxyJump -oProxyCommand=x"_s);
    hostile("jump user with space", u"Host evil\nProxyJump \"a b\"@h"_s);
    hostile("jump list", u"Host evil\nProxyJump u@a,v@b:22"_s);
    hostile("jump user with backtick", u"Host evil\nProxyJump `id`@h"_s);
    hostile("jump block's host option", u"Host evil\nProxyJump hop\nHost hop\nHostName -oProxyCommand=x"_s);
    hostile("jump block's user with dollar", u"Host evil\nProxyJump hop\nHost hop\nUser $(id)"_s);
}

void ConfigParserTests::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QStringList actual;
    for (const ServerProfile &p : SSHConfigParser::parse(text, u"SSH Config"_s))
        actual << summary(p);
    QCOMPARE(actual, expected);
}

void ConfigParserTests::importedProfileDefaults()
{
    const auto profiles = SSHConfigParser::parse(u"Host a\nHost b\n"_s, u"SSH Config"_s);
    QCOMPARE(profiles.size(), 2);
    QVERIFY(profiles[0].id != profiles[1].id);
    ServerProfile expected;
    expected.id = profiles[0].id;
    expected.name = u"a"_s;
    expected.host = u"a"_s;
    expected.username = login();
    expected.group = u"SSH Config"_s;
    QCOMPARE(profiles[0], expected);
}

void ConfigParserTests::skippedHostsAndIncludesSayWhy()
{
    const auto read = SSHConfigParser::read(u"Include ~/.ssh/conf.d/*.conf # local\nUser early\nHost *\nHost ok\n"
                                            "Host jump\n ProxyJump u@:\nHost evil\n HostName -oProxyCommand=x\n"
                                            "Host web?\nHost db\n ProxyJump ok2\nHost ok2\n ProxyJump ok\n"
                                            "  INCLUDE=other\n"_s,
                                            u"SSH Config"_s);
    QStringList names;
    for (const ServerProfile &p : read.profiles)
        names << p.name;
    QCOMPARE(names, (QStringList{u"ok"_s, u"ok2"_s}));
    const QList<SSHConfigParser::SkippedHost> expected{
        {u"*"_s, u"含通配符的 Host 不会导入。"_s},
        {u"jump"_s, u"ProxyJump 没有写明跳板机。"_s},
        {u"evil"_s, u"主机地址只能包含字母、数字和 . - _ :（IPv6 区域可用 %），且不能以 - 开头。"_s},
        {u"web?"_s, u"含通配符的 Host 不会导入。"_s},
        {u"db"_s, u"跳板机 ok2 本身还要经过 ProxyJump，只能导入一级跳板机。"_s},
    };
    QCOMPARE(read.skipped, expected);
    QCOMPARE(read.includes, (QStringList{u"Include ~/.ssh/conf.d/*.conf"_s, u"INCLUDE=other"_s}));
}

void ConfigParserTests::importSummary_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("includes");
    QTest::addColumn<QString>("expected");
    const QString nothing = u"没有发现可导入的新服务器。通配符 Host 会被跳过。"_s;
    const QString includeHeading = u"\n\n没有读取 Include 所指的文件，需要时请单独导入它们："_s;
    QTest::newRow("added, none skipped") << 2 << 0 << 0 << u"已成功导入 2 台服务器。"_s;
    QTest::newRow("nothing at all") << 0 << 0 << 0 << nothing;
    QTest::newRow("one skipped") << 0 << 1 << 0 << nothing + u"\n\n跳过了 1 个 Host：\n· h1：r1"_s;
    QString twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += u"\n· h%1：r%1"_s.arg(i);
    QTest::newRow("twelve listed") << 1 << 12 << 0 << u"已成功导入 1 台服务器。\n\n跳过了 12 个 Host："_s + twelve;
    QTest::newRow("the rest counted") << 1 << 30 << 0
                                      << u"已成功导入 1 台服务器。\n\n跳过了 30 个 Host："_s + twelve
                                             + u"\n……以及另外 18 个。"_s;
    QTest::newRow("includes alone") << 0 << 0 << 2 << nothing + includeHeading + u"\n· Include f1\n· Include f2"_s;
    QString includes;
    for (int i = 1; i <= 12; ++i)
        includes += u"\n· Include f%1"_s.arg(i);
    QTest::newRow("includes after skipped hosts, the rest counted")
        << 1 << 1 << 13
        << u"已成功导入 1 台服务器。\n\n跳过了 1 个 Host：\n· h1：r1"_s + includeHeading + includes
               + u"\n……以及另外 1 个。"_s;
}

void ConfigParserTests::importSummary()
{
    QFETCH(int, added);
    QFETCH(int, skipped);
    QFETCH(int, includes);
    QList<SSHConfigParser::SkippedHost> list;
    for (int i = 1; i <= skipped; ++i)
        list.append({u"h%1"_s.arg(i), u"r%1"_s.arg(i)});
    QStringList lines;
    for (int i = 1; i <= includes; ++i)
        lines.append(u"Include f%1"_s.arg(i));
    QTEST(SSHConfigParser::importSummary(added, list, lines), "expected");
}

QTEST_MAIN(ConfigParserTests)
#include "ConfigParserTests.moc"
