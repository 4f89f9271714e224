// The exact ssh options of the interactive and the background form.

#include "ArgumentFixture.h"
#include "HostKeyStore.h"
#include "SSHArguments.h"

#include <QDir>
#include <QtTest>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using ArgumentFixture::base;
using ArgumentFixture::profile;
// The terminal's ssh: it bounds the connection itself, not through ssh.
const QStringList interactiveBase = base.mid(0, 6);
using ArgumentFixture::destination;
// IdentitiesOnly keeps ssh from offering other keys an agent may hold, and
// PreferredAuthentications keeps it from falling back to a password prompt when this key is
// refused.
const QStringList keyOptions{u"-i"_s, u"/keys/id"_s, u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s,
                             u"PreferredAuthentications=publickey"_s};
// Expected in background rows that have a key, after keyOptions. The password rows go without it,
// because ssh in batch mode asks for no password and such a login could not be answered.
const QStringList batch{u"-o"_s, u"BatchMode=yes"_s};
// With no known_hosts file of ours, a background run still refuses an unknown host key instead of
// asking. One password prompt means a wrong password fails at once, and ControlPath=none keeps the
// run off any shared connection set in the user's configuration.
const QStringList backgroundUntrusted{u"-o"_s, u"StrictHostKeyChecking=yes"_s, u"-o"_s,
                                      u"NumberOfPasswordPrompts=1"_s, u"-o"_s, u"ControlPath=none"_s};
// A background run reaches the jump host through an ssh in batch mode.
const QString bastionProxy = u"ProxyCommand=/usr/bin/ssh '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=12' "
                             "'-o' 'ControlPath=none' '-l' 'ops' '-p' '22' -W '[%h]:%p' -- 'bastion'"_s;

} // namespace

// Each slot with a _data partner runs once per row of it; the last slot has no rows and goes
// through the host key store instead. The expected lists are compared whole, so a change in option
// order fails here just as a missing option does.
class ArgumentTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sshArguments_data();
    void sshArguments();
    void backgroundJumpHost_data();
    void backgroundJumpHost();
    void identityArguments_data();
    void identityArguments();
    void knownHostsEscaping_data();
    void knownHostsEscaping();
    void sharedLoginOptions_data();
    void sharedLoginOptions();
    void trustedKeyIsLookedUpUnderOurName();
};

// Rows are built from the named pieces above, so a row's expected list also shows the order make
// must keep: connection options, host trust, key, jump host, tunnel, destination.
void ArgumentTests::sshArguments_data()
{
    // The values streamed into a row must follow the column order and types here, and QFETCH must
    // ask for the same names.
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<bool>("background");
    QTest::addColumn<std::optional<QString>>("knownHosts");
    QTest::addColumn<QStringList>("expected");

    // Without a path, the interactive form says nothing about host keys and leaves the question to
    // ssh and the user, while the background form gets backgroundUntrusted.
    const std::optional<QString> untrusted;
    const std::optional<QString> ours = u"/data/TovikSSH/known_hosts"_s;
    // A trusted host is checked strictly in both forms, against our file instead of the user's.
    const QStringList trustedOptions{u"-o"_s, u"UserKnownHostsFile=/data/TovikSSH/known_hosts"_s, u"-o"_s,
                                     u"StrictHostKeyChecking=yes"_s};
    const auto withKey = [](ServerProfile &p) { p.identityFile = u"/keys/id"_s; };

    QTest::newRow("password, interactive") << ProfileEdit{} << false << untrusted << interactiveBase + destination;
    QTest::newRow("password, background")
        << ProfileEdit{} << true << untrusted << base + backgroundUntrusted + destination;
    QTest::newRow("key, interactive") << ProfileEdit(withKey) << false << untrusted << interactiveBase + keyOptions + destination;
    QTest::newRow("key, background")
        << ProfileEdit(withKey) << true << untrusted << base + backgroundUntrusted + keyOptions + batch + destination;
    QTest::newRow("trusted, interactive") << ProfileEdit{} << false << ours << interactiveBase + trustedOptions + destination;
    // The last four words are written out rather than taken from backgroundUntrusted, because
    // trustedOptions already carries StrictHostKeyChecking=yes and it must not appear twice.
    QTest::newRow("trusted, background")
        << ProfileEdit{} << true << ours
        << base + trustedOptions + QStringList{u"-o"_s, u"NumberOfPasswordPrompts=1"_s, u"-o"_s, u"ControlPath=none"_s} + destination;
    // Zero is passed on as ServerAliveInterval=0, which turns the probes off, rather than dropped;
    // leaving it out would let the user's configuration decide. interactiveBase holds another
    // interval, so the list is spelled out.
    QTest::newRow("keep-alive 0")
        << ProfileEdit([](ServerProfile &p) { p.keepAliveSeconds = 0; }) << false << untrusted
        << QStringList{u"-p"_s, u"2222"_s, u"-o"_s, u"ServerAliveInterval=0"_s, u"-o"_s, u"ServerAliveCountMax=3"_s}
            + destination;
    QTest::newRow("jump host, own user")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               p.jumpHost = u"bastion"_s;
               p.jumpPort = 2200;
               p.jumpUsername = u"hop"_s;
           })
        << false << untrusted << interactiveBase + QStringList{u"-J"_s, u"hop@bastion:2200"_s} + destination;
    // With jumpUsername left empty the profile's own user, ops, is used for the jump host, and the
    // port is the default 22.
    QTest::newRow("jump host, profile's user")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               p.jumpHost = u"bastion"_s;
           })
        << false << untrusted << interactiveBase + QStringList{u"-J"_s, u"ops@bastion:22"_s} + destination;
    // In user@host:port the address's own colons would run into the port, so 2001:db8::2 becomes
    // [2001:db8::2]:22.
    QTest::newRow("jump host IPv6 bracketed")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               p.jumpHost = u"2001:db8::2"_s;
           })
        << false << untrusted << interactiveBase + QStringList{u"-J"_s, u"ops@[2001:db8::2]:22"_s} + destination;
    // Options on the command line don't reach the ssh that -J starts. The background form
    // therefore spells out a ProxyCommand, which gives the hop its own batch mode and time limit.
    QTest::newRow("jump host, background keeps the bound")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               p.jumpHost = u"bastion"_s;
           })
        << true << untrusted << base + backgroundUntrusted + QStringList{u"-o"_s, bastionProxy} + destination;
    // jumpHostEnabled stays off, so this text, which ssh would take for an option, must neither
    // reach the list nor make the call fail.
    QTest::newRow("jump host off ignores its fields")
        << ProfileEdit([](ServerProfile &p) { p.jumpHost = u"-oProxyCommand=x"_s; }) << false << untrusted
        << interactiveBase + destination;
    // The port travels in -p, so the destination word holds no port and needs no brackets. The
    // zone after % is kept as it is.
    QTest::newRow("destination IPv6 stays bare")
        << ProfileEdit([](ServerProfile &p) { p.host = u"fe80::1%eth0"_s; }) << false << untrusted
        << interactiveBase + QStringList{u"--"_s, u"ops@fe80::1%eth0"_s};
    QTest::newRow("local tunnel")
        << ProfileEdit([](ServerProfile &p) { p.tunnelEnabled = true; }) << false << untrusted
        << interactiveBase + QStringList{u"-L"_s, u"8080:127.0.0.1:80"_s} + destination;
    // The fields keep their places when the direction turns: 9000 is now the port opened on the
    // server, and web:443 is reached from this machine.
    QTest::newRow("remote tunnel")
        << ProfileEdit([](ServerProfile &p) {
               p.tunnelEnabled = true;
               p.tunnelMode = TunnelMode::remote;
               p.tunnelLocalPort = 9000;
               p.tunnelDestinationHost = u"web"_s;
               p.tunnelDestinationPort = 443;
           })
        << false << untrusted << interactiveBase + QStringList{u"-R"_s, u"9000:web:443"_s} + destination;
    // A dynamic forward is a SOCKS proxy whose clients name their own targets, so just the port is
    // passed.
    QTest::newRow("dynamic tunnel ignores the destination")
        << ProfileEdit([](ServerProfile &p) {
               p.tunnelEnabled = true;
               p.tunnelMode = TunnelMode::dynamic;
               p.tunnelLocalPort = 1080;
               p.tunnelDestinationHost = u"ignored"_s;
           })
        << false << untrusted << interactiveBase + QStringList{u"-D"_s, u"1080"_s} + destination;
    // Same reason as for the jump host: 8080:::1:80 could not be split into port, host and port.
    QTest::newRow("tunnel to IPv6 bracketed")
        << ProfileEdit([](ServerProfile &p) {
               p.tunnelEnabled = true;
               p.tunnelDestinationHost = u"::1"_s;
           })
        << false << untrusted << interactiveBase + QStringList{u"-L"_s, u"8080:[::1]:80"_s} + destination;
    QTest::newRow("tunnel off ignores its fields")
        << ProfileEdit([](ServerProfile &p) { p.tunnelMode = TunnelMode::dynamic; }) << false << untrusted
        << interactiveBase + destination;
    // Fixes the order when all parts meet. The known_hosts path given here belongs to the
    // destination: bastionProxy has no UserKnownHostsFile, so that trust must not spread to the
    // jump host.
    QTest::newRow("everything, background")
        << ProfileEdit([&](ServerProfile &p) {
               withKey(p);
               p.jumpHostEnabled = true;
               p.jumpHost = u"bastion"_s;
               p.tunnelEnabled = true;
               p.tunnelMode = TunnelMode::dynamic;
           })
        << true << ours
        << base + trustedOptions + QStringList{u"-o"_s, u"NumberOfPasswordPrompts=1"_s, u"-o"_s, u"ControlPath=none"_s} + keyOptions + batch
            + QStringList{u"-o"_s, bastionProxy, u"-D"_s, u"8080"_s} + destination;
}

void ArgumentTests::sshArguments()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(bool, background);
    QFETCH(std::optional<QString>, knownHosts);
    QFETCH(QStringList, expected);
    const auto list = SSHArguments::make(profile(edit), background, SSHArguments::HostTrust{knownHosts});
    // make returns either a list or an error text; this check must come before the dereference
    // below, and it prints the error when a row fails.
    QVERIFY2(list.has_value(), qPrintable(list.error()));
    QCOMPARE(*list, expected);
}

// The jump host's words as the shell gets them once ssh has expanded its
// % tokens: each quoted, % doubled, the jump host's own trust applied.
void ArgumentTests::backgroundJumpHost_data()
{
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<std::optional<QString>>("jumpKnownHosts");
    // The command as passed to ssh, without the leading ProxyCommand=, which the test adds.
    QTest::addColumn<QString>("command");
    const auto jump = [](QString host, int port, QString user) {
        // Captured by value, because the edit runs in the test function, after this helper's
        // arguments are gone.
        return ProfileEdit([=](ServerProfile &p) {
            p.jumpHostEnabled = true;
            p.jumpHost = host;
            p.jumpPort = port;
            p.jumpUsername = user;
        });
    };
    QTest::newRow("own user, port")
        << jump(u"bastion"_s, 2200, u"hop"_s) << std::optional<QString>()
        << u"/usr/bin/ssh '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=12' '-o' 'ControlPath=none' '-l' 'hop' '-p' '2200' -W '[%h]:%p' -- "
           "'bastion'"_s;
    // The empty user falls back to ops. Here the port goes in -p, so the address needs no
    // brackets, unlike in the -J form.
    QTest::newRow("IPv6 stays bare after --")
        << jump(u"2001:db8::2"_s, 22, QString()) << std::optional<QString>()
        << u"/usr/bin/ssh '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=12' '-o' 'ControlPath=none' '-l' 'ops' '-p' '22' -W '[%h]:%p' -- "
           "'2001:db8::2'"_s;
    QTest::newRow("quote and % in the words")
        << jump(u"b%h"_s, 22, u"o'p"_s) << std::optional<QString>(u"/data/a b%c/known_hosts"_s)
        << u"/usr/bin/ssh '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=12' "
           "'-o' 'UserKnownHostsFile=/data/a\\ b%%%%c/known_hosts' '-o' 'StrictHostKeyChecking=yes' "
           "'-o' 'ControlPath=none' '-l' 'o'\\''p' '-p' '22' -W '[%h]:%p' -- 'b%%h'"_s;
}

void ArgumentTests::backgroundJumpHost()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(std::optional<QString>, jumpKnownHosts);
    QFETCH(QString, command);
    const ServerProfile p = profile(edit);
    // Called directly, so that the jump host's own trust can be passed, apart from the
    // destination's.
    QCOMPARE(SSHArguments::jumpArguments(p, true, SSHArguments::HostTrust{jumpKnownHosts}),
             (QStringList{u"-o"_s, u"ProxyCommand="_s + command}));
    // The terminal leaves the jump host's questions to the user.
    QCOMPARE(SSHArguments::jumpArguments(p, false, {}).value(0), u"-J"_s);
}

void ArgumentTests::identityArguments_data()
{
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<bool>("background");
    QTest::addColumn<QStringList>("expected");
    const QString home = QDir::homePath();
    const auto keyed = [](QString path, ConnectionProtocol protocol = ConnectionProtocol::ssh) {
        return ProfileEdit([=](ServerProfile &p) {
            p.identityFile = path;
            p.connectionProtocol = protocol;
        });
    };
    // Blanks and the line end are stripped and the tilde is replaced by the home folder, so ssh
    // receives an absolute path.
    QTest::newRow("tilde path in blanks") << keyed(u"  ~/.ssh/id_ed25519 \n"_s) << false
                                          << QStringList{u"-i"_s, home + u"/.ssh/id_ed25519"_s, u"-o"_s,
                                                         u"IdentitiesOnly=yes"_s, u"-o"_s,
                                                         u"PreferredAuthentications=publickey"_s};
    QTest::newRow("background adds batch mode")
        << keyed(u"/keys/id"_s) << true << keyOptions + batch;
    // A path of blanks counts as no key: no -i, and no BatchMode either, even in the background,
    // so a password login still works.
    QTest::newRow("blank path") << keyed(u" \t "_s) << true << QStringList{};
    // A key left in the profile is ignored once the protocol is not ssh.
    QTest::newRow("telnet with a key") << keyed(u"/keys/id"_s, ConnectionProtocol::telnet) << true << QStringList{};
    QTest::newRow("rdp with a key") << keyed(u"/keys/id"_s, ConnectionProtocol::rdp) << false << QStringList{};
}

void ArgumentTests::identityArguments()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(bool, background);
    QFETCH(QStringList, expected);
    QCOMPARE(SSHArguments::identityArguments(profile(edit), background), expected);
}

void ArgumentTests::knownHostsEscaping_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << u"/data/known_hosts"_s << u"/data/known_hosts"_s;
    QTest::newRow("space") << u"/Application Support/known_hosts"_s << u"/Application\\ Support/known_hosts"_s;
    // Backslashes are doubled before spaces are escaped: one backslash and a space become three
    // backslashes and a space. In the other order the added backslash would be doubled too, giving
    // four.
    QTest::newRow("backslash then space") << u"/a\\ b"_s << u"/a\\\\\\ b"_s;
    // ssh expands % tokens in this option, so %h would turn into the host name; %% yields a plain
    // %.
    QTest::newRow("percent token") << u"/data/%h/known_hosts"_s << u"/data/%%h/known_hosts"_s;
}

void ArgumentTests::knownHostsEscaping()
{
    QFETCH(QString, path);
    QFETCH(QString, escaped);
    QCOMPARE(SSHArguments::escapedKnownHostsPath(path), escaped);
    // The same escaping must reach the real option. Word 0 is -o, so word 1 is the setting;
    // value() gives an empty string for a short list, which fails the comparison instead of
    // crashing.
    const QStringList options = SSHArguments::hostKeyOptions(false, {path});
    QCOMPARE(options.value(1), u"UserKnownHostsFile="_s + escaped);
}

void ArgumentTests::sharedLoginOptions_data()
{
    using Role = SSHArguments::SharedLoginRole;
    QTest::addColumn<QString>("path");
    QTest::addColumn<Role>("role");
    QTest::addColumn<QStringList>("expected");
    // auto uses a master already listening at the path or becomes one, and ControlPersist=10 keeps
    // it open for ten seconds after its last session.
    QTest::newRow("may become the master")
        << u"/run/user/1000/qm-0a1b"_s << Role::masterOrClient
        << QStringList{u"-o"_s, u"ControlPath=/run/user/1000/qm-0a1b"_s, u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s,
                       u"ControlPersist=10"_s};
    // With ControlMaster=no ssh still uses a master found at the path but never becomes one, so
    // there is no ControlPersist to set.
    QTest::newRow("speaks through it only")
        << u"/run/user/1000/qm-0a1b"_s << Role::client
        << QStringList{u"-o"_s, u"ControlPath=/run/user/1000/qm-0a1b"_s, u"-o"_s, u"ControlMaster=no"_s};
    QTest::newRow("percent token doubled") << u"/run/%h/qm-1"_s << Role::client
                                           << QStringList{u"-o"_s, u"ControlPath=/run/%%h/qm-1"_s, u"-o"_s,
                                                          u"ControlMaster=no"_s};
    // Without a path there is nothing to share, so even the master role adds no options.
    QTest::newRow("no login") << QString() << Role::masterOrClient << QStringList{};
}

void ArgumentTests::sharedLoginOptions()
{
    QFETCH(QString, path);
    QFETCH(SSHArguments::SharedLoginRole, role);
    QFETCH(QStringList, expected);
    QCOMPARE(SSHArguments::sharedLoginOptions(path, role), expected);
}

// ssh looks a trusted key up under the name our known_hosts lists it by,
// whatever HostKeyAlias or HostName the user's configuration gives the host.
void ArgumentTests::trustedKeyIsLookedUpUnderOurName()
{
    ServerProfile p;
    p.host = u"tgtalias"_s;
    p.port = 36101;
    p.username = u"qmtest"_s;
    // Puts the key in the store first: the make calls below are given no HostTrust, so the alias
    // they are checked for depends on this entry. Its host and port must match the profile's.
    QVERIFY(HostKeyStore::trust({u"tgtalias"_s, 36101, u"ssh-ed25519"_s,
                                 u"AAAAC3NzaC1lZDI1NTE5AAAAIMqt6cb1Lp7dGTLbY6l2O1lAfsmuA2qyqEhXlGjOnKzt"_s, u"SHA256:x"_s}));
    const QStringList background = *SSHArguments::make(p, true);
    // Joined into one string to check that the two options stand side by side. Port 36101 is not
    // 22, so the name takes the known_hosts form [host]:port.
    QVERIFY2(background.join(u' ').contains(u"-o HostKeyAlias=[tgtalias]:36101 -o StrictHostKeyChecking=yes"_s),
             qPrintable(background.join(u' ')));
    QVERIFY(SSHArguments::make(p, false)->contains(u"HostKeyAlias=[tgtalias]:36101"_s));
    // The other half of the match: the written line must begin with exactly the alias text, or ssh
    // would find no key under it. The trailing space marks the end of the host field.
    QVERIFY(HostKeyStore::knownHostsText(
                {{u"tgtalias"_s, 36101, u"ssh-ed25519"_s,
                  u"AAAAC3NzaC1lZDI1NTE5AAAAIMqt6cb1Lp7dGTLbY6l2O1lAfsmuA2qyqEhXlGjOnKzt"_s, u"SHA256:x"_s}})
                .startsWith(u"[tgtalias]:36101 "_s));
}

QTEST_GUILESS_MAIN(ArgumentTests)
#include "ArgumentTests.moc"
