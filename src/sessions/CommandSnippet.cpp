/*
 * Flags commands worth a question before sending, hashes snippets, and turns lists of them into
 * JSON and back. encodeList and decodeList share the same four keys, so a key changed in one must
 * change in the other. Decoding gives either the complete list or a sentence naming the first
 * problem met.
 */
#include "CommandSnippet.h"

#include "JsonText.h"
#include "ServerProfile.h"

using namespace Qt::StringLiterals;

bool CommandSnippet::isPotentiallyDangerous() const
{
    // Lower-casing lets "sudo Reboot" match; word boundaries play no part, so "echo rebooted" is
    // flagged too.
    const QString text = command.toLower();
    for (QStringView pattern : {u"rm -rf", u"mkfs", u"shutdown", u"reboot", u":(){", u"dd if="}) {
        if (text.contains(pattern))
            return true;
    }
    return false;
}

// Covers the fields that operator== compares, so equal snippets hash alike, as QHash requires.
size_t qHash(const CommandSnippet &s, size_t seed)
{
    return qHashMulti(seed, s.id, s.name, s.command, s.group);
}

namespace CommandSnippetCodec {

QByteArray encodeList(const QList<CommandSnippet> &snippets)
{
    auto array = nlohmann::ordered_json::array();
    for (const CommandSnippet &s : snippets) {
        // ordered_json keeps insertion order; the library's default object type would sort the
        // keys by name.
        nlohmann::ordered_json object;
        object["id"] = JsonText::string(uuidText(s.id));
        object["name"] = JsonText::string(s.name);
        object["command"] = JsonText::string(s.command);
        object["group"] = JsonText::string(s.group);
        array.push_back(std::move(object));
    }
    return JsonText::dump(array);
}

std::expected<QList<CommandSnippet>, QString> decodeList(const QByteArray &bytes)
{
    const auto json = JsonText::parse(bytes);
    if (!json || !json->is_array())
        return std::unexpected(u"不是 JSON 数组"_s);
    QList<CommandSnippet> list;
    for (const auto &element : *json) {
        if (!element.is_object())
            return std::unexpected(u"元素不是对象"_s);
        // A missing key and a value that is not a string both give nothing; an empty string is
        // present and passes.
        const auto field = [&](const char *key) -> std::optional<QString> {
            const auto it = element.find(key);
            if (it == element.end() || !it->is_string())
                return std::nullopt;
            return JsonText::toQString(*it);
        };
        const auto id = field("id");
        const auto name = field("name");
        const auto command = field("command");
        const auto group = field("group");
        if (!id || !name || !command || !group)
            return std::unexpected(u"缺少 id、name、command 或 group"_s);
        // fromString answers the null UUID for malformed text, so that value cannot serve as an id
        // either.
        const QUuid uuid = QUuid::fromString(*id);
        if (uuid.isNull())
            return std::unexpected(u"id 不是 UUID"_s);
        list.append(CommandSnippet{uuid, *name, *command, *group});
    }
    return list;
}

} // namespace CommandSnippetCodec
