/*
 * Holds the bookmarks in memory and mirrors them to one settings value. The constructor loads that
 * value once; after that, lookups read memory only, while save() and remove() change memory,
 * rewrite the value through persist() and then emit changed(). The lists live in a hash, which has
 * no order of its own, so a separate list of profile ids supplies it. Both must name the same
 * profiles, because persist() walks the id list alone.
 */
#include "RemoteDirectoryBookmarkStore.h"

#include "JsonText.h"
#include "ServerProfile.h"
#include "StartDirectory.h"

#include <QCoreApplication>
#include <QSettings>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

std::optional<QUuid> uuidFrom(const ordered_json &value)
{
    if (!value.is_string())
        return std::nullopt;
    // Malformed text comes back as the null UUID, so a stored null id is refused along with it.
    const QUuid id = QUuid::fromString(JsonText::toQString(value));
    if (id.isNull())
        return std::nullopt;
    return id;
}

// One malformed item refuses the whole list, and through load() the whole value, so it is set
// aside instead of being lost at the next write.
std::optional<QList<RemoteDirectoryBookmark>> listFrom(const ordered_json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QList<RemoteDirectoryBookmark> list;
    for (const auto &item : value) {
        if (!item.is_object() || !item.contains("id") || !item.contains("name") || !item.contains("path")
            || !item["name"].is_string() || !item["path"].is_string())
            return std::nullopt;
        const auto id = uuidFrom(item["id"]);
        if (!id)
            return std::nullopt;
        list.push_back({*id, JsonText::toQString(item["name"]), JsonText::toQString(item["path"])});
    }
    return list;
}

bool isUsableName(const QString &trimmed)
{
    return !trimmed.isEmpty() && !StartDirectory::holdsControlCharacters(trimmed);
}

} // namespace

RemoteDirectoryBookmarkStore::RemoteDirectoryBookmarkStore(QSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    load();
}

RemoteDirectoryBookmarkStore &RemoteDirectoryBookmarkStore::shared()
{
    // The application object owns both the settings and the store, so it must exist before the
    // first call, and the reference is good only while it lives.
    static auto *store = [] {
        auto *settings = new QSettings(QCoreApplication::instance());
        return new RemoteDirectoryBookmarkStore(settings, QCoreApplication::instance());
    }();
    return *store;
}

void RemoteDirectoryBookmarkStore::load()
{
    const QString storeKey = QString::fromLatin1(key);
    if (!m_settings->contains(storeKey))
        return;
    const QVariant stored = m_settings->value(storeKey);
    const QByteArray bytes = stored.toByteArray();
    const auto json = JsonText::parse(bytes);
    bool ok = json.has_value();
    QHash<QUuid, QList<RemoteDirectoryBookmark>> byProfile;
    QList<QUuid> order;
    // A repeated id keeps its first position but takes the later list: A, x, B, y, A, z gives the
    // order A, B with z under A.
    const auto add = [&](const ordered_json &idValue, const ordered_json &listValue) {
        const auto id = uuidFrom(idValue);
        const auto list = listFrom(listValue);
        if (!id || !list) {
            ok = false;
            return;
        }
        if (!byProfile.contains(*id))
            order.push_back(*id);
        byProfile.insert(*id, *list);
    };
    if (ok && json->is_object()) {
        // Pairs are read two at a time, so an odd count is refused above the loop: the last id
        // would have no list to read.
        for (auto it = json->begin(); it != json->end() && ok; ++it)
            add(ordered_json(it.key()), it.value());
    } else if (ok && json->is_array() && json->size() % 2 == 0) {
        // The other form a dictionary keyed by UUID takes: id, list, id, ...
        for (size_t i = 0; i < json->size() && ok; i += 2)
            add((*json)[i], (*json)[i + 1]);
    } else {
        ok = false;
    }
    // The members are assigned only after everything decoded, so a half-read value never shows.
    if (ok) {
        m_byProfile = byProfile;
        m_profileOrder = order;
        return;
    }

    // Keep the unreadable value where the next save cannot reach it.
    QString aside = QString::fromLatin1(asideKey);
    // Stops at the first key that is free or already holds this same value. The unreadable value
    // stays under the main key until a save, so later starts reuse their copy instead of adding
    // another.
    for (int n = 2; m_settings->contains(aside) && m_settings->value(aside) != stored; ++n)
        aside = QString::fromLatin1(asideKey) + u'.' + QString::number(n);
    m_settings->setValue(aside, stored);
    m_settings->sync();
    m_loadNotice = u"目录书签无法读取，原来的内容已另存为设置项 "_s + aside + u"，书签列表从空白开始。"_s;
}

bool RemoteDirectoryBookmarkStore::save(const QString &name, const QString &path, const QUuid &profile)
{
    const QString trimmed = name.trimmed();
    if (!isUsableName(trimmed) || !StartDirectory::isUsableRemotePath(path))
        return false;
    // Creates an empty list for a new profile, which is why name and path are checked first: a
    // refused call must not leave one behind.
    QList<RemoteDirectoryBookmark> &list = m_byProfile[profile];
    if (!m_profileOrder.contains(profile))
        m_profileOrder.push_back(profile);
    bool renamed = false;
    for (RemoteDirectoryBookmark &bookmark : list) {
        // Paths match as exact text, and a match keeps its id and its place in the list.
        if (bookmark.path == path) {
            bookmark.name = trimmed;
            renamed = true;
            break;
        }
    }
    if (!renamed)
        list.push_back({QUuid::createUuid(), trimmed, path});
    persist();
    Q_EMIT changed();
    return true;
}

void RemoteDirectoryBookmarkStore::remove(const RemoteDirectoryBookmark &bookmark, const QUuid &profile)
{
    auto it = m_byProfile.find(profile);
    if (it != m_byProfile.end()) {
        // Matched by id alone, so a copy taken before a rename still removes its bookmark.
        it->removeIf([&](const RemoteDirectoryBookmark &b) { return b.id == bookmark.id; });
        if (it->isEmpty()) {
            // Erasing ends the life of the iterator, so it comes last; the id leaves the order
            // list too, or persist() would write an empty list for it.
            m_byProfile.erase(it);
            m_profileOrder.removeAll(profile);
        }
    }
    persist();
    Q_EMIT changed();
}

std::optional<RemoteDirectoryBookmark> RemoteDirectoryBookmarkStore::bookmark(const QString &path,
                                                                               const QUuid &profile) const
{
    for (const RemoteDirectoryBookmark &b : m_byProfile.value(profile)) {
        if (b.path == path)
            return b;
    }
    return std::nullopt;
}

void RemoteDirectoryBookmarkStore::persist()
{
    // ordered_json keeps keys as inserted, so the profiles are written in the order of
    // m_profileOrder.
    ordered_json root = ordered_json::object();
    for (const QUuid &profile : m_profileOrder) {
        ordered_json list = ordered_json::array();
        for (const RemoteDirectoryBookmark &b : m_byProfile.value(profile))
        {
            ordered_json item = ordered_json::object();
            item["id"] = JsonText::string(uuidText(b.id));
            item["name"] = JsonText::string(b.name);
            item["path"] = JsonText::string(b.path);
            list.push_back(std::move(item));
        }
        root[uuidText(profile).toStdString()] = list;
    }
    m_settings->setValue(QString::fromLatin1(key), JsonText::dump(root));
    m_settings->sync();
}
