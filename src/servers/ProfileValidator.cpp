#include "ProfileValidator.h"

#include <algorithm>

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

namespace {

constexpr std::int64_t lowestPort = 1;
constexpr std::int64_t highestPort = 65535;

bool outOfRange(std::int64_t port) { return port < lowestPort || port > highestPort; }

// Spaces and tabs only: a line break in a name is not "blank" for this check.
bool blankWithinLine(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

std::optional<ProfileProblem> inField(const std::optional<QString> &problem, std::optional<ProfileField> field)
{
    if (!problem)
        return std::nullopt;
    return ProfileProblem{*problem, field};
}

std::optional<ProfileProblem> commandLineIssue(const ServerProfile &p)
{
    switch (p.connectionProtocol) {
    case ConnectionProtocol::rdp:
        return std::nullopt;
    case ConnectionProtocol::telnet:
        return inField(host(p.host), ProfileField::host);
    case ConnectionProtocol::ssh:
        break;
    }
    if (auto problem = inField(host(p.host), ProfileField::host))
        return problem;
    if (auto problem = inField(sshUsername(p.username), ProfileField::username))
        return problem;
    if (p.jumpHostEnabled) {
        if (auto problem = inField(jumpHost(p.jumpHost), std::nullopt))
            return problem;
        if (auto problem = inField(jumpUsername(p.jumpUsername), std::nullopt))
            return problem;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> commandLineProblem(const ServerProfile &p)
{
    if (auto problem = commandLineIssue(p))
        return problem->message;
    return std::nullopt;
}

std::optional<QString> fieldProblem(const ServerProfile &p, ProfileField field)
{
    const bool rdp = p.connectionProtocol == ConnectionProtocol::rdp;
    switch (field) {
    case ProfileField::name:
        return blankWithinLine(p.name) ? std::optional(u"请输入服务器名称"_s) : std::nullopt;
    case ProfileField::host:
        if (blankWithinLine(p.host))
            return u"请输入主机地址"_s;
        return rdp ? std::nullopt : host(p.host);
    case ProfileField::username:
        if (blankWithinLine(p.username))
            return u"请输入用户名"_s;
        return p.connectionProtocol == ConnectionProtocol::ssh ? sshUsername(p.username) : std::nullopt;
    case ProfileField::privateKey:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ProfileProblem> formProblem(const ServerProfile &p)
{
    const bool ssh = p.connectionProtocol == ConnectionProtocol::ssh;
    if (blankWithinLine(p.name))
        return ProfileProblem{u"请输入服务器名称"_s, ProfileField::name};
    if (blankWithinLine(p.host))
        return ProfileProblem{u"请输入主机地址"_s, ProfileField::host};
    if (blankWithinLine(p.username))
        return ProfileProblem{u"请输入用户名"_s, ProfileField::username};
    if (outOfRange(p.port))
        return ProfileProblem{u"端口必须在 1～65535 之间"_s, std::nullopt};
    if (ssh && p.jumpHostEnabled) {
        if (blank(p.jumpHost))
            return ProfileProblem{u"请输入跳板机地址"_s, std::nullopt};
        if (outOfRange(p.jumpPort))
            return ProfileProblem{u"跳板机端口必须在 1～65535 之间"_s, std::nullopt};
    }
    if (ssh && p.tunnelEnabled) {
        const bool toDestination = p.tunnelMode != TunnelMode::dynamic;
        if (outOfRange(p.tunnelLocalPort) || (toDestination && outOfRange(p.tunnelDestinationPort)))
            return ProfileProblem{u"隧道端口必须在 1～65535 之间"_s, std::nullopt};
        if (toDestination && blank(p.tunnelDestinationHost))
            return ProfileProblem{u"请输入隧道目标主机"_s, std::nullopt};
    }
    // The fields that become arguments of ssh or nc pass the command-line
    // check here too, so a refused value is fixed in the open form instead
    // of being dropped by the store after the form has closed.
    return commandLineIssue(p);
}

} // namespace ProfileValidator
