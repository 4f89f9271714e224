/*
 * Separates Telnet commands from text, one byte at a time, and builds the answers to them. feed()
 * passes each byte to step(), whose state, pending verb and subnegotiation live in the object, so
 * a command may continue in the next chunk. Completed option requests go to negotiate() and
 * completed subnegotiations to subnegotiationEnded(); both append to the same answer in the order
 * of the server's bytes. The functions for outgoing text and local echo are static and share none
 * of that state.
 */
#include "TelnetNegotiation.h"

#include <algorithm>

namespace {

bool serverMayEnable(unsigned char option)
{
    return option == TelnetNegotiation::optionEcho || option == TelnetNegotiation::optionSuppressGoAhead;
}

void reply(QByteArray &answer, unsigned char verb, unsigned char option)
{
    answer.append(char(TelnetNegotiation::IAC));
    answer.append(char(verb));
    answer.append(char(option));
}

// IAC SB option <data, 0xFF doubled> IAC SE
QByteArray subnegotiation(unsigned char option, const QByteArray &data)
{
    QByteArray out;
    out.append(char(TelnetNegotiation::IAC));
    out.append(char(TelnetNegotiation::SB));
    out.append(char(option));
    // Only the data is escaped; the IACs that frame it must stay single to be read as commands.
    out.append(TelnetNegotiation::escapeOutgoing(data));
    out.append(char(TelnetNegotiation::IAC));
    out.append(char(TelnetNegotiation::SE));
    return out;
}

} // namespace

TelnetNegotiation::Result TelnetNegotiation::feed(const QByteArray &bytes)
{
    Result result;
    // A byte adds at most one byte of text, so the text never outgrows the chunk.
    result.text.reserve(bytes.size());
    for (const char c : bytes)
        step(static_cast<unsigned char>(c), result);
    return result;
}

void TelnetNegotiation::step(unsigned char byte, Result &result)
{
    switch (m_state) {
    case State::data:
        if (byte == IAC)
            m_state = State::command;
        else
            result.text.append(char(byte));
        return;
    case State::command:
        if (byte == IAC) {
            result.text.append(char(byte));
            m_state = State::data;
        } else if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
            // The verb waits here for its option, which may come with the next chunk: IAC WILL at
            // the end of one and 1 at the start of the next still give the answer 255 253 1.
            m_verb = byte;
            m_state = State::option;
        } else if (byte == SB) {
            m_subnegotiation.clear();
            m_subnegotiationLength = 0;
            m_state = State::subnegotiation;
        } else {
            m_state = State::data; // NOP, GA, AYT, ...: nothing to show
        }
        return;
    case State::option:
        negotiate(m_verb, byte, result.answer);
        m_state = State::data;
        return;
    case State::subnegotiation:
        if (byte == IAC) {
            m_state = State::subnegotiationCommand;
            return;
        }
        break;
    case State::subnegotiationCommand:
        if (byte == SE) {
            m_state = State::data;
            subnegotiationEnded(result.answer);
            return;
        }
        if (byte != IAC) {
            // Never ended: drop it; what the IAC starts is a command.
            m_subnegotiation.clear();
            // In IAC SB 24 1 IAC WILL 1 the second IAC has already been read, so WILL is run again
            // as a command byte and its option 1 is then negotiated as usual.
            m_state = State::command;
            step(byte, result);
            return;
        }
        m_state = State::subnegotiation; // IAC IAC: a 0xFF data byte
        break;
    }
    // A data byte of the subnegotiation.
    if (m_subnegotiationLength == subnegotiationLimit) {
        m_subnegotiation.clear();
        // The limit admits 512 bytes; the 513th is run again as data. The state has to change
        // before that call, or it would meet the full count again and never return.
        m_state = State::data;
        step(byte, result);
        return;
    }
    // Counted apart from the buffer, which stops growing at two bytes and so can't show the
    // length.
    ++m_subnegotiationLength;
    if (m_subnegotiation.size() < 2)
        m_subnegotiation.append(char(byte)); // the option and its first byte are all we read
}

void TelnetNegotiation::negotiate(unsigned char verb, unsigned char option, QByteArray &answer)
{
    switch (verb) {
    case WILL:
        // An option already agreed gets no second answer, which is what stops two peers from
        // confirming each other forever.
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
            // The size follows the WILL that announces it. For 80 by 24 the whole answer is 255
            // 251 31, then 255 250 31 0 80 0 24 255 240.
            if (option == optionWindowSize)
                answer.append(windowSizeReport());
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

// We perform suppress-go-ahead, and tell the terminal's type and size.
// Echoing here would double the server's echo.
bool TelnetNegotiation::weMayEnable(unsigned char option) const
{
    // The type and the size have to be set before the server asks for them: until then the request
    // is refused, and setting them later does not offer the option again.
    return option == optionSuppressGoAhead || (option == optionWindowSize && m_columns > 0 && m_rows > 0)
        || (option == optionTerminalType && !m_terminalType.isEmpty());
}

void TelnetNegotiation::subnegotiationEnded(QByteArray &answer)
{
    // The size check comes first because the subnegotiation may have been empty or the option
    // alone. With the type "xterm" the answer is 255 250 24 0, the name, then 255 240.
    if (m_subnegotiation.size() == 2 && static_cast<unsigned char>(m_subnegotiation[0]) == optionTerminalType
        && m_subnegotiation[1] == char(SEND) && m_localEnabled[optionTerminalType])
        answer.append(subnegotiation(optionTerminalType, char(IS) + m_terminalType));
    m_subnegotiation.clear();
}

QByteArray TelnetNegotiation::windowSizeReport() const
{
    const auto clamp = [](int n) { return quint16(std::clamp(n, 0, 0xFFFF)); };
    const quint16 columns = clamp(m_columns), rows = clamp(m_rows);
    QByteArray size;
    for (const quint16 n : {columns, rows}) {
        // Each number goes out as two bytes, the high one first: 300 columns are 1 44. A width of
        // 255 is 0 255, and subnegotiation() doubles the 255.
        size.append(char(n >> 8));
        size.append(char(n & 0xFF));
    }
    return subnegotiation(optionWindowSize, size);
}

QByteArray TelnetNegotiation::setWindowSize(int columns, int rows)
{
    if (columns == m_columns && rows == m_rows)
        return {};
    // Stored even before the option is agreed, so that the first report carries the latest size.
    m_columns = columns;
    m_rows = rows;
    return m_localEnabled[optionWindowSize] ? windowSizeReport() : QByteArray();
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

QByteArray TelnetNegotiation::outgoingText(const QByteArray &bytes)
{
    QByteArray text;
    text.reserve(bytes.size() + 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            text.append("\r\n");
            // The LF of a pair is skipped, so CR LF stays one line end: "a\r\nb\nc\r" becomes
            // "a\r\nb\r\nc\r\n".
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            text.append(c);
        }
    }
    return escapeOutgoing(text);
}

QByteArray TelnetNegotiation::localEcho(const QByteArray &typed)
{
    QByteArray echo;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const auto c = static_cast<unsigned char>(typed[i]);
        if (c == 0x1b) {
            // ESC [ params final, ESC O x, or ESC and one character (Alt).
            if (i + 1 < typed.size() && typed[i + 1] == '[') {
                i += 2;
                // Skips the parameters and stops on the final byte, which the loop's own step then
                // passes: ESC [ A and ESC [ 200 ~ show nothing.
                while (i < typed.size() && typed[i] >= 0x20 && typed[i] <= 0x3f)
                    ++i;
                // One step back makes the loop read this byte again: in ESC [ 1 CR the CR still
                // shows as a line end.
                if (i < typed.size() && (typed[i] < 0x40 || typed[i] > 0x7e))
                    --i; // not a final byte: it is typed text again
            } else if (i + 1 < typed.size() && typed[i + 1] == 'O') {
                i += 2;
            } else {
                ++i;
            }
        } else if (c == '\r' || c == '\n') {
            echo.append("\r\n");
            if (c == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n')
                ++i;
        } else if (c == 0x7f || c == '\b') {
            // Moves back, overwrites the character with a space and moves back again, since a
            // backspace alone only moves the cursor.
            echo.append("\b \b");
        } else if (c >= 0x20 || c == '\t') {
            // The comparison is on the unsigned value, so the bytes of UTF-8 text from 0x80 up are
            // shown too. DEL would also pass it and so has to be caught by the branch before.
            echo.append(char(c));
        }
    }
    return echo;
}
