#pragma once
// The Telnet side of a tab whose child is nc: nc carries the bytes, this
// answers the server's option negotiation and keeps it off the screen.
//
// feed() takes the bytes from the server as they arrive (a command may be
// split between chunks) and gives back the text to show and the answers
// to send. The server may echo and suppress go-ahead (so what the user
// types shows once, from the server's own echo, and a password not at
// all). We suppress go-ahead, tell the terminal type (TTYPE, when one is
// set: "IS" and the name for each "SEND") and the window size (NAWS, at
// once when agreed, then whatever setWindowSize() returns on a resize);
// every other option is refused. An answer goes out only when an option's
// state changes, so two peers never loop on one request. Other
// subnegotiations and commands are dropped; IAC IAC is a 0xFF byte. A
// subnegotiation ends at IAC SE; one the server never ends gives up at an
// IAC followed by another command (that command then counts), or after
// subnegotiationLimit bytes (what follows shows again).
//
// outgoingText() makes what the user sends NVT text: every end of line as
// CR LF, then 0xFF doubled (escapeOutgoing()). localEcho() is what a local
// echo shows of it.
//
//   TelnetNegotiation telnet;
//   const auto [text, answer] = telnet.feed(chunk);
//   child.write(answer);
//   view.show(text);

#include <QByteArray>
#include <array>

class TelnetNegotiation
{
public:
    static constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                                   SE = 240;
    static constexpr unsigned char optionEcho = 1, optionSuppressGoAhead = 3, optionTerminalType = 24,
                                   optionWindowSize = 31;
    static constexpr unsigned char IS = 0, SEND = 1;
    // Far beyond the few bytes of the options we agree to.
    static constexpr int subnegotiationLimit = 512;

    struct Result {
        QByteArray text;   // for the terminal
        QByteArray answer; // for the server
    };

    Result feed(const QByteArray &bytes);
    static QByteArray escapeOutgoing(const QByteArray &bytes);
    // CR LF, a lone CR (the Enter key) and a lone LF each become CR LF.
    static QByteArray outgoingText(const QByteArray &bytes);
    // Printable text, each end of line as CR LF, Backspace and DEL as
    // BS SP BS; escape sequences (cursor keys, paste brackets) and other
    // control characters show nothing.
    static QByteArray localEcho(const QByteArray &typed);

    // Whether the server now echoes (it said WILL ECHO and we agreed).
    bool serverEchoes() const { return m_serverEnabled[optionEcho]; }

    void setTerminalType(const QByteArray &name) { m_terminalType = name; }
    // The grid's size; what to send now (the new size once NAWS is agreed).
    QByteArray setWindowSize(int columns, int rows);

private:
    enum class State { data, command, option, subnegotiation, subnegotiationCommand };
    void step(unsigned char byte, Result &result);
    void negotiate(unsigned char verb, unsigned char option, QByteArray &answer);
    bool weMayEnable(unsigned char option) const;
    void subnegotiationEnded(QByteArray &answer);
    QByteArray windowSizeReport() const;

    State m_state = State::data;
    unsigned char m_verb = 0;
    std::array<bool, 256> m_serverEnabled{}; // options the server performs (WILL/DO agreed)
    std::array<bool, 256> m_localEnabled{};  // options we perform
    QByteArray m_subnegotiation;              // the option and first byte of the current one
    int m_subnegotiationLength = 0;
    QByteArray m_terminalType;
    int m_columns = 0;
    int m_rows = 0;
};
