/*
 * Converts profiles to and from their JSON objects, and whole lists to and from a JSON array.
 * encode() assigns every field in turn, while decode() starts from a default profile and lets a
 * Reader overwrite it key by key. The Reader holds the first error, which decode() looks at once,
 * after the last read. The list functions add parsing and dumping around these two, and reading
 * stops at the first element that fails.
 */
#include "ServerProfileCodec.h"

#include "JsonText.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace ServerProfileCodec {

namespace {

QString keyText(const char *key) { return QString::fromLatin1(key); }

QString wrongType(const char *key, const QString &expected)
{
    return u"字段“%1”应为%2。"_s.arg(keyText(key), expected);
}

// Reads one object key by key in field order; the first failure sticks and
// later reads do nothing, so decode() reads as a straight list of fields.
class Reader {
public:
    explicit Reader(const json &object) : m_object(object) {}

    // A null value counts as absent: "port": null leaves the port at 22, while "host": null is
    // reported as a missing key.
    const json *present(const char *key) const
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    void requiredString(const char *key, QString &field)
    {
        // Without this guard, here and in the other reads, a later failure would replace the first
        // message.
        if (!m_error.isEmpty())
            return;
        const json *value = present(key);
        if (!value)
            m_error = u"缺少字段“%1”。"_s.arg(keyText(key));
        else if (!value->is_string())
            m_error = wrongType(key, u"文本"_s);
        else
            field = JsonText::toQString(*value);
    }

    void string(const char *key, QString &field)
    {
        if (!m_error.isEmpty())
            return;
        if (const json *value = present(key)) {
            if (value->is_string())
                field = JsonText::toQString(*value);
            else
                m_error = wrongType(key, u"文本"_s);
        }
    }

    void integer(const char *key, std::int64_t &field)
    {
        if (!m_error.isEmpty())
            return;
        if (const json *value = present(key)) {
            // Any number int64() accepts is stored as it is; port limits and other ranges are not
            // checked here.
            if (const auto number = JsonText::int64(*value))
                field = *number;
            else
                m_error = wrongType(key, u"整数"_s);
        }
    }

    void flag(const char *key, bool &field)
    {
        if (!m_error.isEmpty())
            return;
        if (const json *value = present(key)) {
            if (value->is_boolean())
                field = value->get<bool>();
            else
                m_error = wrongType(key, u"true 或 false"_s);
        }
    }

    template <typename E>
    void enumeration(const char *key, E &field)
    {
        if (!m_error.isEmpty())
            return;
        if (const json *value = present(key)) {
            // A value that is no string and a text that matches no case both end as nullopt, so
            // they share one message.
            const auto parsed = value->is_string() ? fromText<E>(JsonText::toQString(*value)) : std::nullopt;
            if (parsed)
                field = *parsed;
            else
                m_error = u"字段“%1”的值无法识别。"_s.arg(keyText(key));
        }
    }

    // An unknown environment text is no failure: it reads as unspecified.
    void lenientEnvironment(const char *key, ServerEnvironment &field)
    {
        if (!m_error.isEmpty())
            return;
        if (const json *value = present(key)) {
            // Only the text is treated leniently; a number or an object under this key still fails
            // as a wrong type.
            if (value->is_string())
                field = fromText<ServerEnvironment>(JsonText::toQString(*value)).value_or(ServerEnvironment::unspecified);
            else
                m_error = wrongType(key, u"文本"_s);
        }
    }

    void uuid(const char *key, QUuid &field)
    {
        if (!m_error.isEmpty())
            return;
        const json *value = present(key);
        if (!value)
            return; // the profile keeps the fresh id it was made with
        // Checked before the conversion because QUuid::fromString() also takes braces and answers
        // malformed text with a null id instead of an error. Letters of either case pass, so the
        // upper-case form encode() writes reads back.
        static const QRegularExpression form(
            u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
        const QString text = value->is_string() ? JsonText::toQString(*value) : QString();
        if (value->is_string() && form.match(text).hasMatch())
            field = QUuid::fromString(text);
        else
            m_error = u"字段“%1”不是有效的 UUID。"_s.arg(keyText(key));
    }

    // Empty while every key read so far was fine.
    const QString &error() const { return m_error; }

private:
    // Held by reference, so the JSON object must outlive the reader; in decode() it is the
    // caller's argument.
    const json &m_object;
    QString m_error;
};

} // namespace

json encode(const ServerProfile &p)
{
    using JsonText::string;
    // ordered_json keeps insertion order, so the order of these assignments is the key order in
    // the file. A new field needs a line here and a matching read in decode().
    json o = json::object();
    o["id"] = string(uuidText(p.id));
    o["name"] = string(p.name);
    o["host"] = string(p.host);
    o["port"] = p.port;
    o["username"] = string(p.username);
    o["identityFile"] = string(p.identityFile);
    o["group"] = string(p.group);
    o["keepAliveSeconds"] = p.keepAliveSeconds;
    o["rememberPassword"] = p.rememberPassword;
    o["operatingSystem"] = string(text(p.operatingSystem));
    o["connectionProtocol"] = string(text(p.connectionProtocol));
    o["tunnelEnabled"] = p.tunnelEnabled;
    o["tunnelLocalPort"] = p.tunnelLocalPort;
    o["tunnelDestinationHost"] = string(p.tunnelDestinationHost);
    o["tunnelDestinationPort"] = p.tunnelDestinationPort;
    o["tunnelMode"] = string(text(p.tunnelMode));
    o["jumpHostEnabled"] = p.jumpHostEnabled;
    o["jumpHost"] = string(p.jumpHost);
    o["jumpPort"] = p.jumpPort;
    o["jumpUsername"] = string(p.jumpUsername);
    o["autoReconnect"] = p.autoReconnect;
    o["maxReconnectAttempts"] = p.maxReconnectAttempts;
    o["isFavorite"] = p.isFavorite;
    o["environment"] = string(text(p.environment));
    o["tabAlias"] = string(p.tabAlias);
    return o;
}

std::expected<ServerProfile, QString> decode(const json &object)
{
    if (!object.is_object())
        return std::unexpected(u"服务器条目不是 JSON 对象。"_s);
    // The defaults stand for every optional key that is absent. An object with just "name", "host"
    // and "username" becomes an SSH profile on port 22 with a fresh id and the default group.
    ServerProfile p;
    Reader r(object);
    // The order of the reads decides which error is told: with a text as "port" and no "username",
    // the message names "port".
    r.uuid("id", p.id);
    r.requiredString("name", p.name);
    r.requiredString("host", p.host);
    r.integer("port", p.port);
    r.requiredString("username", p.username);
    r.string("identityFile", p.identityFile);
    r.string("group", p.group);
    r.integer("keepAliveSeconds", p.keepAliveSeconds);
    r.flag("rememberPassword", p.rememberPassword);
    r.enumeration("operatingSystem", p.operatingSystem);
    r.enumeration("connectionProtocol", p.connectionProtocol);
    r.flag("tunnelEnabled", p.tunnelEnabled);
    r.integer("tunnelLocalPort", p.tunnelLocalPort);
    r.string("tunnelDestinationHost", p.tunnelDestinationHost);
    r.integer("tunnelDestinationPort", p.tunnelDestinationPort);
    r.enumeration("tunnelMode", p.tunnelMode);
    r.flag("jumpHostEnabled", p.jumpHostEnabled);
    r.string("jumpHost", p.jumpHost);
    r.integer("jumpPort", p.jumpPort);
    r.string("jumpUsername", p.jumpUsername);
    r.flag("autoReconnect", p.autoReconnect);
    r.integer("maxReconnectAttempts", p.maxReconnectAttempts);
    r.flag("isFavorite", p.isFavorite);
    r.lenientEnvironment("environment", p.environment);
    r.string("tabAlias", p.tabAlias);
    // After a failure p is only partly filled, so it is dropped and just the message is returned.
    if (!r.error().isEmpty())
        return std::unexpected(r.error());
    return p;
}

QByteArray encodeList(const QList<ServerProfile> &profiles)
{
    json array = json::array();
    for (const ServerProfile &p : profiles)
        array.push_back(encode(p));
    return JsonText::dump(array);
}

std::expected<QList<ServerProfile>, QString> decodeList(const QByteArray &bytes)
{
    const auto document = JsonText::parse(bytes);
    if (!document)
        return std::unexpected(u"内容不是有效的 JSON。"_s);
    if (!document->is_array())
        return std::unexpected(u"内容不是服务器列表（JSON 数组）。"_s);
    QList<ServerProfile> profiles;
    profiles.reserve(qsizetype(document->size()));
    for (size_t i = 0; i < document->size(); ++i) {
        auto profile = decode((*document)[i]);
        // The message counts from one: a failure at index 2 is reported as "第 3 个服务器". The
        // profiles already read are discarded with it, so the caller never gets a shortened list.
        if (!profile)
            return std::unexpected(u"第 %1 个服务器：%2"_s.arg(i + 1).arg(profile.error()));
        profiles.append(std::move(*profile));
    }
    return profiles;
}

} // namespace ServerProfileCodec
