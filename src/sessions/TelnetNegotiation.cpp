#include "TelnetNegotiation.h"

namespace {

bool serverMayEnable(unsigned char option)
{
    return option == TelnetNegotiation::optionEcho || option == TelnetNegotiation::optionSuppressGoAhead;
}

// We perform only suppress-go-ahead: echoing here would double the
// server's echo.
bool weMayEnable(unsigned char option) { return option == TelnetNegotiation::optionSuppressGoAhead; }

void reply(QByteArray &answer, unsigned char verb, unsigned char option)
{
    answer.append(char(TelnetNegotiation::IAC));
    answer.append(char(verb));
    answer.append(char(option));
}

} // namespace

TelnetNegotiation::Result TelnetNegotiation::feed(const QByteArray &bytes)
{
    Result result;
    result.text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::data:
            if (byte == IAC)
                m_state = State::command;
            else
                result.text.append(c);
            break;
        case State::command:
            if (byte == IAC) {
                result.text.append(c);
                m_state = State::data;
            } else if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
                m_verb = byte;
                m_state = State::option;
            } else if (byte == SB) {
                m_state = State::subnegotiation;
            } else {
                m_state = State::data; // NOP, GA, AYT, ...: nothing to show
            }
            break;
        case State::option:
            negotiate(m_verb, byte, result.answer);
            m_state = State::data;
            break;
        case State::subnegotiation:
            if (byte == IAC)
                m_state = State::subnegotiationCommand;
            break;
        case State::subnegotiationCommand:
            m_state = byte == SE ? State::data : State::subnegotiation;
            break;
        }
    }
    return result;
}

void TelnetNegotiation::negotiate(unsigned char verb, unsigned char option, QByteArray &answer)
{
    switch (verb) {
    case WILL:
        if (m_serverEnabled[option])
            return;
        if (serverMayEnable(option)) {
            m_serverEnabled[option] = true;
            reply(answer, DO, option);
        } else {
            reply(answer, DONT, option);
        }
        return;
    case WONT:
        // A refusal of something never agreed needs no answer.
        if (m_serverEnabled[option]) {
            m_serverEnabled[option] = false;
            reply(answer, DONT, option);
        }
        return;
    case DO:
        if (m_localEnabled[option])
            return;
        if (weMayEnable(option)) {
            m_localEnabled[option] = true;
            reply(answer, WILL, option);
        } else {
            reply(answer, WONT, option);
        }
        return;
    case DONT:
        if (m_localEnabled[option]) {
            m_localEnabled[option] = false;
            reply(answer, WONT, option);
        }
        return;
    default:
        return;
    }
}

QByteArray TelnetNegotiation::escapeOutgoing(const QByteArray &bytes)
{
    if (!bytes.contains(char(IAC)))
        return bytes;
    QByteArray escaped;
    escaped.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        escaped.append(c);
        if (static_cast<unsigned char>(c) == IAC)
            escaped.append(c);
    }
    return escaped;
}
