#include "OutsideText.h"

#include <QTextDocument>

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
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace OutsideText
