/*
 * Turns the helper's failure text into a sentence for the user. sentence pulls the error name out
 * with errorName, maps it to a cause with causeOf and words the result, passing the name on as the
 * detail. When either step finds nothing, the helper's text comes back unchanged.
 */
#include "RDPFailureText.h"

#include "ServerProfile.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace RDPFailureText {

std::optional<Cause> causeOf(QStringView name)
{
    static const QStringList credentials{u"ERRCONNECT_AUTHENTICATION_FAILED"_s, u"ERRCONNECT_LOGON_FAILURE"_s,
                                         u"ERRCONNECT_WRONG_PASSWORD"_s, u"ERRCONNECT_NO_OR_MISSING_CREDENTIALS"_s};
    static const QStringList unreachableNames{u"ERRCONNECT_DNS_ERROR"_s, u"ERRCONNECT_DNS_NAME_NOT_FOUND"_s,
                                              u"ERRCONNECT_CONNECT_FAILED"_s,
                                              u"ERRCONNECT_CONNECT_TRANSPORT_FAILED"_s};
    // What FreeRDP 3.10 ends a handshake with when the certificate is refused.
    static const QStringList certificate{u"ERRCONNECT_TLS_CONNECT_FAILED"_s};
    if (credentials.contains(name))
        return Cause::credentials;
    if (unreachableNames.contains(name))
        return Cause::unreachable;
    if (certificate.contains(name))
        return Cause::certificate;
    return std::nullopt;
}

std::optional<QString> errorName(const QString &helperText)
{
    // After the closing parenthesis no other opening one may follow, so only the last can match.
    // In "（ABC_1）x（中文）" the first is ruled out by the second, and the second by its characters, so
    // there is no name.
    static const QRegularExpression name(u"（([A-Z0-9_]+)）[^（]*$"_s);
    const QRegularExpressionMatch match = name.match(helperText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString unreachable(const QString &host, std::int64_t port, const QString &detail)
{
    return u"无法连接 "_s + hostAndPort(host, port) + u"（"_s + detail + u"）。请检查地址、网络及 RDP 服务端口。"_s;
}

QString sentence(const QString &helperText, const QString &host, std::int64_t port)
{
    const std::optional<QString> name = errorName(helperText);
    const std::optional<Cause> cause = name ? causeOf(*name) : std::nullopt;
    if (!cause)
        return helperText;
    switch (*cause) {
    case Cause::credentials:
        return u"Windows 拒绝了登录：用户名或密码错误（"_s + *name + u"）。请核对账号和密码后重连。"_s;
    case Cause::unreachable:
        return unreachable(host, port, *name);
    case Cause::certificate:
        return u"远程证书未获信任，已停止连接（"_s + *name + u"）。"_s;
    }
    // Every cause returns inside the switch; this covers a value outside the enum.
    return helperText;
}

} // namespace RDPFailureText
