#include "UnreadableEntries.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype namesShown = 3;

} // namespace

void UnreadableEntries::addReason(const QString &reason)
{
    QString text = reason.trimmed();
    while (text.endsWith(u'。') || text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty() && !reasons.contains(text))
        reasons.push_back(text);
}

std::optional<QString> UnreadableEntries::notice() const
{
    if (names.isEmpty())
        return std::nullopt;
    // In name order, not the order the folder happened to give them.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QStringList quoted;
    for (const QString &name : sorted.first(std::min(sorted.size(), namesShown)))
        quoted.push_back(u"“"_s + name + u"”"_s);
    QString text = u"有 "_s + QString::number(names.size()) + u" 项无法查看，未列出："_s + quoted.join(u"、"_s)
                   + (names.size() > namesShown ? u"等。"_s : u"。"_s);
    if (!reasons.isEmpty())
        text += u"原因："_s + reasons.join(u"；"_s) + u"。"_s;
    return text;
}
