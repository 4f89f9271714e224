// The Telnet negotiation of a tab over nc: what reaches the screen, what
// goes back to the server, in tables of byte strings.

#include "TelnetNegotiation.h"

#include <QtTest>

namespace {

constexpr char IAC = char(255), DONT = char(254), DO = char(253), WONT = char(252), WILL = char(251),
               SB = char(250), SE = char(240), GA = char(249);
constexpr char ECHO_ = char(1), SGA = char(3), TTYPE = char(24), NAWS = char(31);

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
};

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
    QTest::newRow("our options: go-ahead suppressed, the rest refused")
        << QList<QByteArray>{bytes({IAC, DO, SGA, IAC, DO, TTYPE, IAC, DO, NAWS, IAC, DO, ECHO_})} << QByteArray()
        << bytes({IAC, WILL, SGA, IAC, WONT, TTYPE, IAC, WONT, NAWS, IAC, WONT, ECHO_}) << false;
    QTest::newRow("a repeated request gets no second answer")
        << QList<QByteArray>{bytes({IAC, WILL, ECHO_}), bytes({IAC, WILL, ECHO_, IAC, DO, SGA, IAC, DO, SGA})}
        << QByteArray() << bytes({IAC, DO, ECHO_, IAC, WILL, SGA}) << true;
    QTest::newRow("echo withdrawn")
        << QList<QByteArray>{bytes({IAC, WILL, ECHO_}), bytes({IAC, WONT, ECHO_, IAC, WONT, ECHO_})} << QByteArray()
        << bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_}) << false;
    QTest::newRow("refusal of what was never agreed is not answered")
        << QList<QByteArray>{bytes({IAC, WONT, TTYPE, IAC, DONT, TTYPE})} << QByteArray() << QByteArray() << false;
    QTest::newRow("subnegotiation and go-ahead dropped")
        << QList<QByteArray>{"a" + bytes({IAC, SB, TTYPE, char(1), IAC, SE}) + "b" + bytes({IAC, GA}) + "c"}
        << QByteArray("abc") << QByteArray() << false;
    QTest::newRow("escaped 0xFF inside a subnegotiation stays in it")
        << QList<QByteArray>{bytes({IAC, SB, TTYPE, IAC, IAC, IAC, SE}) + "x"} << QByteArray("x") << QByteArray()
        << false;
    QTest::newRow("IAC IAC is one 0xFF byte") << QList<QByteArray>{bytes({'a', IAC, IAC, 'b'})}
                                              << bytes({'a', IAC, 'b'}) << QByteArray() << false;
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
    const QByteArray size = bytes({IAC, SB, NAWS, char(0), char(80), char(0), char(24), IAC, SE});
    QTest::newRow("type agreed and sent when asked")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE}), bytes({IAC, SB, TTYPE, char(1), IAC, SE})}
        << bytes({IAC, WILL, TTYPE}) + type;
    QTest::newRow("type asked twice, told twice")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE, IAC, SB, TTYPE, char(1), IAC, SE, IAC, SB, TTYPE, char(1), IAC, SE})}
        << bytes({IAC, WILL, TTYPE}) + type + type;
    QTest::newRow("type asked for before it was agreed")
        << QList<QByteArray>{bytes({IAC, SB, TTYPE, char(1), IAC, SE})} << QByteArray();
    QTest::newRow("a type the server states is not answered")
        << QList<QByteArray>{bytes({IAC, DO, TTYPE, IAC, SB, TTYPE, char(0), 'v', 't', IAC, SE})}
        << bytes({IAC, WILL, TTYPE});
    QTest::newRow("window size sent at once when agreed")
        << QList<QByteArray>{bytes({IAC, DO, NAWS})} << bytes({IAC, WILL, NAWS}) + size;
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
    QCOMPARE(telnet.setWindowSize(80, 24), QByteArray()); // unchanged
    QCOMPARE(telnet.setWindowSize(300, 255), bytes({IAC, SB, NAWS, char(1), char(44), char(0), IAC, IAC, IAC, SE}));
    telnet.feed(bytes({IAC, DONT, NAWS}));
    QCOMPARE(telnet.setWindowSize(100, 30), QByteArray());
}

void TelnetTests::outgoingIacIsDoubled()
{
    QCOMPARE(TelnetNegotiation::escapeOutgoing("ls\n"), QByteArray("ls\n"));
    QCOMPARE(TelnetNegotiation::escapeOutgoing(bytes({'a', IAC, 'b'})), bytes({'a', IAC, IAC, 'b'}));
}

QTEST_GUILESS_MAIN(TelnetTests)
#include "TelnetTests.moc"
