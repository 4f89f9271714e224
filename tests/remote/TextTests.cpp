// The kinds of questions ssh asks, the cleaning of pty output and the shell
// quoting of remote paths (checked against a real /bin/sh).

#include "PasswordPrompt.h"
#include "SSHConfigResolver.h"
#include "ShellQuote.h"
#include "TerminalTextCleaner.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<SSHConfigResolver::Address>)

class TextTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void questionKind_data();
    void questionKind();
    void lastLine_data();
    void lastLine();
    void resolvedAddress_data();
    void resolvedAddress();
    void hopLines_data();
    void hopLines();
    void cleaner_data();
    void cleaner();
    void cleanerAcrossChunks_data();
    void cleanerAcrossChunks();
    void cleanerKeepsReturnsWhenAsked();
    void remotePath_data();
    void remotePath();
    void remotePathThroughShell_data();
    void remotePathThroughShell();
};

// What ssh hands the askpass. Who asks decides who gets the password;
// the kind only keeps it from a passphrase, a host question or a code.
void TextTests::questionKind_data()
{
    using PasswordPrompt::Kind;
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("kind");
    QTest::newRow("password form") << u"qmtest@127.0.0.1's password: "_s << int(Kind::password);
    QTest::newRow("keyboard-interactive form") << u"(qmtest@127.0.0.1) Password: "_s << int(Kind::password);
    QTest::newRow("keyboard-interactive, the server's own words") << u"(qmtest@127.0.0.1) Unix password:"_s
                                                                  << int(Kind::password);
    QTest::newRow("letter case and blanks") << u"  QMTEST@127.0.0.1'S PASSWORD:  "_s << int(Kind::password);
    QTest::newRow("key passphrase") << u"Enter passphrase for key '/root/.ssh/id_ed25519': "_s
                                    << int(Kind::passphrase);
    QTest::newRow("passphrase ending like a password") << u"Enter passphrase for key '/k/password:': "_s
                                                       << int(Kind::passphrase);
    QTest::newRow("security key PIN") << u"Enter PIN for ED25519-SK key /root/.ssh/id_ed25519_sk: "_s
                                      << int(Kind::passphrase);
    QTest::newRow("host question") << u"The authenticity of host 'gate (10.0.0.9)' can't be established.\r\n"
                                      "Are you sure you want to continue connecting (yes/no/[fingerprint])? "_s
                                   << int(Kind::hostKeyQuestion);
    QTest::newRow("verification code") << u"(qmtest@127.0.0.1) Verification code: "_s << int(Kind::other);
    QTest::newRow("password for another realm") << u"(qmtest@127.0.0.1) Password for qmtest@EXAMPLE: "_s
                                                << int(Kind::other);
    QTest::newRow("empty") << QString() << int(Kind::other);
}

void TextTests::questionKind()
{
    QFETCH(QString, question);
    QTEST(int(PasswordPrompt::kindOf(question)), "kind");
}

void TextTests::lastLine_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("line");
    QTest::newRow("one read") << QStringList{u"banner\nqmtest@h's password: "_s} << u"qmtest@h's password: "_s;
    QTest::newRow("split in three") << QStringList{u"qmtest@h's pa"_s, u"ssw"_s, u"ord: "_s}
                                    << u"qmtest@h's password: "_s;
    QTest::newRow("a banner line then the prompt")
        << QStringList{u"Welcome qmtest@h's password: "_s, u"\n"_s, u"(qmtest@h) Password: "_s}
        << u"(qmtest@h) Password: "_s;
    QTest::newRow("ended line") << QStringList{u"qmtest@h's password: \n"_s} << QString();
    QTest::newRow("banner without a line feed, then a carriage return")
        << QStringList{u"Authorized use only\r"_s, u"qmtest@h's password: "_s} << u"qmtest@h's password: "_s;
    QTest::newRow("carriage return inside one read")
        << QStringList{u"Authorized use only\rqmtest@h's password: "_s} << u"qmtest@h's password: "_s;
    QTest::newRow("carriage return before the line feed") << QStringList{u"done\r"_s, u"\n"_s} << QString();
    QTest::newRow("bounded") << QStringList{QString(3000, u'x'), u"(qmtest@h) Password: "_s}
                             << QString(PasswordPrompt::lineLimit - 21, u'x') + u"(qmtest@h) Password: "_s;
}

void TextTests::lastLine()
{
    QFETCH(QStringList, pieces);
    QString line;
    for (const QString &piece : pieces)
        line = PasswordPrompt::lastLine(line, piece);
    QTEST(line, "line");
}

// A line kept for a message loses what was typed after any password prompt.
void TextTests::resolvedAddress_data()
{
    using Address = SSHConfigResolver::Address;
    QTest::addColumn<QString>("config");
    QTest::addColumn<std::optional<Address>>("address");
    QTest::newRow("alias") << u"host tgtalias\nhostname 127.0.0.1\nport 36101\nuser qmtest\n"_s
                           << std::optional(Address{u"127.0.0.1"_s, 36101});
    QTest::newRow("no hostname") << u"port 22\n"_s << std::optional<Address>();
    QTest::newRow("bad port") << u"hostname h\nport 70000\n"_s << std::optional<Address>();
}

void TextTests::resolvedAddress()
{
    QFETCH(QString, config);
    QTEST(SSHConfigResolver::address(config), "address");
}

// What "ssh -G" prints adds spellings of the target and names the hop the
// configuration adds; a jump host's prompt stays foreign.
void TextTests::hopLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("refusal");
    QTest::addColumn<bool>("proxyClosed");
    QTest::addColumn<int>("failure"); // -1: none
    using PasswordPrompt::UnansweredPrompt;
    const int none = -1;
    const int password = int(UnansweredPrompt::jumpHostPassword);
    QTest::newRow("password refused") << u"qmtest@127.0.0.1: Permission denied (publickey,password)."_s << true
                                      << false << password;
    QTest::newRow("keyboard-interactive refused") << u"a@b: Permission denied (keyboard-interactive)."_s << true
                                                  << false << password;
    QTest::newRow("key only") << u"a@b: Permission denied (publickey)."_s << false << false << none;
    QTest::newRow("method only a part") << u"a@b: Permission denied (publickey,passwordless)."_s << false << false
                                        << none;
    QTest::newRow("retry line") << u"Permission denied, please try again."_s << false << false << none;
    QTest::newRow("host key") << u"Host key verification failed."_s << false << false
                              << int(UnansweredPrompt::jumpHostKey);
    QTest::newRow("kex") << u"kex_exchange_identification: Connection closed by remote host"_s << false << true
                         << none;
    QTest::newRow("banner exchange") << u"banner exchange: Connection to UNKNOWN port 65535: Broken pipe"_s << false
                                     << true << none;
    QTest::newRow("closed") << u"Connection closed by UNKNOWN port 65535"_s << false << true << none;
    QTest::newRow("closed by the target") << u"Connection closed by 127.0.0.1 port 22"_s << false << false << none;
}

void TextTests::hopLines()
{
    QFETCH(QString, line);
    QTEST(PasswordPrompt::isPasswordRefusal(line), "refusal");
    QTEST(PasswordPrompt::isProxyClosedBeforeGreeting(line), "proxyClosed");
    const auto failure = PasswordPrompt::hopFailure(line);
    QTEST(failure ? int(*failure) : -1, "failure");
}

void TextTests::cleaner_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << u"a b\nc"_s << u"a b\nc"_s;
    QTest::newRow("carriage returns") << u"line\r\nnext\r"_s << u"line\nnext"_s;
    QTest::newRow("colour") << u"\x1b[1;31mred\x1b[0m"_s << u"red"_s;
    QTest::newRow("erase line") << u"\x1b[K50%\x1b[2K"_s << u"50%"_s;
    QTest::newRow("private mode") << u"\x1b[?25lhidden\x1b[?25h"_s << u"hidden"_s;
    QTest::newRow("window title, BEL") << u"\x1b]0;title\x07" "after"_s << u"after"_s;
    QTest::newRow("window title, ST") << u"\x1b]2;t\x1b\\after"_s << u"after"_s;
    QTest::newRow("charset") << u"\x1b(Bx\x1b=y"_s << u"xy"_s;
    QTest::newRow("CJK kept") << u"\x1b[32m数据\x1b[m"_s << u"数据"_s;
    QTest::newRow("unfinished at the end dropped") << u"ok\x1b[3"_s << u"ok"_s;
    QTest::newRow("U+009B is a character, not CSI") << u"a\u009B1mb"_s << u"a\u009B1mb"_s;
    QTest::newRow("malformed CSI then a sequence") << u"\x1b[31\x1b[0mok"_s << u"ok"_s;
    QTest::newRow("malformed CSI keeps the line feed") << u"\x1b[3\nnext"_s << u"\nnext"_s;
    QTest::newRow("ESC inside a string starts a sequence") << u"\x1b]0;t\x1b[1mbold"_s << u"bold"_s;
    // Text between returns and sequences is kept run by run.
    QTest::newRow("runs between returns and sequences") << u"ab\rc\x1b[1md\r\r\x1b[me\x1b(B"_s << u"abcde"_s;
    QTest::newRow("return inside a malformed CSI") << u"x\x1b[3\rnext"_s << u"xnext"_s;
    QTest::newRow("return inside a string") << u"x\x1b]0;a\rb\x07y"_s << u"xy"_s;
}

void TextTests::cleaner()
{
    QFETCH(QString, raw);
    QTEST(TerminalTextCleaner::clean(raw), "clean");
}

// A sequence cut in two by a read leaks no half into either chunk.
void TextTests::cleanerAcrossChunks_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("clean");
    QTest::newRow("CSI split") << QStringList{u"a\x1b["_s, u"31mb"_s} << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("ESC alone at the end") << QStringList{u"a\x1b"_s, u"[0mb"_s} << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("OSC split") << QStringList{u"\x1b]0;ti"_s, u"tle\x07x"_s} << QStringList{QString(), u"x"_s};
    QTest::newRow("ST split") << QStringList{u"\x1b]0;t\x1b"_s, u"\\x"_s} << QStringList{QString(), u"x"_s};
    QTest::newRow("CR LF split") << QStringList{u"a\r"_s, u"\nb"_s} << QStringList{u"a"_s, u"\nb"_s};
    // A string that never ends gives way at the line feed: the prompt after
    // it is seen at once.
    QTest::newRow("unended OSC, then a prompt")
        << QStringList{u"\x1b]0;title"_s, u" more\r\nqmtest@h's password: "_s}
        << QStringList{QString(), u"\nqmtest@h's password: "_s};
    QTest::newRow("unended DCS, line feed in the same chunk")
        << QStringList{u"\x1bPq#0;2\nok"_s, u" then"_s} << QStringList{u"\nok"_s, u" then"_s};
    QTest::newRow("unended OSC without a line feed, bounded")
        << QStringList{u"\x1b]0;"_s + QString(TerminalTextCleaner::stringLimit - 4, u'x'), u"after"_s}
        << QStringList{QString(), u"after"_s};
    // A control sequence that never ends is given up at its bound: what came
    // so far goes, the rest is text, and nothing waits for a final byte.
    const qsizetype bound = TerminalTextCleaner::sequenceLimit;
    QTest::newRow("endless CSI parameters")
        << QStringList{u"\x1b["_s + QString(100, u'9'), QString(bound, u'9'), u"9\n__END__"_s}
        << QStringList{QString(), QString(102, u'9'), u"9\n__END__"_s};
    QTest::newRow("CSI cut at its bound, before a final byte")
        << QStringList{u"\x1b["_s + QString(bound - 2, u'1'), u"after"_s} << QStringList{QString(), u"after"_s};
    QTest::newRow("endless ESC intermediates")
        << QStringList{u"\x1b"_s + QString(bound + 10, u' ') + u"x"_s} << QStringList{QString(11, u' ') + u"x"_s};
}

void TextTests::cleanerAcrossChunks()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, clean);
    TerminalTextCleaner cleaner;
    QStringList out;
    for (const QString &chunk : chunks)
        out << cleaner.feed(chunk);
    QCOMPARE(out, clean);
}

// The prompt judgement reads a bare carriage return: that cleaner keeps
// them, around and between sequences alike.
void TextTests::cleanerKeepsReturnsWhenAsked()
{
    TerminalTextCleaner cleaner(true);
    QCOMPARE(cleaner.feed(u"50%\r\x1b[K60%\r\n"_s), u"50%\r60%\r\n"_s);
    QCOMPARE(cleaner.feed(u"a\x1b["_s), u"a"_s);
    QCOMPARE(cleaner.feed(u"1m\rb"_s), u"\rb"_s);
}

void TextTests::remotePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("home") << u"~"_s << u"\"$HOME\""_s;
    QTest::newRow("home slash") << u"~/"_s << u"\"$HOME\""_s;
    QTest::newRow("under home") << u"~/logs"_s << u"\"$HOME\"/'logs'"_s;
    QTest::newRow("double slash") << u"~//x"_s << u"\"$HOME\"/'/x'"_s;
    QTest::newRow("quote") << u"/var/data/it's here"_s << u"'/var/data/it'\\''s here'"_s;
    QTest::newRow("empty") << QString() << u"''"_s;
    QTest::newRow("other user") << u"~root"_s << u"'~root'"_s;
    QTest::newRow("other user's folder") << u"~root/x"_s << u"'~root/x'"_s;
    QTest::newRow("metacharacters") << u"/tmp/a\nb$c`d`;e"_s << u"'/tmp/a\nb$c`d`;e'"_s;
}

void TextTests::remotePath()
{
    QFETCH(QString, path);
    QTEST(ShellQuote::remotePath(path), "expected");
}

// What a real shell makes of the word: printf prints its one argument, and
// nothing runs.
void TextTests::remotePathThroughShell_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("printed"); // with HOME set to /home/h
    QTest::newRow("plain") << u"/srv/a b"_s << u"/srv/a b"_s;
    QTest::newRow("quotes") << u"/srv/it's \"x\""_s << u"/srv/it's \"x\""_s;
    QTest::newRow("command substitution") << u"/tmp/$(touch pwned)"_s << u"/tmp/$(touch pwned)"_s;
    QTest::newRow("backquotes") << u"`touch pwned`"_s << u"`touch pwned`"_s;
    QTest::newRow("separator") << u"a; touch pwned"_s << u"a; touch pwned"_s;
    QTest::newRow("glob") << u"*"_s << u"*"_s;
    QTest::newRow("brackets") << u"[1]"_s << u"[1]"_s;
    QTest::newRow("newline") << u"a\ntouch pwned"_s << u"a\ntouch pwned"_s;
    QTest::newRow("only quotes") << u"'''"_s << u"'''"_s;
    QTest::newRow("backslashes") << u"a\\b\\'"_s << u"a\\b\\'"_s;
    QTest::newRow("CJK") << u"/srv/数据 目录"_s << u"/srv/数据 目录"_s;
    QTest::newRow("home") << u"~"_s << u"/home/h"_s;
    QTest::newRow("under home, hostile") << u"~/$(touch pwned)'x"_s << u"/home/h/$(touch pwned)'x"_s;
    QTest::newRow("tilde user") << u"~root"_s << u"~root"_s;
}

void TextTests::remotePathThroughShell()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, u"/home/h"_s);
    shell.setProcessEnvironment(env);
    // The word stands where a remote command would put it, e.g. after "cd -- ".
    shell.start(u"/bin/sh"_s, {u"-c"_s, u"printf '%s' "_s + ShellQuote::remotePath(path)});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(shell.exitCode(), 0);
    QTEST(QString::fromUtf8(shell.readAllStandardOutput()), "printed");
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

QTEST_GUILESS_MAIN(TextTests)
#include "TextTests.moc"
