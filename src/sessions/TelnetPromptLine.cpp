#include "TelnetPromptLine.h"

using namespace Qt::StringLiterals;

namespace {

bool mentionsSecret(const QString &line)
{
    for (const QString &word : {u"password"_s, u"passwd"_s, u"passphrase"_s, u"passcode"_s, u"密码"_s, u"口令"_s})
        if (line.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

bool endsWithAny(const QString &line, std::initializer_list<QString> endings)
{
    const QString trimmed = line.trimmed();
    for (const QString &ending : endings)
        if (trimmed.endsWith(ending, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

void TelnetPromptLine::feed(const QByteArray &text)
{
    for (const QChar c : m_cleaner.feed(m_decoder.decode(text))) {
        if (c == u'\n')
            clear();
        else if (c == u'\t')
            m_line.append(u' ');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            m_line.append(c);
    }
    if (!m_mentionsSecret)
        m_mentionsSecret = mentionsSecret(m_line);
    if (m_line.size() > lineLimit)
        m_line.remove(0, m_line.size() - lineLimit);
}

void TelnetPromptLine::clear()
{
    m_line.clear();
    m_mentionsSecret = false;
}

bool TelnetPromptLine::isLoginPrompt() const
{
    return endsWithAny(m_line, {u"login:"_s, u"username:"_s});
}

bool TelnetPromptLine::isPasswordPrompt() const
{
    return endsWithAny(m_line, {u"password:"_s});
}
