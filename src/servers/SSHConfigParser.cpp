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

void finish(Block &block, const QString &group, Result &result)
{
    const Block collected = std::exchange(block, {});
    if (!collected.contains(u"host"_s))
        return;
    const QString name = collected.value(u"host"_s);
    const auto skip = [&](const QString &reason) { result.skipped.append({name, reason}); };
    if (name.contains(u'*') || name.contains(u'?'))
        return skip(u"含通配符的 Host 不会导入。"_s);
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
            return skip(u"ProxyJump 没有写明跳板机。"_s); // cannot be honoured
        p.jumpHostEnabled = true;
        p.jumpHost = jump->host;
        p.jumpPort = jump->port;
        p.jumpUsername = jump->user;
    }
    // Imported text is outside input: a block the validator refuses never
    // becomes a profile.
    if (auto problem = ProfileValidator::commandLineProblem(p))
        return skip(*problem);
    result.profiles.append(p);
}


} // namespace

Result read(const QString &text, const QString &group)
{
    Result result;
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
        // As OpenSSH reads it: the keyword ends at white space or "=";
        // then white space, at most one "=", and white space again.
        qsizetype gap = 0;
        while (gap < line.size() && !line.at(gap).isSpace() && line.at(gap) != u'=')
            ++gap;
        qsizetype valueStart = gap;
        bool sawEquals = false;
        while (valueStart < line.size()) {
            const QChar c = line.at(valueStart);
            if (c == u'=' && !sawEquals)
                sawEquals = true;
            else if (!c.isSpace())
                break;
            ++valueStart;
        }
        if (gap == 0 || valueStart == line.size())
            continue; // a keyword alone, or a value without a keyword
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

QList<ServerProfile> parse(const QString &text, const QString &group) { return read(text, group).profiles; }

QString alreadySavedReason() { return u"已有主机、端口和用户名都相同的服务器。"_s; }

QString importSummary(int added, const QList<SkippedHost> &skipped)
{
    // Enough lines to say what happened without an alert taller than the
    // screen.
    constexpr qsizetype listed = 12;
    QString text = added > 0 ? u"已成功导入 "_s + QString::number(added) + u" 台服务器。"_s
                             : u"没有发现可导入的新服务器。通配符 Host 会被跳过。"_s;
    if (skipped.isEmpty())
        return text;
    text += u"\n\n跳过了 "_s + QString::number(skipped.size()) + u" 个 Host："_s;
    for (qsizetype i = 0; i < skipped.size() && i < listed; ++i)
        text += u"\n· "_s + skipped[i].name + u"："_s + skipped[i].reason;
    if (skipped.size() > listed)
        text += u"\n……以及另外 "_s + QString::number(skipped.size() - listed) + u" 个。"_s;
    return text;
}

} // namespace SSHConfigParser
