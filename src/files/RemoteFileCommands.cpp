#include "RemoteFileCommands.h"

#include "ShellQuote.h"
#include "StartDirectory.h"
#include "TerminalConnectionIssue.h"

using namespace Qt::StringLiterals;

namespace RemoteFileCommands {

QString makeDirectory(const QString &target) { return u"mkdir -- "_s + ShellQuote::singleQuoted(target); }

QString sshFailure(const QString &sshOutput)
{
    if (const auto issue = TerminalConnectionIssue::classify(sshOutput))
        return issue->message;
    return u"网络连接失败，请检查地址、端口和网络。"_s;
}

void keepSSHOutput(QString &kept, const QString &more)
{
    // ssh says why it failed in its last lines; a chatty login script
    // before them does not matter.
    static constexpr qsizetype keptCharacters = 8192;
    kept += more;
    if (kept.size() > keptCharacters)
        kept.remove(0, kept.size() - keptCharacters);
}

QString rename(const QString &from, const QString &to)
{
    const QString target = ShellQuote::singleQuoted(to);
    if (from == to)
        return u"mv -- "_s + target + u' ' + target;
    return u"test ! -e "_s + target + u" && test ! -h "_s + target + u" && mv -- "_s
        + ShellQuote::singleQuoted(from) + u' ' + target;
}

QString remove(const QStringList &paths)
{
    QString command = u"rm -rf --"_s;
    for (const QString &path : paths)
        command += u' ' + ShellQuote::singleQuoted(path);
    return command;
}

QString joined(const QString &directory, const QString &name)
{
    if (directory.isEmpty())
        return name;
    return directory.endsWith(u'/') ? directory + name : directory + u'/' + name;
}

std::optional<QString> nameProblem(const QString &trimmedName)
{
    if (trimmedName.isEmpty())
        return u"请输入名称。"_s;
    if (trimmedName.contains(u'/'))
        return u"名称不能包含 / 字符。"_s;
    if (trimmedName == u"."_s || trimmedName == u".."_s)
        return u"名称不能是 . 或 ..。"_s;
    if (StartDirectory::holdsControlCharacters(trimmedName))
        return u"名称不能包含控制字符。"_s;
    return std::nullopt;
}

} // namespace RemoteFileCommands
