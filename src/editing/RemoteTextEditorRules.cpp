#include "RemoteTextEditorRules.h"

#include "RemoteEditReview.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace RemoteTextEditorRules {

std::optional<QString> saveRefusal(const QString &text)
{
    if (text.contains(QChar(0)) || text.toUtf8().size() > RemoteEditReview::maximumBytes)
        return u"只能保存 2 MB 以内、不含空字节的 UTF-8 文本。"_s;
    return std::nullopt;
}

std::optional<qint64> parseLineNumber(const QString &field)
{
    static const QRegularExpression decimal(u"\\A[+-]?[0-9]+\\z"_s);
    if (!decimal.match(field).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

double largerFontSize(double size) { return std::min(size + 1, largestFontSize); }

double smallerFontSize(double size) { return std::max(size - 1, smallestFontSize); }

} // namespace RemoteTextEditorRules
