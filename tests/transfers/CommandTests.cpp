// The scp command line of a batch and the reading of scp's progress meter.

#include "Batches.h"
#include "FileTransferTask.h"
#include "ScpCommand.h"

#include <QtTest>
#include <functional>

using namespace Qt::StringLiterals;

using ProfileEdit = std::function<void(ServerProfile &)>;
// QTest keeps each data cell by its meta-type, so the types used as columns below are declared to
// Qt before addColumn and QFETCH name them.
Q_DECLARE_METATYPE(ProfileEdit)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(SSHArguments::HostTrust)
Q_DECLARE_METATYPE(ScpCommand::Batch)

class CommandTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs a slot ending in _data first and then calls its namesake once per row; these
    // helpers are not tests of their own.
    void arguments_data();
    void arguments();
    // Without a _data partner this runs once and loops over its own cases.
    void refusedProfiles();
    void escapedRemoteSource_data();
    void escapedRemoteSource();
    void progress_data();
    void progress();
    void reportedLinesKeepTheirReasons_data();
    void reportedLinesKeepTheirReasons();
    void reportedLinesDropTheMeter_data();
    void reportedLinesDropTheMeter();
};

namespace {

ServerProfile profile(const ProfileEdit &edit)
{
    ServerProfile p;
    p.host = u"db.example"_s;
    p.username = u"ops"_s;
    p.port = 2222;
    // Rows without changes pass an empty ProfileEdit, and calling an empty std::function throws.
    if (edit)
        edit(p);
    return p;
}

// The profile's keep-alive (30 s unless set) follows the connect bound.
const QStringList head{u"-P"_s, u"2222"_s, u"-o"_s, u"ConnectTimeout=12"_s, u"-o"_s, u"ServerAliveInterval=30"_s,
                       u"-o"_s, u"ServerAliveCountMax=3"_s};
// Expected when the trust is empty: the same options as for a trusted host, minus
// UserKnownHostsFile.
const QStringList untrusted{u"-o"_s, u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s, u"-o"_s, u"ControlPath=none"_s};

} // namespace

// The expected lists are compared element by element, so their order counts: the head, then -r,
// jump host or key options, then the host trust options, then "--" and the operands with the
// target last.
void CommandTests::arguments_data()
{
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<ScpCommand::Batch>("batch");
    QTest::addColumn<SSHArguments::HostTrust>("trust");
    QTest::addColumn<QStringList>("expected");

    // Default-constructed, it names no known_hosts file, so no UserKnownHostsFile option may
    // appear.
    const SSHArguments::HostTrust none;
    const SSHArguments::HostTrust ours{u"/data/TovikSSH/known_hosts"_s};
    const QStringList trusted{u"-o"_s, u"UserKnownHostsFile=/data/TovikSSH/known_hosts"_s, u"-o"_s,
                              u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s, u"-o"_s, u"ControlPath=none"_s};

    QTest::newRow("upload, trusted host")
        << ProfileEdit{} << uploadBatch({u"/home/u/a.txt"_s}, u"/srv/site"_s) << ours
        << head + trusted + QStringList{u"--"_s, u"/home/u/a.txt"_s, u"ops@db.example:/srv/site"_s};
    // Strict checking stays on: an unknown key fails the batch instead of
    // waiting for an answer nobody gives.
    QTest::newRow("upload, untrusted host")
        << ProfileEdit{} << uploadBatch({u"/home/u/a.txt"_s}, u"/srv/site"_s) << none
        << head + untrusted + QStringList{u"--"_s, u"/home/u/a.txt"_s, u"ops@db.example:/srv/site"_s};
    // With no jump user set, the profile's own user "ops" goes to the jump host as well. Port 22
    // is still written out, and each of the two sources gets its own user@host prefix.
    QTest::newRow("recursive download over a jump host, jump user empty")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               p.jumpHost = u"bastion.example"_s;
               p.jumpPort = 22;
           })
        << downloadBatch({u"/srv/a"_s, u"/srv/b"_s}, u"/home/u/Downloads"_s, true) << none
        << head
               + QStringList{u"-r"_s, u"-o"_s,
                             u"ProxyCommand=/usr/bin/ssh '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=12' '-o' 'ControlPath=none' '-l' 'ops' "
                             "'-p' '22' -W '[%h]:%p' -- 'bastion.example'"_s}
               + untrusted
               + QStringList{u"--"_s, u"ops@db.example:/srv/a"_s, u"ops@db.example:/srv/b"_s,
                             u"/home/u/Downloads"_s};
    // The jump host's address stays without brackets because its port travels separately in -p.
    // ssh itself fills in %h and %p, and the brackets around %h keep an IPv6 target apart from the
    // port.
    QTest::newRow("jump user and IPv6 jump host")
        << ProfileEdit([](ServerProfile &p) {
               p.jumpHostEnabled = true;
               p.jumpHost = u"fd00::1"_s;
               p.jumpPort = 2200;
               p.jumpUsername = u"gate"_s;
           })
        << uploadBatch({u"/a"_s}, u"/b"_s) << none
        << head
               + QStringList{u"-o"_s,
                             u"ProxyCommand=/usr/bin/ssh '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=12' '-o' 'ControlPath=none' '-l' 'gate' "
                             "'-p' '2200' -W '[%h]:%p' -- 'fd00::1'"_s}
               + untrusted
               + QStringList{u"--"_s, u"/a"_s, u"ops@db.example:/b"_s};
    // The list is spelled out here because head carries the 30 second interval, while this profile
    // asks for 7.
    QTest::newRow("the profile's keep-alive")
        << ProfileEdit([](ServerProfile &p) { p.keepAliveSeconds = 7; }) << downloadBatch({u"/srv/x"_s}, u"/tmp"_s)
        << none
        << QStringList{u"-P"_s, u"2222"_s, u"-o"_s, u"ConnectTimeout=12"_s, u"-o"_s, u"ServerAliveInterval=7"_s, u"-o"_s,
                       u"ServerAliveCountMax=3"_s}
               + untrusted + QStringList{u"--"_s, u"ops@db.example:/srv/x"_s, u"/tmp"_s};
    // scp splits host from path at a colon, so an address that holds colons needs brackets: ::1
    // becomes ops@[::1]:/srv/x.
    QTest::newRow("IPv6 target")
        << ProfileEdit([](ServerProfile &p) { p.host = u"::1"_s; }) << downloadBatch({u"/srv/x"_s}, u"/tmp"_s) << none
        << head + untrusted + QStringList{u"--"_s, u"ops@[::1]:/srv/x"_s, u"/tmp"_s};
    // The blanks around the path are trimmed. A key file also limits the login to that key and
    // turns on BatchMode, so ssh does not stop to ask for anything.
    QTest::newRow("key file")
        << ProfileEdit([](ServerProfile &p) { p.identityFile = u" /keys/id "_s; })
        << uploadBatch({u"/a"_s, u"/b"_s}, u"/srv"_s) << none
        << head
               + QStringList{u"-i"_s, u"/keys/id"_s, u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s,
                             u"PreferredAuthentications=publickey"_s, u"-o"_s, u"BatchMode=yes"_s}
               + untrusted + QStringList{u"--"_s, u"/a"_s, u"/b"_s, u"ops@db.example:/srv"_s};
    // Paths that look like options stay file operands after "--"; remote
    // paths are written as given (the queue escapes download sources).
    QTest::newRow("option-like and hostile paths")
        << ProfileEdit{} << uploadBatch({u"-oProxyCommand=touch x"_s, u"/tmp/$(touch x)"_s}, u"-r; rm *"_s) << none
        << head + untrusted
               + QStringList{u"--"_s, u"-oProxyCommand=touch x"_s, u"/tmp/$(touch x)"_s,
                             u"ops@db.example:-r; rm *"_s};
    QTest::newRow("known_hosts path with space, backslash and percent")
        << ProfileEdit{} << downloadBatch({u"/x"_s}, u"/tmp"_s) << SSHArguments::HostTrust{u"/Users/a b/x\\y%d"_s}
        << head
               + QStringList{u"-o"_s, u"UserKnownHostsFile=/Users/a\\ b/x\\\\y%%d"_s, u"-o"_s,
                             u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s, u"-o"_s, u"ControlPath=none"_s}
               + QStringList{u"--"_s, u"ops@db.example:/x"_s, u"/tmp"_s};
}

void CommandTests::arguments()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(ScpCommand::Batch, batch);
    QFETCH(SSHArguments::HostTrust, trust);
    const auto args = ScpCommand::arguments(profile(edit), batch, trust);
    QVERIFY2(args.has_value(), qPrintable(args.error()));
    // Reached only with a value, since QVERIFY2 leaves the function when the profile was refused.
    QTEST(*args, "expected");
    // In OpenSSH's scp, -O selects the old protocol, in which the remote shell interprets the
    // path; over SFTP a name such as "-r; rm *" stays a plain name.
    QVERIFY(!args->contains(u"-O"_s));
}

void CommandTests::refusedProfiles()
{
    // Each edit spoils one field of an otherwise accepted profile, so a refusal can come only from
    // that field.
    for (const ProfileEdit &edit : {ProfileEdit([](ServerProfile &p) { p.host = u"-oProxyCommand=x"_s; }),
                                    ProfileEdit([](ServerProfile &p) { p.username = u"a;b"_s; }),
                                    ProfileEdit([](ServerProfile &p) {
                                        p.jumpHostEnabled = true;
                                        p.jumpHost = u"-x"_s;
                                    })}) {
        const auto args = ScpCommand::arguments(profile(edit), uploadBatch({u"/a"_s}, u"/b"_s), {});
        QVERIFY(!args.has_value());
        // A refusal has to carry a text.
        QVERIFY(!args.error().isEmpty());
    }
}

void CommandTests::escapedRemoteSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"/srv/a b.txt"_s << u"/srv/a b.txt"_s;
    // Unescaped, [1] is a pattern that matches "1", so scp would look for /srv/a1.txt instead.
    QTest::newRow("brackets") << u"/srv/a[1].txt"_s << u"/srv/a\\[1\\].txt"_s;
    // Seven characters in, fourteen out: each gets one backslash before it, including the
    // backslash itself.
    QTest::newRow("all specials") << u"\\*?[]{}"_s << u"\\\\\\*\\?\\[\\]\\{\\}"_s;
    QTest::newRow("shell characters are not pattern characters") << u"$(x);'\"`"_s << u"$(x);'\"`"_s;
}

void CommandTests::escapedRemoteSource()
{
    QFETCH(QString, path);
    QTEST(ScpCommand::escapedRemoteSource(path), "expected");
}

void CommandTests::progress_data()
{
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("meter") << u"file.bin   37%  12MB  11.9MB/s   00:02 ETA"_s << std::optional(0.37);
    // A chunk can hold several meter updates; the last, 150, counts and is capped to 1.0.
    QTest::newRow("last wins, capped") << u"\r12%\r48%\r150%"_s << std::optional(1.0);
    QTest::newRow("no percent") << u"qmtest@127.0.0.1's password: "_s << std::optional<double>();
    // The 100% in the file name loses to the later 5%.
    QTest::newRow("percent in file name before the meter") << u"\r100%_done.txt   5%  1MB"_s
                                                           << std::optional(0.05);
    // Both 1234 and its last three digits, 234, lie above 100, so the cap gives 1.0.
    QTest::newRow("four digits read as three") << u"1234%"_s << std::optional(1.0);
    // Zero percent is a reading and must stay distinct from no value.
    QTest::newRow("zero") << u"big.iso    0%    0     0.0KB/s   --:-- ETA"_s << std::optional(0.0);
    // The digits must touch the sign, so the blank leaves nothing to read.
    QTest::newRow("bare percent sign") << u"100 %"_s << std::optional<double>();
}

void CommandTests::progress()
{
    QFETCH(QString, chunk);
    const auto value = ScpCommand::progressIn(chunk);
    QFETCH(std::optional<double>, expected);
    // A mismatch ends the test here, so below both optionals hold a value or neither does.
    QCOMPARE(value.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*value, *expected);
}

// Nothing is ever typed on a run's terminal (ssh asks through the
// askpass), so no line is cut after words that read like a question.
void CommandTests::reportedLinesKeepTheirReasons_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("password in a file name") << u"scp: /srv/www/passwords.txt: Permission denied"_s;
    QTest::newRow("pin in a file name") << u"scp: /srv/pin: No such file or directory"_s;
    QTest::newRow("密码 in a file name") << u"scp: /srv/密码表: Permission denied"_s;
    QTest::newRow("passphrase in a folder name") << u"scp: /srv/passphrase: Is a directory"_s;
}

void CommandTests::reportedLinesKeepTheirReasons()
{
    QFETCH(QString, line);
    // The banner line before it shows that earlier lines survive too, and that the \r\n endings
    // are removed from both.
    QCOMPARE(FileTransferTask::reportedLines(u"Authorized use only\r\n"_s + line + u"\r\n"_s),
             QStringList({u"Authorized use only"_s, line}));
}

void CommandTests::reportedLinesDropTheMeter_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("lines");
    // Like scp's own updates, it starts with a carriage return and has no newline, so whatever is
    // printed next lands on the same line.
    const QString meter = u"\rdata.bin                                        0%    0     0.0KB/s   --:-- ETA"_s;
    // Two updates in a row must give an empty list, not a list with an empty string.
    QTest::newRow("meter alone") << meter + meter << QStringList();
    // A connection lost under scp: its sentence follows the meter's last
    // update on the same line.
    QTest::newRow("sentence glued to the meter")
        << meter + u"/usr/bin/scp: Connection closed\r\r\n"_s << QStringList{u"scp: Connection closed"_s};
    // No blank separates the time from the sentence, so the cut has to fall exactly after 00:02.
    QTest::newRow("after a finished meter")
        << u"\rbig.iso   100%  256MB 120.5MB/s   00:02lost connection\r\n"_s << QStringList{u"lost connection"_s};
    // Here the meter's line ends by itself and must vanish without leaving an empty entry.
    QTest::newRow("sentence on its own line")
        << meter + u"\r\nclient_loop: send disconnect: Broken pipe\r\n"_s
        << QStringList{u"client_loop: send disconnect: Broken pipe"_s};
}

void CommandTests::reportedLinesDropTheMeter()
{
    QFETCH(QString, output);
    QFETCH(QStringList, lines);
    QCOMPARE(FileTransferTask::reportedLines(output), lines);
}

// A QCoreApplication is enough, as the tests only call static functions and start no transfer.
QTEST_GUILESS_MAIN(CommandTests)
#include "CommandTests.moc"
