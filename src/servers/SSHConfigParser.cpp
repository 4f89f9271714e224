#include "SSHConfigParser.h"

#include "ProfileValidator.h"

#include <QHash>
#include <QRegularExpression>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SSHConfigParser {

namespace {

using Block = QHash<QString, QString>; // lower-cased keyword -> first value

const QStringList recognised{u"host"_s, u"hostname"_s, u"user"_s, u"port"_s, u"identityfile"_s, u"proxyjump"_s};

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// A decimal integer with an optional sign that fits 64 bits, else 22.
std::int64_t portOrDefault(const QString &text)
{
    static const QRegularExpression form(u"^[+-]?[0-9]+$"_s);
    if (!form.match(text).hasMatch())
        return 22;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok ? value : 22;
}

QString loginName()
{
    if (const passwd *entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

struct Jump {
    QString user;
    QString host;
    std::int64_t port = 22;
};

// "user@host:port", cut at the first "@" and then the first ":", empty
// pieces ignored. Nothing when no piece names a host.
std::optional<Jump> parseJump(const QString &value)
{
    const QStringList atPieces = [&] {
        const qsizetype at = value.indexOf(u'@');
        QStringList pieces = at < 0 ? QStringList{value} : QStringList{value.left(at), value.mid(at + 1)};
        pieces.removeAll(QString());
        return pieces;
    }();
    if (atPieces.isEmpty())
        return std::nullopt;
    Jump jump;
    const QString hostPart = atPieces.size() == 2 ? atPieces[1] : atPieces[0];
    if (atPieces.size() == 2)
        jump.user = atPieces[0];
    const qsizetype colon = hostPart.indexOf(u':');
    QStringList colonPieces =
        colon < 0 ? QStringList{hostPart} : QStringList{hostPart.left(colon), hostPart.mid(colon + 1)};
    colonPieces.removeAll(QString());
    if (colonPieces.isEmpty())
        return std::nullopt;
    jump.host = colonPieces[0];
    if (colonPieces.size() == 2)
        jump.port = portOrDefault(colonPieces[1]);
    return jump;
}

void finish(Block &block, const QString &group, QList<ServerProfile> &result)
{
    const Block collected = std::exchange(block, {});
    const QString name = collected.value(u"host"_s);
    if (!collected.contains(u"host"_s) || name.contains(u'*') || name.contains(u'?'))
        return;
    ServerProfile p;
    p.name = name;
    p.host = collected.value(u"hostname"_s, name);
    p.port = collected.contains(u"port"_s) ? portOrDefault(collected.value(u"port"_s)) : 22;
    p.username = collected.contains(u"user"_s) ? collected.value(u"user"_s) : loginName();
    p.identityFile = collected.value(u"identityfile"_s);
    p.group = group;
    const QString proxy = collected.value(u"proxyjump"_s);
    if (collected.contains(u"proxyjump"_s) && proxy.toLower() != u"none") {
        const auto jump = parseJump(proxy);
        if (!jump)
            return; // a ProxyJump that names no host cannot be honoured: leave the block out
        p.jumpHostEnabled = true;
        p.jumpHost = jump->host;
        p.jumpPort = jump->port;
        p.jumpUsername = jump->user;
    }
    // Imported text is outside input: a block the validator refuses never
    // becomes a profile.
    if (ProfileValidator::commandLineProblem(p))
        return;
    result.append(p);
}

} // namespace

QList<ServerProfile> parse(const QString &text, const QString &group)
{
    QList<ServerProfile> result;
    Block block;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        QString line = text.mid(start, i - start);
        start = i + 1;
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype gap = 0;
        while (gap < line.size() && !line.at(gap).isSpace())
            ++gap;
        if (gap == line.size())
            continue; // a keyword alone
        qsizetype valueStart = gap;
        while (line.at(valueStart).isSpace())
            ++valueStart;
        const QString keyword = line.left(gap).toLower();
        const QString value = line.mid(valueStart);
        if (keyword == u"host")
            finish(block, group, result);
        if (recognised.contains(keyword) && !block.contains(keyword))
            block.insert(keyword, value);
    }
    finish(block, group, result);
    return result;
}

} // namespace SSHConfigParser
