#include "TransferLeftovers.h"

#include "JsonText.h"
#include "TransferStaging.h"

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

} // namespace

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
