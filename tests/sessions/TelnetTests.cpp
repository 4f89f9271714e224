// The Telnet negotiation of a tab over nc: what reaches the screen, what
// goes back to the server, in tables of byte strings.

#include "TelnetNegotiation.h"
#include "TelnetPromptLine.h"

#include <QtTest>

namespace {

// Feeds byte strings to the Telnet negotiation and to the prompt line reader and compares the
// results with tables. Incoming chunks go through feed, which splits them into screen text and an
// answer for the server; typed bytes go through the outgoing and local echo functions. Negotiation
// state lives in the object and carries over from chunk to chunk, so each row starts with a new
// one. Terminal type and window size must be set before the server asks, or those options are
// refused.
constexpr char IAC = char(255), DONT = char(254), DO = char(253), WONT = char(252), WILL = char(251),
               SB = char(250), SE = char(240), GA = char(249);
constexpr char ECHO_ = char(1), SGA = char(3), TTYPE = char(24), NAWS = char(31);

// A list of char rejects the int 255 as narrowing where char is signed, hence the casts in the
// constants. The length is passed along because a zero byte would otherwise end the array.
QByteArray bytes(std::initializer_list<char> list) { return QByteArray(list.begin(), qsizetype(list.size())); }

} // namespace

class TelnetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void negotiation_data();
    void negotiation();
    void splitAcrossChunks();
    void terminalTypeAndWindowSize_data();
    void terminalTypeAndWindowSize();
    void resizeIsReportedOnceAgreed();
    void outgoingIacIsDoubled();
    void outgoingText_data();
    void outgoingText();
    void localEcho_data();
    void localEcho();
    void promptLine_data();
    void promptLine();
};

// Chunks are fed in order to one object; text and answer are the joined results of all of them,
// and echoes is the state after the last.
void TelnetTests::negotiation_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("echoes");

    QTest::newRow("plain text") << QList<QByteArray>{"login: "} << QByteArray("login: ") << QByteArray() << false;
    QTest::newRow("server echoes and suppresses go-ahead")
        << QList<QByteArray>{bytes({IAC, WILL, ECHO_, IAC, WILL, SGA}) + "login: "} << QByteArray("login: ")
        << bytes({IAC, DO, ECHO_, IAC, DO, SGA}) << true;
    QTest::newRow("other server options refused")
        << QList<QByteArray>{bytes({IAC, WILL, char(5), IAC, WILL, char(200)})} << QByteArray()
        << bytes({IAC, DONT, char(5), IAC, DONT, char(200)}) << false;
    // This object was given no terminal type or window size, so both options get WONT. With them
    // set, the same requests get WILL, as the table further down shows.
    QTest::newRow("our options: go-ahead suppressed, the rest refused")
        << QList<QByteArray>{bytes({IAC, DO, SGA, IAC, DO, TTYPE, IAC, DO, NAWS, IAC, DO, ECHO_})} << QByteArray()
        << bytes({IAC, WILL, SGA, IAC, WONT, TTYPE, IAC, WONT, NAWS, IAC, WONT, ECHO_}) << false;
    // Only a change of state is answered, so two sides cannot keep confirming each other for ever.
    // Four requests here give two answers.
    QTest::newRow("a repeated request gets no second answer")
        << QList<QByteArray>{bytes({IAC, WILL, ECHO_}), bytes({IAC, WILL, ECHO_, IAC, DO, SGA, IAC, DO, SGA})}
        << QByteArray() << bytes({IAC, DO, ECHO_, IAC, WILL, SGA}) << true;
    // The first WONT ends an agreed option and is confirmed with DONT; the second changes nothing
    // and gets silence.
    QTest::newRow("echo withdrawn")
        << QList<QByteArray>{bytes({IAC, WILL, ECHO_}), bytes({IAC, WONT, ECHO_, IAC, WONT, ECHO_})} << QByteArray()
        << bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_}) << false;
    QTest::newRow("refusal of what was never agreed is not answered")
        << QList<QByteArray>{bytes({IAC, WONT, TTYPE, IAC, DONT, TTYPE})} << QByteArray() << QByteArray() << false;
    QTest::newRow("subnegotiation and go-ahead dropped")
        << QList<QByteArray>{"a" + bytes({IAC, SB, TTYPE, char(1), IAC, SE}) + "b" + bytes({IAC, GA}) + "c"}
        << QByteArray("abc") << QByteArray() << false;
    // The doubled IAC is data, so the SE that ends the block is the one after the third IAC.
    // Taking IAC IAC for the end would leak bytes to the screen.
    QTest::newRow("escaped 0xFF inside a subnegotiation stays in it")
        << QList<QByteArray>{bytes({IAC, SB, TTYPE, IAC, IAC, IAC, SE}) + "x"} << QByteArray("x") << QByteArray()
        << false;
    // The block has no IAC SE. The next IAC with a command other than SE closes it, and that
    // command is still carried out, so the echo request gets its answer.
    QTest::newRow("a subnegotiation never ended gives way to the next command")
        << QList<QByteArray>{bytes({IAC, SB, TTYPE, char(1)}) + "junk", bytes({IAC, WILL, ECHO_}) + "login: "}
        << QByteArray("login: ") << bytes({IAC, DO, ECHO_}) << true;
    QTest::newRow("a subnegotiation never ended gives way to go-ahead")
        << QList<QByteArray>{bytes({IAC, SB, NAWS, IAC, GA}) + "login: "} << QByteArray("login: ") << QByteArray()
        << false;
    // TTYPE and limit - 1 further bytes fill the block to exactly its limit. What follows is text
    // again, so a lost end marker cannot blank the screen for good.
    QTest::newRow("a subnegotiation never ended swallows at most its limit")
        << QList<QByteArray>{bytes({IAC, SB, TTYPE}) + QByteArray(TelnetNegotiation::subnegotiationLimit - 1, 'x'),
                             "login: "}
        << QByteArray("login: ") << QByteArray() << false;
    QTest::newRow("IAC IAC is one 0xFF byte") << QList<QByteArray>{bytes({'a', IAC, IAC, 'b'})}
                                              << bytes({'a', IAC, 'b'}) << QByteArray() << false;
    // No byte of UTF-8 is ever 0xFF, so Chinese text cannot be mistaken for a command.
    QTest::newRow("UTF-8 text passes whole") << QList<QByteArray>{QByteArray("密码：")} << QByteArray("密码：")
                                             << QByteArray() << false;
}

void TelnetTests::negotiation()
{
    QFETCH(QList<QByteArray>, chunks);
    TelnetNegotiation telnet;
    QByteArray text, answer;
    for (const QByteArray &chunk : chunks) {
        const auto result = telnet.feed(chunk);
        text += result.text;
        answer += result.answer;
    }
    QTEST(text, "text");
    QTEST(answer, "answer");
    QTEST(telnet.serverEchoes(), "echoes");
}

// A command split anywhere between two reads is still one command.
void TelnetTests::splitAcrossChunks()
{
    const QByteArray stream = "ok" + bytes({IAC, WILL, ECHO_, IAC, SB, NAWS, char(0), IAC, SE, IAC, DO, TTYPE}) + "!";
    // The stream has 15 bytes, giving 16 cuts; the first and last feed one empty chunk. The others
    // fall between letters, inside commands and inside the subnegotiation, and all must give the
    // same result.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        TelnetNegotiation telnet;
        const auto first = telnet.feed(stream.left(cut));
        const auto second = telnet.feed(stream.mid(cut));
        QCOMPARE(first.text + second.text, QByteArray("ok!"));
        QCOMPARE(first.answer + second.answer, bytes({IAC, DO, ECHO_, IAC, WONT, TTYPE}));
    }
}

// A terminal of 80 × 24 named xterm-256color, as a tab sets it up.
void TelnetTests::terminalTypeAndWindowSize_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("answer");
    const QByteArray type = bytes({IAC, SB, TTYPE, char(0)}) + "xterm-256color" + bytes({IAC, SE});
    // Width and height are two bytes each, high byte first: 80 is 0, 80 and 24 is 0, 24.
    const QByteArray size = bytes({IAC, SB, NAWS, char(0), char(80), char(0), char(24), IAC, SE});
    QTest::newRow("type agreed and sent when asked")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE}), bytes({IAC, SB, TTYPE, char(1), IAC, SE})}
        << bytes({IAC, WILL, TTYPE}) + type;
    QTest::newRow("type asked twice, told twice")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE, IAC, SB, TTYPE, char(1), IAC, SE, IAC, SB, TTYPE, char(1), IAC, SE})}
        << bytes({IAC, WILL, TTYPE}) + type + type;
    // Without a DO first, the option is not in force and the question is dropped, even though a
    // type has been set.
    QTest::newRow("type asked for before it was agreed")
        << QList<QByteArray>{bytes({IAC, SB, TTYPE, char(1), IAC, SE})} << QByteArray();
    // The byte after TTYPE tells a question (1) from a statement (0). Only the question gets a
    // reply; the WILL answers the DO.
    QTest::newRow("a type the server states is not answered")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE, IAC, SB, TTYPE, char(0), 'v', 't', IAC, SE})}
        << bytes({IAC, WILL, TTYPE});
    QTest::newRow("window size sent at once when agreed")
        << QList<QByteArray>{bytes({IAC, DO, NAWS})} << bytes({IAC, WILL, NAWS}) + size;
    // The size goes out with its own WILL, while the type waits for the question, so size comes
    // before type. The question is cut into three chunks, one cut falling between IAC and SE.
    QTest::newRow("both, as telnetd asks")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE, IAC, DO, NAWS}), bytes({IAC, SB, TTYPE}),
                             bytes({char(1), IAC}), bytes({SE})}
        << bytes({IAC, WILL, TTYPE, IAC, WILL, NAWS}) + size + type;
}

void TelnetTests::terminalTypeAndWindowSize()
{
    QFETCH(QList<QByteArray>, chunks);
    TelnetNegotiation telnet;
    telnet.setTerminalType("xterm-256color");
    // Nothing may be sent before the server agrees, but the size is remembered for the answer to a
    // later DO.
    QCOMPARE(telnet.setWindowSize(80, 24), QByteArray());
    QByteArray answer;
    for (const QByteArray &chunk : chunks) {
        const auto result = telnet.feed(chunk);
        QCOMPARE(result.text, QByteArray());
        answer += result.answer;
    }
    QTEST(answer, "answer");
}

void TelnetTests::resizeIsReportedOnceAgreed()
{
    TelnetNegotiation telnet;
    QCOMPARE(telnet.setWindowSize(80, 24), QByteArray()); // not asked for yet
    telnet.feed(bytes({IAC, DO, NAWS}));
    // The DO above already sent 80 × 24, so the same size again gives nothing to send.
    QCOMPARE(telnet.setWindowSize(80, 24), QByteArray()); // unchanged
    // 300 is 1 × 256 + 44, so it goes out as 1, 44. 255 is 0, 255, and that last byte equals IAC
    // and must be doubled; the third IAC belongs to the closing IAC SE.
    QCOMPARE(telnet.setWindowSize(300, 255), bytes({IAC, SB, NAWS, char(1), char(44), char(0), IAC, IAC, IAC, SE}));
    telnet.feed(bytes({IAC, DONT, NAWS}));
    // After DONT a changed size is no longer reported.
    QCOMPARE(telnet.setWindowSize(100, 30), QByteArray());
}

void TelnetTests::outgoingIacIsDoubled()
{
    QCOMPARE(TelnetNegotiation::escapeOutgoing("ls\n"), QByteArray("ls\n"));
    QCOMPARE(TelnetNegotiation::escapeOutgoing(bytes({'a', IAC, 'b'})), bytes({'a', IAC, IAC, 'b'}));
}

// What the user sends, as NVT text.
void TelnetTests::outgoingText_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("Enter") << QByteArray("ls\r") << QByteArray("ls\r\n");
    QTest::newRow("a line feed (snippet, Ctrl+J)") << QByteArray("ls\n") << QByteArray("ls\r\n");
    QTest::newRow("CR LF stays one line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("two Enters") << QByteArray("\r\r") << QByteArray("\r\n\r\n");
    // Only CR followed by LF is one line end. In this order they are two, and each becomes CR LF.
    QTest::newRow("LF then CR") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
    QTest::newRow("0xFF doubled after the line end")
        << bytes({'\r', IAC}) << bytes({'\r', '\n', IAC, IAC});
    QTest::newRow("control keys unchanged") << QByteArray("\x13\x11\x03\x1b[A") << QByteArray("\x13\x11\x03\x1b[A");
}

void TelnetTests::outgoingText()
{
    QFETCH(QByteArray, typed);
    QTEST(TelnetNegotiation::outgoingText(typed), "sent");
}

void TelnetTests::localEcho_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("text") << QByteArray("ls -l") << QByteArray("ls -l");
    QTest::newRow("Enter") << QByteArray("\r") << QByteArray("\r\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\n") << QByteArray("a\r\nb\r\n");
    // Each erasing key, 0x7F or 0x08, becomes back, blank, back, since moving the cursor back
    // alone would leave the letter on the screen. Two keys give six bytes.
    QTest::newRow("Backspace and DEL") << QByteArray("ab\x7f\b") << QByteArray("ab\b \b\b \b");
    QTest::newRow("Tab") << QByteArray("\t") << QByteArray("\t");
    QTest::newRow("cursor keys") << QByteArray("\x1b[A\x1bOB\x1b[1;5C") << QByteArray();
    QTest::newRow("function key") << QByteArray("\x1b[15~") << QByteArray();
    QTest::newRow("Alt and a letter") << QByteArray("\x1bx") << QByteArray();
    // The paste markers are dropped like other escape sequences, but the pasted text between them
    // is shown and its CR becomes CR LF.
    QTest::newRow("bracketed paste") << QByteArray("\x1b[200~hi\r\x1b[201~") << QByteArray("hi\r\n");
    QTest::newRow("Ctrl+C, Ctrl+S") << QByteArray("\x03\x13") << QByteArray();
    QTest::newRow("UTF-8") << QByteArray("密码") << QByteArray("密码");
    // A byte that cannot belong to the sequence ends it and is shown, so the character stays
    // whole.
    QTest::newRow("an unfinished sequence gives the text back") << QByteArray("\x1b[1密") << QByteArray("密");
}

void TelnetTests::localEcho()
{
    QFETCH(QByteArray, typed);
    QTEST(TelnetNegotiation::localEcho(typed), "shown");
}

// The server's current line, fed chunk by chunk.
void TelnetTests::promptLine_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("secret");

    QTest::newRow("login prompt") << QList<QByteArray>{"Debian GNU/Linux 12\r\nhost login: "}
                                  << QStringLiteral("host login: ") << true << false << false;
    QTest::newRow("user name prompt") << QList<QByteArray>{"Username:"} << QStringLiteral("Username:") << true << false
                                      << false;
    // The word login followed by a colon is not enough: more text comes after it, so this is no
    // prompt.
    QTest::newRow("message of the day") << QList<QByteArray>{"Last login: Tue Dec 16 10:00"}
                                        << QStringLiteral("Last login: Tue Dec 16 10:00") << false << false << false;
    QTest::newRow("prompt split over reads") << QList<QByteArray>{"Pass", "word: "} << QStringLiteral("Password: ")
                                             << false << true << true;
    QTest::newRow("upper case") << QList<QByteArray>{"PASSWORD:"} << QStringLiteral("PASSWORD:") << false << true
                                << true;
    QTest::newRow("prompt, then an erase to the line end")
        << QList<QByteArray>{"Password: ", "\x1b[K"} << QStringLiteral("Password: ") << false << true << true;
    QTest::newRow("coloured prompt") << QList<QByteArray>{"\x1b[1;31mPass\x1b[0mword:\x1b[0m "}
                                     << QStringLiteral("Password: ") << false << true << true;
    // The clock is drawn by cursor moves, which are dropped, so its digits land behind the prompt.
    // The line no longer ends as a password prompt, but secret stays true. The literal is split
    // because \x1b7 would be read as one longer hex escape.
    QTest::newRow("prompt, then a clock on the same line")
        << QList<QByteArray>{"Password: ", "\x1b" "7\x1b[1;70H12:00:01\x1b" "8"} << QStringLiteral("Password: 12:00:01")
        << false << false << true;
    QTest::newRow("a title, then the prompt")
        << QList<QByteArray>{"\x1b]0;host\x07login: "} << QStringLiteral("login: ") << true << false << false;
    QTest::newRow("a title ended by ST")
        << QList<QByteArray>{"\x1b]0;x\x1b\\Password:"} << QStringLiteral("Password:") << false << true << true;
    QTest::newRow("a charset designation") << QList<QByteArray>{"\x1b(Blogin:"} << QStringLiteral("login:") << true
                                           << false << false;
    // The first character's three bytes are cut after the second. Decoding each chunk alone would
    // spoil it.
    QTest::newRow("a character split over reads") << QList<QByteArray>{"\xe5\xaf", "\x86\xe7\xa0\x81\xef\xbc\x9a"}
                                                  << QStringLiteral("密码：") << false << false << true;
    QTest::newRow("a carriage return keeps the line")
        << QList<QByteArray>{"abc\rPassword: "} << QStringLiteral("abcPassword: ") << false << true << true;
    QTest::newRow("a line feed ends the secret line")
        << QList<QByteArray>{"Password: \r\n", "$ "} << QStringLiteral("$ ") << false << false << false;
    QTest::newRow("a prompt in Chinese") << QList<QByteArray>{"密码："} << QStringLiteral("密码：") << false << false
                                         << true;
    QTest::newRow("new password") << QList<QByteArray>{"New passwd: "} << QStringLiteral("New passwd: ") << false
                                  << false << true;
    // The visible text is harmless, but the open title may still hide what follows, so secret is
    // true until it is settled.
    QTest::newRow("an escape still open") << QList<QByteArray>{"$ \x1b]0;tit"} << QStringLiteral("$ ") << false
                                          << false << true;
    // The two opening bytes and limit - 2 further ones reach the limit exactly. The sequence is
    // given up there, and the next chunk counts as text.
    QTest::newRow("an endless escape gives up")
        << QList<QByteArray>{"\x1b]" + QByteArray(TerminalTextCleaner::stringLimit - 2, 'x'), "yz login:"}
        << QStringLiteral("yz login:") << true << false << false;
    // The oldest characters are dropped. The six of login: leave room for lineLimit - 6 of the x,
    // so a prompt after a long line is still recognised.
    QTest::newRow("a long line keeps its end")
        << QList<QByteArray>{QByteArray(2 * TelnetPromptLine::lineLimit, 'x'), "login:"}
        << QString(TelnetPromptLine::lineLimit - 6, u'x') + QStringLiteral("login:") << true << false << false;
}

void TelnetTests::promptLine()
{
    QFETCH(QList<QByteArray>, chunks);
    TelnetPromptLine line;
    for (const QByteArray &chunk : chunks)
        line.feed(chunk);
    QTEST(line.text(), "line");
    QTEST(line.isLoginPrompt(), "login");
    QTEST(line.isPasswordPrompt(), "password");
    QTEST(line.mayAskForSecret(), "secret");
    // Clearing must empty the line whatever the row left behind, including an escape still open.
    line.clear();
    QVERIFY(line.text().isEmpty());
}

QTEST_GUILESS_MAIN(TelnetTests)
#include "TelnetTests.moc"
