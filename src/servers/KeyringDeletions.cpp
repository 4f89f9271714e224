/*
 * Keeps a list of keyring items still to be deleted, in memory and in a JSON file, so that
 * unfinished deletions outlast the program's run. The constructor loads the list; add(), drop()
 * and carryOut() each work out a new one and pass it to replace(), which stores and writes it only
 * if it differs. An item leaves the list when it is dropped or when deleteItems() no longer
 * reports it as left.
 */
#include "KeyringDeletions.h"

#include "JsonText.h"

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// All or nothing: one element with a wrong type or an extra member refuses the whole file, so the
// constructor has it set aside instead of a later write losing that element. An empty array is a
// valid empty list.
std::optional<QList<KeychainItem>> decode(const QByteArray &bytes)
{
    const auto document = JsonText::parse(bytes);
    if (!document || !document->is_array())
        return std::nullopt;
    QList<KeychainItem> items;
    for (const auto &element : *document) {
        if (!element.is_object() || element.size() != 2 || !element.contains("service")
            || !element.contains("account") || !element["service"].is_string() || !element["account"].is_string())
            return std::nullopt;
        const KeychainItem item{JsonText::toQString(element["service"]), JsonText::toQString(element["account"])};
        if (!items.contains(item))
            items << item;
    }
    return items;
}

QByteArray encode(const QList<KeychainItem> &items)
{
    json array = json::array();
    for (const KeychainItem &item : items)
        array.push_back(json{{"service", JsonText::string(item.service)}, {"account", JsonText::string(item.account)}});
    return JsonText::dump(array);
}

} // namespace

KeyringDeletions::KeyringDeletions(QString path)
    : m_file(std::move(path))
{
    if (const auto bytes = m_file.read()) {
        if (auto decoded = decode(*bytes))
            m_items = std::move(*decoded);
        else
            m_file.rejectContents();
    }
}

std::optional<QString> KeyringDeletions::add(const QList<KeychainItem> &items)
{
    // A copy, because replace() needs the old m_items to tell whether anything changed.
    QList<KeychainItem> listed = m_items;
    for (const KeychainItem &item : items) {
        if (!listed.contains(item))
            listed << item;
    }
    return replace(std::move(listed));
}

std::optional<QString> KeyringDeletions::drop(const KeychainItem &item)
{
    QList<KeychainItem> listed = m_items;
    listed.removeAll(item);
    return replace(std::move(listed));
}

std::optional<QString> KeyringDeletions::carryOut(KeychainBackend &backend)
{
    if (m_items.isEmpty())
        return std::nullopt;
    // If nothing could be removed, the same list comes back and no write follows.
    return replace(KeychainStore::deleteItems(backend, m_items));
}

std::optional<QString> KeyringDeletions::replace(QList<KeychainItem> items)
{
    if (items == m_items)
        return std::nullopt;
    m_items = std::move(items);
    if (auto written = m_file.write(encode(m_items)); !written)
        return u"保存待删除的密码记录失败："_s + written.error();
    return std::nullopt;
}
