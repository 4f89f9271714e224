#include "SSHConfigParser.h"

#include "ProfileValidator.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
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
    std::optional<std::int64_t> port; // as written in the ProxyJump value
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

bool isSet(const Block &block, const QString &keyword)
{
    return block.contains(keyword) && block.value(keyword).toLower() != u"none";
}

// What ssh takes for NAME from this file's Host blocks that name it
// literally (any of a block's names, in any letter case), first value of
// each keyword winning across blocks as in ssh. Blocks with patterns are
// left alone, as they are for the imported hosts themselves.
Block blockFor(const QString &name, const QList<Block> &blocks)
{
    Block merged;
    for (const Block &block : blocks) {
        static const QRegularExpression blanks(u"\\s+"_s);
        const QStringList names = block.value(u"host"_s).split(blanks, Qt::SkipEmptyParts);
        const bool patterns = std::any_of(names.begin(), names.end(), [](const QString &n) {
            return n.contains(u'*') || n.contains(u'?') || n.startsWith(u'!');
        });
        if (patterns || !names.contains(name, Qt::CaseInsensitive))
            continue;
        for (auto it = block.begin(); it != block.end(); ++it)
            merged.insert(it.key(), merged.value(it.key(), it.value()));
    }
    return merged;
}

void finish(const Block &collected, const QList<Block> &blocks, const QString &group, Result &result)
{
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
    if (isSet(collected, u"proxyjump"_s)) {
        const auto jump = parseJump(collected.value(u"proxyjump"_s));
        if (!jump)
            return skip(u"ProxyJump 没有写明跳板机。"_s); // cannot be honoured
        // A jump host that is a Host of this file connects as that block
        // says, unless the ProxyJump value names the user or port itself
        // (ssh passes those on its inner command line).
        const Block hop = blockFor(jump->host, blocks);
        if (isSet(hop, u"proxyjump"_s))
            return skip(u"跳板机 "_s + jump->host + u" 本身还要经过 ProxyJump，只能导入一级跳板机。"_s);
        p.jumpHostEnabled = true;
        p.jumpHost = hop.value(u"hostname"_s, jump->host);
        p.jumpPort = jump->port ? *jump->port
                                : (hop.contains(u"port"_s) ? portOrDefault(hop.value(u"port"_s)) : 22);
        p.jumpUsername = jump->user.isEmpty() ? hop.value(u"user"_s) : jump->user;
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
    QList<Block> blocks;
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
        // A Match line ends the Host block above it as well: what stands
        // under it applies to other hosts than that block's, so it is
        // collected into a block without a host and dropped.
        if (keyword == u"host" || keyword == u"match")
            blocks.append(std::exchange(block, {}));
        if (keyword == u"include")
            result.includes.append(line);
        if (recognised.contains(keyword) && !block.contains(keyword))
            block.insert(keyword, value);
    }
    blocks.append(block);
    // ProxyJump may name a Host further down, so profiles are made once
    // every block is known.
    for (const Block &collected : std::as_const(blocks))
        finish(collected, blocks, group, result);
    return result;
}

QList<ServerProfile> parse(const QString &text, const QString &group) { return read(text, group).profiles; }

QString alreadySavedReason() { return u"已有主机、端口和用户名都相同的服务器。"_s; }

namespace {

// Enough lines to say what happened without an alert taller than the
// screen.
constexpr qsizetype listed = 12;

void appendList(QString &text, const QString &heading, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    text += u"\n\n"_s + heading;
    for (qsizetype i = 0; i < lines.size() && i < listed; ++i)
        text += u"\n· "_s + lines[i];
    if (lines.size() > listed)
        text += u"\n……以及另外 "_s + QString::number(lines.size() - listed) + u" 个。"_s;
}

} // namespace

QString importSummary(int added, const QList<SkippedHost> &skipped, const QStringList &includes)
{
    QString text = added > 0 ? u"已成功导入 "_s + QString::number(added) + u" 台服务器。"_s
                             : u"没有发现可导入的新服务器。通配符 Host 会被跳过。"_s;
    QStringList hosts;
    for (const SkippedHost &host : skipped)
        hosts.append(host.name + u"："_s + host.reason);
    appendList(text, u"跳过了 "_s + QString::number(skipped.size()) + u" 个 Host："_s, hosts);
    appendList(text, u"没有读取 Include 所指的文件，需要时请单独导入它们："_s, includes);
    return text;
}

} // namespace SSHConfigParser
