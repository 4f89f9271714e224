#include "OutsideText.h"

#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace OutsideText {

QString forMenu(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'&', u"&&"_s);
    return escaped;
}

QString forToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Always rich, so the tooltip never guesses; the text itself is escaped.
    // A rich tooltip wraps at a quarter of eighty characters and may break
    // inside "[::1]": lines that short do not wrap at all.
    const QStringList lines = text.split(u'\n');
    const bool allShort = std::all_of(lines.cbegin(), lines.cend(),
                                    [](const QString &line) { return line.size() <= unwrappedLine; });
    if (!allShort)
        return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
    QStringList escaped;
    for (const QString &line : lines)
        escaped << line.toHtmlEscaped();
    return u"<p style=\"white-space:pre\">"_s + escaped.join(u"<br>"_s) + u"</p>"_s;
}

} // namespace OutsideText
