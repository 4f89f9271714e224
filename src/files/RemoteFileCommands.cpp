#include "RemoteFileCommands.h"

#include "PathText.h"
#include "ShellQuote.h"
#include "StartDirectory.h"
#include "TerminalConnectionIssue.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RemoteFileCommands {

QString makeDirectory(const QString &target) { return u"mkdir -- "_s + ShellQuote::singleQuoted(target); }

QString sshFailure(const QString &sshOutput)
{
    if (const auto issue = TerminalConnectionIssue::classify(sshOutput))
        return issue->message;
    return TerminalConnectionIssue::networkFailureMessage.toString();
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

std::expected<QString, QString> typedName(const QString &value, const std::optional<FileEntry> &renamed)
{
    const QString name = value.trimmed();
    if (const auto problem = nameProblem(name))
        return std::unexpected(*problem);
    if (renamed && renamed->hasEscapedName)
        return std::unexpected(unusableNameMessage(*renamed));
    return name;
}

std::expected<QString, QString> nameCommand(const QString &directory, const QString &value,
                                            const std::optional<FileEntry> &renamed, const QList<FileEntry> &listed)
{
    const auto name = typedName(value, renamed);
    if (!name)
        return name;
    const QString target = PathText::joined(directory, *name);
    if (!renamed)
        return makeDirectory(target);
    if (*name != renamed->name
        && std::ranges::any_of(listed, [&](const FileEntry &e) { return e.name == *name; }))
        return std::unexpected(u"已有名为“"_s + *name + u"”的项目，未重命名。"_s);
    return rename(renamed->path, target);
}

} // namespace RemoteFileCommands
