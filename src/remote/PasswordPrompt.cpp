#include "PasswordPrompt.h"

using namespace Qt::StringLiterals;

namespace PasswordPrompt {

namespace {

// The prompt must stand alone: "admin@h's password:" does not end with
// "min@h's password:" for the user "min".
bool endsWithWord(QStringView text, const QString &word)
{
    if (!text.endsWith(word, Qt::CaseInsensitive))
        return false;
    const qsizetype start = text.size() - word.size();
    return start == 0 || text.at(start - 1).isSpace();
}

void addOnce(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value, Qt::CaseInsensitive))
        list << value;
}

} // namespace

bool isTargetPrompt(QStringView chunk, const QString &user, const QString &host)
{
    if (user.isEmpty() || host.isEmpty())
        return false;
    const QStringView end = chunk.trimmed();
    const QString who = user + u'@' + host;
    return endsWithWord(end, who + u"'s password:"_s)
           || endsWithWord(end, u'(' + who + u") Password:"_s);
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
    }
    return names;
}

bool isTargetPrompt(QStringView chunk, const TargetNames &names)
{
    for (const QString &user : names.users) {
        for (const QString &host : names.hosts) {
            if (isTargetPrompt(chunk, user, host))
                return true;
        }
    }
    return false;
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
    }
    return {};
}

} // namespace PasswordPrompt
