#include "SSHConfigImport.h"

#include "SSHConfigParser.h"
#include "ServerStore.h"

#include <QFile>
#include <QStringDecoder>
#include <expected>

using namespace Qt::StringLiterals;

namespace {

const QString importGroup = u"SSH Config"_s;
const QString readFailed = u"读取 SSH Config 失败："_s;

std::expected<QString, QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::unexpected(u"文件不是有效的 UTF-8 文本。"_s);
    return text;
}

} // namespace

namespace SSHConfigImport {

QString importFile(ServerStore &store, const QString &path)
{
    const auto text = readText(path);
    if (!text)
        return readFailed + text.error();
    const SSHConfigParser::Result read = SSHConfigParser::read(*text, importGroup);
    QList<ServerProfile> known;
    const int added = store.importProfiles(read.profiles, &known);
    QList<SSHConfigParser::SkippedHost> skipped = read.skipped;
    for (const ServerProfile &p : std::as_const(known))
        skipped.append({p.name, SSHConfigParser::alreadySavedReason()});
    return SSHConfigParser::importSummary(added, skipped, read.includes);
}

} // namespace SSHConfigImport
