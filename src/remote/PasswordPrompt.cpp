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

} // namespace PasswordPrompt
