#pragma once
// Small bridges between Qt text and nlohmann::ordered_json, shared by every
// JSON store of the program.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace JsonText {

inline nlohmann::ordered_json string(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

inline QString toQString(const nlohmann::ordered_json &value)
{
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Parses without throwing; invalid JSON (including invalid UTF-8) gives nothing.
inline std::optional<nlohmann::ordered_json> parse(const QByteArray &bytes)
{
    auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// Compact output, as every store writes it.
inline QByteArray dump(const nlohmann::ordered_json &json)
{
    const std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A JSON integer that fits a signed 64-bit value.
inline std::optional<std::int64_t> int64(const nlohmann::ordered_json &value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

} // namespace JsonText
