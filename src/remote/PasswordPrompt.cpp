/*
 * Pure text functions that sort what an ssh client prints or asks, and supply the sentences a
 * stopped run ends with. They keep no state: lastLine takes the previous unfinished line and
 * returns the next, so the caller carries it from chunk to chunk. The checks for a refused login
 * share one parser, refusedMethods, and hopFailure in turn builds on isPasswordRefusal.
 */
#include "PasswordPrompt.h"

using namespace Qt::StringLiterals;

namespace PasswordPrompt {

namespace {

const QString passwordEnd = u"password:"_s;

// "publickey,password" of a refusal line.
std::optional<QStringView> refusedMethods(QStringView line)
{
    // For "u@h: Permission denied (publickey,password)." the marker is found at 3 and is 21 long,
    // so the list starts at 24 and runs 44 - 2 - 24 = 18 characters. The marker holds neither ")"
    // nor ".", so it cannot overlap the ending and the length is never negative. The result is a
    // view into line, which must outlive it.
    const QStringView text = line.trimmed();
    static const QString denied = u": Permission denied ("_s;
    const qsizetype at = text.indexOf(denied);
    if (at < 0 || !text.endsWith(u")."_s))
        return std::nullopt;
    const qsizetype open = at + denied.size();
    return text.sliced(open, text.size() - 2 - open);
}

} // namespace

QString lastLine(const QString &line, QStringView clean)
{
    const qsizetype newline = clean.lastIndexOf(u'\n');
    // Without a newline the chunk continues the old line; with one, the old line is complete and
    // dropped.
    QString next = newline < 0 ? line + clean.toString() : clean.mid(newline + 1).toString();
    // "50%\r100%" leaves "100%".
    if (const qsizetype carriageReturn = next.lastIndexOf(u'\r'); carriageReturn >= 0)
        next.remove(0, carriageReturn + 1);
    // The end is kept, not the start, because a prompt is recognised by how its line ends.
    if (next.size() > lineLimit)
        next = next.right(lineLimit);
    return next;
}

bool endsLikeQuestion(QStringView line)
{
    const QStringView text = line.trimmed();
    // The full-width colon and question mark count too, for prompts in Chinese.
    return text.endsWith(u':') || text.endsWith(u'?') || text.endsWith(u'：') || text.endsWith(u'？');
}

Kind kindOf(QStringView question)
{
    const QStringView text = question.trimmed();
    // The first match wins, so a text that mentions a passphrase is never taken for a password
    // question, even if it ends in "password:".
    if (text.contains(u"passphrase"_s, Qt::CaseInsensitive) || text.startsWith(u"Enter PIN for"_s, Qt::CaseInsensitive))
        return Kind::passphrase;
    if (text.contains(u"(yes/no"_s, Qt::CaseInsensitive))
        return Kind::hostKeyQuestion;
    if (text.endsWith(passwordEnd, Qt::CaseInsensitive))
        return Kind::password;
    return Kind::other;
}

bool isLoginRefusal(QStringView line) { return refusedMethods(line).has_value(); }

bool isPasswordRefusal(QStringView line)
{
    const auto methods = refusedMethods(line);
    if (!methods)
        return false;
    // Methods are compared whole and in exact case. An empty list splits into one empty piece and
    // gives false.
    for (QStringView method : methods->split(u',')) {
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

QString sentence(UnansweredPrompt prompt)
{
    // There is no default, so a compiler can warn when a new enumerator has no sentence here.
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
    case UnansweredPrompt::lockedKey:
        return u"私钥有口令，后台命令不会询问口令，无法用它登录。请先在本机上用 ssh-add 解锁私钥。"_s;
    case UnansweredPrompt::hopPassword:
        return u"ssh 配置添加的跳板（ProxyJump 或 ProxyCommand）在询问密码，已保存的密码只交给目标服务器，后台命令已停止。请为跳板配置密钥或 ssh-agent。"_s;
    }
    return {};
}

QString shownQuestion(const QString &prompt)
{
    static constexpr qsizetype shownLimit = 120;
    QString shown;
    // simplified() alone would keep control characters that are not white space, such as escape,
    // so they become blanks first.
    for (const QChar c : prompt)
        shown += c.category() == QChar::Other_Control ? u' ' : c;
    shown = shown.simplified();
    // The ellipsis comes on top of the limit: 130 characters become 120 and "…".
    if (shown.size() > shownLimit)
        shown = shown.left(shownLimit) + u'…';
    return shown;
}

QString stalledPromptSentence(const QString &prompt)
{
    return u"服务器在等待回答“"_s + shownQuestion(prompt) + u"”，后台命令无法回答，已停止。"_s;
}

} // namespace PasswordPrompt
