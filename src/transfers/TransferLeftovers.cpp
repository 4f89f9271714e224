#include "TransferLeftovers.h"

#include "JsonText.h"
#include "PathText.h"
#include "TransferStaging.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

template <typename Entry>
std::optional<QList<Entry>> decode(const QByteArray &bytes)
{
    const auto document = JsonText::parse(bytes);
    if (!document || !document->is_array())
        return std::nullopt;
    QList<Entry> entries;
    for (const auto &element : *document) {
        if (!element.is_object() || !element.contains("server") || !element.contains("path")
            || !element["server"].is_string() || !element["path"].is_string())
            return std::nullopt;
        const QUuid server = QUuid::fromString(JsonText::toQString(element["server"]));
        const QString path = JsonText::toQString(element["path"]);
        if (server.isNull() || !TransferStaging::isStagingPath(path))
            continue;
        const Entry entry{server, path};
        if (!entries.contains(entry))
            entries << entry;
    }
    return entries;
}

QString localFolder() { return JsonStoreFile::inDataFolder(u"local-stagings"_s); }

// One file per staging folder, named as the folder (a new name each time).
QString recordOf(const QString &path) { return localFolder() + u'/' + PathText::lastComponent(path); }

} // namespace

void TransferLeftovers::rememberLocal(const QString &path)
{
    if (!TransferStaging::isStagingPath(path) || !QDir().mkpath(localFolder()))
        return;
    QFile record(recordOf(path));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        record.write(QFile::encodeName(path));
}

void TransferLeftovers::forgetLocal(const QString &path)
{
    if (TransferStaging::isStagingPath(path))
        QFile::remove(recordOf(path));
}

QStringList TransferLeftovers::localOnes()
{
    QStringList paths;
    const QDir folder(localFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        QFile record(folder.filePath(name));
        const QString path = record.open(QIODevice::ReadOnly) ? QFile::decodeName(record.read(64 * 1024)) : QString();
        // Only a staging folder's path under its own name is ever handed out.
        if (TransferStaging::isStagingPath(path) && PathText::lastComponent(path) == name)
            paths << path;
        else
            QFile::remove(record.fileName());
    }
    return paths;
}

TransferLeftovers::TransferLeftovers(QString path)
    : m_file(std::move(path))
{
    if (const auto bytes = m_file.read()) {
        if (auto decoded = decode<Entry>(*bytes))
            m_entries = std::move(*decoded);
        else
            m_file.rejectContents();
    }
}

QStringList TransferLeftovers::of(const QUuid &server) const
{
    QStringList paths;
    for (const Entry &entry : m_entries) {
        if (entry.server == server)
            paths << entry.path;
    }
    return paths;
}

std::optional<QString> TransferLeftovers::add(const QUuid &server, const QString &path)
{
    if (!TransferStaging::isStagingPath(path))
        return std::nullopt;
    QList<Entry> entries = m_entries;
    const Entry entry{server, path};
    if (!entries.contains(entry))
        entries << entry;
    return replace(std::move(entries));
}

std::optional<QString> TransferLeftovers::drop(const QUuid &server, const QStringList &paths)
{
    QList<Entry> entries = m_entries;
    entries.removeIf([&](const Entry &entry) { return entry.server == server && paths.contains(entry.path); });
    return replace(std::move(entries));
}

std::optional<QString> TransferLeftovers::replace(QList<Entry> entries)
{
    if (entries == m_entries)
        return std::nullopt;
    json array = json::array();
    for (const Entry &entry : entries)
        array.push_back(json{{"server", JsonText::string(entry.server.toString(QUuid::WithoutBraces).toUpper())},
                             {"path", JsonText::string(entry.path)}});
    if (auto written = m_file.write(JsonText::dump(array)); !written)
        return u"保存服务器上留下的部分副本记录失败："_s + written.error();
    m_entries = std::move(entries);
    return std::nullopt;
}
