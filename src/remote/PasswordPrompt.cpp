#include "PasswordPrompt.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace PasswordPrompt {

namespace {

void addOnce(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value, Qt::CaseInsensitive))
        list << value;
}

const QString passwordEnd = u"password:"_s;

} // namespace

QString lastLine(const QString &line, QStringView clean)
{
    const qsizetype newline = clean.lastIndexOf(u'\n');
    QString next = newline < 0 ? line + clean.toString() : clean.mid(newline + 1).toString();
    if (const qsizetype carriageReturn = next.lastIndexOf(u'\r'); carriageReturn >= 0)
        next.remove(0, carriageReturn + 1);
    if (next.size() > lineLimit)
        next = next.right(lineLimit);
    return next;
}

QString withoutAnswer(const QString &line)
{
    // A word that asks for a secret, then its colon within a short reach.
    static const QRegularExpression prompt(
        u"(password|passphrase|passcode|verification code|one-time code|\\botp\\b|\\bpin\\b|密码|口令|验证码)[^:：\n]{0,120}[:：]"_s,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = prompt.match(line);
    return match.hasMatch() ? line.left(match.capturedEnd()) : line;
}

bool endsLikeQuestion(QStringView line)
{
    const QStringView text = line.trimmed();
    return text.endsWith(u':') || text.endsWith(u'?') || text.endsWith(u'：') || text.endsWith(u'？');
}

bool isTargetPrompt(QStringView line, const QString &user, const QString &host)
{
    if (user.isEmpty() || host.isEmpty())
        return false;
    const QStringView text = line.trimmed();
    const QString who = user + u'@' + host;
    if (text.compare(who + u"'s "_s + passwordEnd, Qt::CaseInsensitive) == 0)
        return true;
    const QString prefix = u'(' + who + u") "_s;
    return text.size() >= prefix.size() + passwordEnd.size() && text.startsWith(prefix, Qt::CaseInsensitive)
           && text.endsWith(passwordEnd, Qt::CaseInsensitive);
}

TargetNames namesFromConfig(const QString &user, const QString &host, const QString &resolvedConfig)
{
    TargetNames names;
    addOnce(names.users, user);
    addOnce(names.hosts, host);
    for (QStringView line : QStringView(resolvedConfig).split(u'\n')) {
        line = line.trimmed();
        const qsizetype blank = line.indexOf(u' ');
        if (blank <= 0)
            continue;
        const QStringView key = line.left(blank);
        const QString value = line.mid(blank + 1).trimmed().toString();
        if (key == u"user")
            addOnce(names.users, value);
        else if (key == u"hostname" || key == u"hostkeyalias")
            addOnce(names.hosts, value);
        else if ((key == u"proxyjump" || key == u"proxycommand") && value.compare(u"none"_s, Qt::CaseInsensitive) != 0
                 && names.configHop.isEmpty())
            names.configHop = value;
    }
    return names;
}

bool sharesUserAndHost(const TargetNames &a, const TargetNames &b)
{
    const auto meet = [](const QStringList &x, const QStringList &y) {
        return std::ranges::any_of(x, [&y](const QString &v) { return y.contains(v, Qt::CaseInsensitive); });
    };
    return meet(a.users, b.users) && meet(a.hosts, b.hosts);
}

bool isTargetPrompt(QStringView line, const TargetNames &names)
{
    for (const QString &user : names.users) {
        for (const QString &host : names.hosts) {
            if (isTargetPrompt(line, user, host))
                return true;
        }
    }
    return false;
}

bool looksLikePasswordPrompt(QStringView line)
{
    return line.trimmed().endsWith(passwordEnd, Qt::CaseInsensitive);
}

bool isPasswordRefusal(QStringView line)
{
    const QStringView text = line.trimmed();
    static const QString denied = u": Permission denied ("_s;
    const qsizetype at = text.indexOf(denied);
    if (at < 0 || !text.endsWith(u")."_s))
        return false;
    const qsizetype open = at + denied.size();
    const QStringView methods = text.sliced(open, text.size() - 2 - open);
    for (QStringView method : methods.split(u',')) {
        if (method == u"password" || method == u"keyboard-interactive")
            return true;
    }
    return false;
}

std::optional<UnansweredPrompt> hopFailure(QStringView line)
{
    if (isPasswordRefusal(line))
        return UnansweredPrompt::jumpHostPassword;
    if (line.trimmed() == u"Host key verification failed.")
        return UnansweredPrompt::jumpHostKey;
    return std::nullopt;
}

bool isProxyClosedBeforeGreeting(QStringView line)
{
    const QStringView text = line.trimmed();
    return text.startsWith(u"kex_exchange_identification:"_s) || text.startsWith(u"banner exchange:"_s)
           || text.startsWith(u"Connection closed by UNKNOWN port"_s);
}

std::optional<UnansweredPrompt> foreignPrompt(QStringView line)
{
    const QStringView text = line.trimmed();
    if (text.startsWith(u"Enter passphrase for"_s, Qt::CaseInsensitive) && text.endsWith(u':'))
        return UnansweredPrompt::keyPassphrase;
    if (text.contains(u"(yes/no"_s, Qt::CaseInsensitive) && text.endsWith(u'?'))
        return UnansweredPrompt::hostKeyQuestion;
    return std::nullopt;
}

QString sentence(UnansweredPrompt prompt)
{
    switch (prompt) {
    case UnansweredPrompt::keyPassphrase:
        return u"ssh 在询问私钥的口令，后台命令无法回答，已停止。请先在本机上用 ssh-add 解锁私钥。"_s;
    case UnansweredPrompt::hostKeyQuestion:
        return u"ssh 在询问是否信任一台主机的密钥（yes/no），后台命令不会回答，已停止。请先在终端标签中连接一次并核对主机指纹。"_s;
    case UnansweredPrompt::repeatedPassword:
        return u"服务器再次询问密码，说明密码不正确；后台命令不会再次回答，已停止。"_s;
    case UnansweredPrompt::missingPassword:
        return u"服务器在询问密码，但没有可用的密码，后台命令已停止。请在服务器设置中记住密码，或检查公钥授权。"_s;
    case UnansweredPrompt::missingTypedPassword:
        return u"服务器在询问密码，但没有可用的密码，后台命令已停止。请在“本次 SSH 密码”中输入密码后按回车重试，或检查公钥授权。"_s;
    case UnansweredPrompt::jumpHostPassword:
        return u"跳板机需要密码才能登录，后台命令无法自动回答。请为跳板机配置密钥或 ssh-agent。"_s;
    case UnansweredPrompt::jumpHostKey:
        return u"跳板机的主机密钥还没有受信任，后台命令不会询问，已停止。请先在终端标签中连接一次并核对跳板机的指纹。"_s;
    case UnansweredPrompt::jumpHostConfigHop:
        return u"ssh 配置为跳板机又设置了跳板（ProxyJump 或 ProxyCommand），无法确认密码提示来自目标服务器，后台命令不会自动回答，已停止。请检查 ssh 配置，并为这些主机配置密钥或 ssh-agent。"_s;
    case UnansweredPrompt::unresolvedNames:
        return u"ssh 无法解析这台服务器的配置（ssh -G 失败），无法确认密码提示来自目标服务器，后台命令不会自动回答，已停止。请检查 ssh 配置。"_s;
    case UnansweredPrompt::configHop:
        return u"ssh 配置为这台服务器设置了跳板（ProxyJump 或 ProxyCommand），无法确认密码提示来自目标服务器，后台命令不会自动回答，已停止。请在服务器设置中填写跳板机，并为跳板机配置密钥或 ssh-agent。"_s;
    }
    return {};
}

QString stalledPromptSentence(const QString &prompt)
{
    static constexpr qsizetype shownLimit = 120;
    QString shown = withoutAnswer(prompt.trimmed());
    if (shown.size() > shownLimit)
        shown = shown.left(shownLimit) + u'…';
    return u"服务器在等待回答“"_s + shown + u"”，后台命令无法回答，已停止。"_s;
}

} // namespace PasswordPrompt
