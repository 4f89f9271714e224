/*
 * Sorts what ssh or nc printed into one of four kinds of failure, and the first group of phrases
 * that matches decides both the message and whether a retry is allowed.
 */
#include "TerminalConnectionIssue.h"

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

// The match is case-sensitive, so patterns must be written in lower case to meet the lowered text.
bool containsAny(const QString &text, std::initializer_list<QStringView> patterns)
{
    for (QStringView p : patterns) {
        if (text.contains(p))
            return true;
    }
    return false;
}

} // namespace

std::optional<TerminalConnectionIssue> TerminalConnectionIssue::classify(const QString &output)
{
    const QString text = output.toLower();
    if (containsAny(text, {u"host key verification failed", u"remote host identification has changed"}))
        return TerminalConnectionIssue{u"主机指纹不匹配，请先核对服务器身份再重连。"_s, false};
    // Output holding both "Permission denied" and "Connection timed out" stops here, so a refused
    // login is not retried.
    if (containsAny(text, {u"permission denied", u"too many authentication failures",
                           u"no supported authentication methods"}))
        return TerminalConnectionIssue{u"认证失败，请检查用户名、密码或公钥授权。"_s, false};
    if (containsAny(text, {u"bad permissions", u"invalid format"})
        || (text.contains(u"identity file") && text.contains(u"not accessible")))
        return TerminalConnectionIssue{u"私钥无法使用，请检查文件路径、格式和权限。"_s, false};
    if (containsAny(text, {u"connection refused", u"timed out", u"could not resolve hostname", u"no route to host"}))
        return TerminalConnectionIssue{networkFailureMessage.toString(), true};
    return std::nullopt;
}
