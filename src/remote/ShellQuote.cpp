#include "ShellQuote.h"

using namespace Qt::StringLiterals;

namespace ShellQuote {

// The one quoting rule for every remote command, the terminal's start
// directory included.
QString singleQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"'\\''"_s);
    return u'\'' + quoted + u'\'';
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
