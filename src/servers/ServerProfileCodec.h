#pragma once
// The stored JSON form of a ServerProfile: all 25 keys in field order on
// write; on read, keys in any order with strict types ("name", "host" and
// "username" required, enumerations by their exact texts, "environment"
// lenient). "servers.json" is an array of these objects.

#include "ServerProfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <expected>
#include <nlohmann/json.hpp>

namespace ServerProfileCodec {

nlohmann::ordered_json encode(const ServerProfile &profile);

// The error names the first offending key.
std::expected<ServerProfile, QString> decode(const nlohmann::ordered_json &object);

// Compact UTF-8 JSON array, in list order.
QByteArray encodeList(const QList<ServerProfile> &profiles);

// One element that fails to read fails the whole array.
std::expected<QList<ServerProfile>, QString> decodeList(const QByteArray &bytes);

} // namespace ServerProfileCodec
