// The terminal tab's command lines for ssh and nc, and the failure
// classification of their output.

#include "ArgumentFixture.h"
#include "SSHArguments.h"
#include "TerminalCommand.h"
#include "TerminalConnectionIssue.h"

#include <QtTest>
#include <functional>

using namespace Qt::StringLiterals;


namespace {

// A tab's ssh bounds its connection itself: no ConnectTimeout.
const QStringList base = ArgumentFixture::base.mid(0, 6);
using ArgumentFixture::profile;
using ArgumentFixture::destination;

} // namespace

// These tests only build argument lists and classify text. Lists are compared whole, so the order
// of the arguments counts as much as their content.
class CommandLineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedProfiles_data();
    void refusedProfiles();
    void interactive_data();
    void interactive();
    void unsafeMarkerPath();
    void classify_data();
    void classify();
};

void CommandLineTests::refusedProfiles_data()
{
    // A row carries a function that changes the fixture's profile, not a whole profile, so it
    // shows only what makes it special.
    QTest::addColumn<ProfileEdit>("edit");
    // ssh would read a host that starts with a dash as an option, and this one would make it run a
    // local command.
    QTest::newRow("host is an option") << ProfileEdit([](ServerProfile &p) { p.host = u"-oProxyCommand=touch x"_s; });
    QTest::newRow("empty host") << ProfileEdit([](ServerProfile &p) { p.host.clear(); });
    QTest::newRow("user with a shell character") << ProfileEdit([](ServerProfile &p) { p.username = u"a;b"_s; });
    // ssh expands % tokens in some of its settings, so a jump host that holds one is refused. The
    // jump host is also switched on, so that it is in use.
    QTest::newRow("jump host with a % token") << ProfileEdit([](ServerProfile &p) {
        p.jumpHostEnabled = true;
        p.jumpHost = u"%h"_s;
    });
}

void CommandLineTests::refusedProfiles()
{
    QFETCH(ProfileEdit, edit);
    const ServerProfile p = profile(edit);
    const auto list = SSHArguments::make(p, true, {});
    QVERIFY(!list.has_value());
    QVERIFY(!list.error().isEmpty());
    const auto command = TerminalCommand::interactive(p, std::nullopt, std::nullopt, {});
    QVERIFY(!command.has_value());
    // Both ways in must refuse with the same words: the terminal command passes on the error of
    // the argument list.
    QCOMPARE(command.error(), list.error());
}

void CommandLineTests::interactive_data()
{
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<bool>("withMarker");
    QTest::addColumn<std::optional<QString>>("directory");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("expected");

    const QString ssh = u"/usr/bin/ssh"_s;
    // ssh ignores LocalCommand unless PermitLocalCommand is set, and runs it once the connection
    // has succeeded, which creates the file "ready" in the marker's directory. ControlPath=none
    // turns connection sharing off, so this ssh makes its own login. ssh keeps the first value it
    // gets for an option, so these stand ahead of base.
    const QStringList marker{u"-o"_s, u"PermitLocalCommand=yes"_s, u"-o"_s,
                             u"LocalCommand=/usr/bin/touch /tmp/quellmark-login-0A1B/ready"_s, u"-o"_s,
                             u"ControlPath=none"_s};
    // A typed empty optional is needed: a bare std::nullopt has another type than the column and
    // Qt Test would reject the row.
    const std::optional<QString> none;
    const auto windows = ProfileEdit([](ServerProfile &p) { p.operatingSystem = ServerOperatingSystem::windows; });

    QTest::newRow("ssh alone") << ProfileEdit{} << false << none << ssh << base + destination;
    QTest::newRow("ssh with marker") << ProfileEdit{} << true << none << ssh << marker + base + destination;
    // A single quote cannot stand inside single quotes, so it's becomes it'\''s: close, escaped
    // quote, reopen. ssh gives a remote command no terminal by itself, hence -t. After the cd,
    // exec puts a login shell in place of the command, with /bin/sh where SHELL is unset or empty.
    QTest::newRow("start directory with a quote and a blank")
        << ProfileEdit{} << true << std::optional(u"/srv/it's here"_s) << ssh
        << QStringList{u"-t"_s} + marker + base + destination
            + QStringList{u"cd -- '/srv/it'\\''s here' && exec \"${SHELL:-/bin/sh}\" -l"_s};
    // The user may take long over the jump host's questions in the tab.
    QTest::newRow("jump host leaves the bound to the user")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               // The bare name bastion comes out as ops@bastion:22, so a user and a port are
               // filled in where only a host was given.
               p.jumpHost = u"bastion"_s;
           })
        << true << none << ssh
        << marker + base + QStringList{u"-J"_s, u"ops@bastion:22"_s} + destination;
    // The cd command is written for a POSIX shell, so it is left out for a Windows server.
    QTest::newRow("directory on windows ignored")
        << windows << true << std::optional(u"/srv"_s) << ssh << marker + base + destination;
    // A start directory that is relative or holds a control or format character is dropped, not
    // refused: the tab still opens, with neither -t nor a cd.
    QTest::newRow("relative directory ignored") << ProfileEdit{} << false << std::optional(u"srv/app"_s) << ssh
                                                << base + destination;
    QTest::newRow("directory with a tab ignored")
        << ProfileEdit{} << false << std::optional(u"/srv\tx"_s) << ssh << base + destination;
    QTest::newRow("directory with a line feed ignored")
        << ProfileEdit{} << false << std::optional(u"/srv\nrm -rf /"_s) << ssh << base + destination;
    QTest::newRow("directory with a format character ignored")
        << ProfileEdit{} << false << std::optional(u"/srv\u202e"_s) << ssh << base + destination;
    // The key file and the start directory are set to show that neither reaches nc. The "--" ends
    // its options before the host.
    QTest::newRow("telnet")
        << ProfileEdit([](ServerProfile &p) {
               p.connectionProtocol = ConnectionProtocol::telnet;
               p.port = 23;
               p.identityFile = u"/keys/id"_s;
           })
        << false << std::optional(u"/srv"_s) << u"/usr/bin/nc"_s
        << QStringList{u"-v"_s, u"--"_s, u"db.example"_s, u"23"_s};
    // A protocol without a terminal still yields a command and no error, but one that ends at once
    // with a failure.
    QTest::newRow("rdp") << ProfileEdit([](ServerProfile &p) { p.connectionProtocol = ConnectionProtocol::rdp; })
                         << false << none << u"/usr/bin/false"_s << QStringList{};
}

void CommandLineTests::interactive()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(bool, withMarker);
    QFETCH(std::optional<QString>, directory);
    QFETCH(QString, executable);
    QFETCH(QStringList, expected);
    std::optional<SSHLoginMarker> marker;
    // The path has to match the one inside the expected LocalCommand in interactive_data(), where
    // "/ready" is added to it.
    if (withMarker)
        marker = SSHLoginMarker{u"/tmp/quellmark-login-0A1B"_s};
    const auto command = TerminalCommand::interactive(profile(edit), marker, directory, {});
    QVERIFY2(command.has_value(), qPrintable(command.error()));
    QCOMPARE(command->executable, executable);
    QCOMPARE(command->arguments, expected);
}

void CommandLineTests::unsafeMarkerPath()
{
    // ssh hands LocalCommand to a shell, so a marker path with shell characters makes the whole
    // command fail instead of being quoted.
    const auto command = TerminalCommand::interactive(profile(), SSHLoginMarker{u"/tmp/x; rm -rf ~"_s}, {}, {});
    QVERIFY(!command.has_value());
}

void CommandLineTests::classify_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retry");
    // Of the four findings only the network one allows an automatic retry; the others last until
    // the user changes something.
    const QString hostKey = u"主机指纹不匹配，请先核对服务器身份再重连。"_s;
    const QString auth = u"认证失败，请检查用户名、密码或公钥授权。"_s;
    const QString key = u"私钥无法使用，请检查文件路径、格式和权限。"_s;
    const QString network = u"网络连接失败，请检查地址、端口和网络。"_s;

    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("nothing known") << u"Welcome to Debian\r\n$ "_s << QString() << false;
    QTest::newRow("host key failed") << u"Host key verification failed.\r\n"_s << hostKey << false;
    QTest::newRow("host key changed")
        << u"@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @"_s << hostKey << false;
    // The order of the checks decides, not the place in the text: the refused connection comes
    // first here, yet the host key wins. In the same way a refused login wins over network and key
    // trouble in the rows below.
    QTest::newRow("host key before network")
        << u"connect: Connection refused\nHost key verification failed."_s << hostKey << false;
    QTest::newRow("permission denied in capitals") << u"PERMISSION DENIED (publickey)"_s << auth << false;
    QTest::newRow("too many failures") << u"Received disconnect: Too many authentication failures"_s << auth << false;
    QTest::newRow("no methods") << u"No supported authentication methods available"_s << auth << false;
    QTest::newRow("auth before network")
        << u"ssh: connect to host x: Connection timed out\nPermission denied"_s << auth << false;
    QTest::newRow("bad key permissions then denied")
        << u"WARNING: UNPROTECTED PRIVATE KEY FILE! Bad permissions.\nPermission denied (publickey)."_s << auth
        << false;
    QTest::newRow("bad key permissions") << u"Permissions 0644 for 'k' are too open. bad permissions: ignore key"_s
                                         << key << false;
    QTest::newRow("invalid format") << u"Load key \"k\": invalid format"_s << key << false;
    QTest::newRow("identity file not accessible")
        << u"Warning: Identity file /k not accessible: No such file or directory."_s << key << false;
    // The words "identity file" count only together with "not accessible". Alone they do not stop
    // the search either, so the next row still finds the network failure.
    QTest::newRow("identity file alone is no finding") << u"identity file /k"_s << QString() << false;
    QTest::newRow("identity file alone then network")
        << u"identity file /k\nConnection refused"_s << network << true;
    QTest::newRow("refused") << u"ssh: connect to host 127.0.0.1 port 1: Connection refused"_s << network << true;
    QTest::newRow("timed out inside a phrase") << u"operation timed out after 12s"_s << network << true;
    QTest::newRow("unresolved") << u"ssh: Could not resolve hostname nowhere: Name or service not known"_s
                                << network << true;
    QTest::newRow("no route") << u"No route to host"_s << network << true;
    // Capitals outside ASCII ahead of the phrase must not upset the match, which ignores case.
    QTest::newRow("unicode lower-casing") << u"ПРИВЕТ Connection REFUSED"_s << network << true;
}

void CommandLineTests::classify()
{
    QFETCH(QString, output);
    QFETCH(QString, message);
    QFETCH(bool, retry);
    const auto issue = TerminalConnectionIssue::classify(output);
    // An empty message in the row means that no issue is expected. The return keeps the lines
    // below from reading an empty optional.
    if (message.isEmpty()) {
        QVERIFY(!issue);
        return;
    }
    QVERIFY(issue);
    QCOMPARE(issue->message, message);
    QCOMPARE(issue->shouldAutoRetry, retry);
}

QTEST_GUILESS_MAIN(CommandLineTests)
#include "CommandLineTests.moc"
