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
// subnegotiations and commands are dropped; IAC IAC is a 0xFF byte.
//
// escapeOutgoing() doubles 0xFF in what the user sends.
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

    struct Result {
        QByteArray text;   // for the terminal
        QByteArray answer; // for the server
    };

    Result feed(const QByteArray &bytes);
    static QByteArray escapeOutgoing(const QByteArray &bytes);

    // Whether the server now echoes (it said WILL ECHO and we agreed).
    bool serverEchoes() const { return m_serverEnabled[optionEcho]; }

    void setTerminalType(const QByteArray &name) { m_terminalType = name; }
    // The grid's size; what to send now (the new size once NAWS is agreed).
    QByteArray setWindowSize(int columns, int rows);

private:
    enum class State { data, command, option, subnegotiation, subnegotiationCommand };
    void negotiate(unsigned char verb, unsigned char option, QByteArray &answer);
    bool weMayEnable(unsigned char option) const;
    void subnegotiationEnded(QByteArray &answer);
    QByteArray windowSizeReport() const;

    State m_state = State::data;
    unsigned char m_verb = 0;
    std::array<bool, 256> m_serverEnabled{}; // options the server performs (WILL/DO agreed)
    std::array<bool, 256> m_localEnabled{};  // options we perform
    QByteArray m_subnegotiation;              // the option and first byte of the current one
    QByteArray m_terminalType;
    int m_columns = 0;
    int m_rows = 0;
};
