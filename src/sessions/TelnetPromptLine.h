#pragma once
// The line a Telnet server's output is on, for the tab's login answers and
// its local echo: the text since the last line feed, gathered across reads
// (UTF-8 decoded), without escape sequences (TerminalTextCleaner), carriage
// returns or other control characters.
//
// A line "may ask for a secret" from the moment it mentions a password (in
// any letter case: password, passwd, passphrase, passcode; 密码, 口令)
// until the next line feed, whatever follows it on the line (an erase, a
// clock); also while an escape sequence is still open, since what it hides
// is not known yet.
//
//   TelnetPromptLine line;
//   line.feed(text);          // each chunk of the server's text
//   if (line.isPasswordPrompt())
//       ...
//   line.clear();             // the user ended the line

#include "TerminalTextCleaner.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

class TelnetPromptLine
{
public:
    // Only the end of a longer line is kept.
    static constexpr qsizetype lineLimit = 1024;

    void feed(const QByteArray &text);
    void clear();

    const QString &text() const { return m_line; }
    // Trimmed and lower-cased, the line ends in "login:" or "username:".
    bool isLoginPrompt() const;
    // Trimmed and lower-cased, the line ends in "password:".
    bool isPasswordPrompt() const;
    bool mayAskForSecret() const { return m_mentionsSecret || m_cleaner.heldBack() > 0; }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    TerminalTextCleaner m_cleaner;
    QString m_line;
    bool m_mentionsSecret = false;
};
