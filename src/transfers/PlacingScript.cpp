#include "PlacingScript.h"

#include "ShellQuote.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace PlacingScript {

namespace {

// A constant's line or a function, its lines joined by blanks.
struct Block {
    QString name;
    QString text;
};

QList<Block> blocksOf(const QString &source)
{
    static const QRegularExpression constant(u"^(qm_\\w+)=@\\w+@$"_s);
    static const QRegularExpression function(u"^(\\w+)\\(\\) \\{$"_s);
    QList<Block> blocks;
    bool inFunction = false;
    for (const QString &line : source.split(u'\n')) {
        const QString code = line.trimmed();
        if (code.isEmpty() || code.startsWith(u'#'))
            continue;
        if (inFunction) {
            blocks.last().text += u' ' + code;
            inFunction = line != u"}"_s;
        } else if (const auto match = function.match(code); match.hasMatch()) {
            blocks << Block{match.captured(1), code};
            inFunction = true;
        } else if (const auto match = constant.match(code); match.hasMatch()) {
            blocks << Block{match.captured(1), code};
        } else {
            Q_ASSERT_X(false, "PlacingScript", qPrintable(u"a line outside any block: "_s + code));
        }
    }
    return blocks;
}

const QList<Block> &blocks()
{
    static const QList<Block> all = blocksOf(source());
    return all;
}

} // namespace

QString source()
{
    QFile file(u":/quellmark/transfers/placing.sh"_s);
    const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT_X(opened, "PlacingScript", "placing.sh is not compiled in");
    return QString::fromUtf8(file.readAll());
}

QString oneLine(const QString &entry, const QHash<QString, QString> &words, const QHash<QString, QString> &commands)
{
    static const QRegularExpression name(u"[A-Za-z_]\\w*"_s);
    static const QRegularExpression placeholder(u"@(\\w+)@"_s);
    QHash<QString, const Block *> byName;
    for (const Block &block : blocks())
        byName.insert(block.name, &block);

    // Every block the entry uses, and every block those use.
    QSet<QString> used{entry};
    QStringList pending{entry};
    while (!pending.isEmpty()) {
        const Block *block = byName.value(pending.takeLast());
        Q_ASSERT_X(block, "PlacingScript", qPrintable(u"no such function: "_s + entry));
        if (!block)
            return {};
        for (auto it = name.globalMatch(block->text); it.hasNext();) {
            const QString word = it.next().captured();
            if (byName.contains(word) && !used.contains(word)) {
                used.insert(word);
                pending << word;
            }
        }
    }

    QStringList parts;
    for (const Block &block : blocks()) {
        if (!used.contains(block.name))
            continue;
        QString text;
        qsizetype at = 0;
        for (auto it = placeholder.globalMatch(block.text); it.hasNext();) {
            const auto match = it.next();
            const QString key = match.captured(1);
            text += block.text.mid(at, match.capturedStart() - at);
            if (commands.contains(key)) {
                text += commands.value(key);
            } else {
                Q_ASSERT_X(words.contains(key), "PlacingScript", qPrintable(u"nothing fills @"_s + key + u'@'));
                text += ShellQuote::singleQuoted(words.value(key));
            }
            at = match.capturedEnd();
        }
        parts << text + block.text.mid(at);
    }
    parts << entry + u" \"$@\""_s;
    return parts.join(u"; "_s);
}

} // namespace PlacingScript
