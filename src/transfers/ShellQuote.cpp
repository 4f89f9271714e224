#include "ShellQuote.h"

#include "TerminalCommand.h"

using namespace Qt::StringLiterals;

namespace ShellQuote {

// One quoting rule for every remote command: the terminal's start
// directory uses the same one.
QString singleQuoted(const QString &text)
{
    return TerminalCommand::shellQuoted(text);
}

QString remotePath(const QString &path)
{
    static const QString homeWord = u"\"$HOME\""_s;
    if (path == u"~"_s || path == u"~/"_s)
        return homeWord;
    if (path.startsWith(u"~/"_s))
        return homeWord + u'/' + singleQuoted(path.mid(2));
    return singleQuoted(path);
}

} // namespace ShellQuote
