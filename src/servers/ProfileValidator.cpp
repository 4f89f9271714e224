#include "ProfileValidator.h"

using namespace Qt::StringLiterals;

namespace ProfileValidator {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isNameCharacter(QChar c)
{
    return c.isLetter() || isAsciiDigit(c) || c == u'.' || c == u'-' || c == u'_';
}

bool isHostText(const QString &value, bool zoneAllowed)
{
    if (value.isEmpty() || value.startsWith(u'-'))
        return false;
    bool colonSeen = false;
    for (QChar c : value) {
        if (c == u':')
            colonSeen = true;
        else if (c == u'%') {
            if (!zoneAllowed || !colonSeen)
                return false;
        } else if (!isNameCharacter(c))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> host(const QString &value)
{
    if (value.isEmpty())
        return u"请填写主机地址。"_s;
    if (!isHostText(value, true))
        return u"主机地址只能包含字母、数字和 . - _ :（IPv6 区域可用 %），且不能以 - 开头。"_s;
    return std::nullopt;
}

std::optional<QString> sshUsername(const QString &value)
{
    if (value.isEmpty())
        return u"请填写用户名。"_s;
    static const QString forbidden = u"'\"`$;&|<>(){}*?!#%:,"_s;
    bool ok = !value.startsWith(u'-');
    for (QChar c : value) {
        if (!ok)
            break;
        ok = !c.isSpace() && c.category() != QChar::Other_Control && !forbidden.contains(c);
    }
    if (!ok)
        return u"用户名不能以 - 开头，也不能包含空白、控制字符、引号、反引号或 $ ; & | < > ( ) { } * ? ! # % : , 这些字符。"_s;
    return std::nullopt;
}

std::optional<QString> jumpHost(const QString &value)
{
    if (value.isEmpty())
        return u"请填写跳板机地址。"_s;
    if (!isHostText(value, false))
        return u"跳板机地址只能包含字母、数字和 . - _ :，且不能以 - 开头。"_s;
    return std::nullopt;
}

std::optional<QString> jumpUsername(const QString &value)
{
    if (value.isEmpty())
        return std::nullopt;
    bool ok = !value.startsWith(u'-');
    for (QChar c : value)
        ok = ok && isNameCharacter(c);
    if (!ok)
        return u"跳板机用户名只能包含字母、数字和 . - _，且不能以 - 开头。"_s;
    return std::nullopt;
}

std::optional<QString> commandLineProblem(const ServerProfile &p)
{
    switch (p.connectionProtocol) {
    case ConnectionProtocol::rdp:
        return std::nullopt;
    case ConnectionProtocol::telnet:
        return host(p.host);
    case ConnectionProtocol::ssh:
        break;
    }
    if (auto problem = host(p.host))
        return problem;
    if (auto problem = sshUsername(p.username))
        return problem;
    if (p.jumpHostEnabled) {
        if (auto problem = jumpHost(p.jumpHost))
            return problem;
        if (auto problem = jumpUsername(p.jumpUsername))
            return problem;
    }
    return std::nullopt;
}

} // namespace ProfileValidator
