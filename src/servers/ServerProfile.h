#pragma once
// One saved server: a plain value that every subsystem receives as a copy.
// The field order is the JSON key order and the order equality and hashing
// visit; ServerProfileCodec reads and writes the stored form.

#include "EnumText.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <array>
#include <cstdint>

enum class ServerOperatingSystem { linux, windows };
enum class ConnectionProtocol { ssh, telnet, rdp };
enum class TunnelMode { local, remote, dynamic };
enum class ServerEnvironment { unspecified, production, staging, testing, development };

// The one text of each case is both its stored JSON value and its label.
QString text(ServerOperatingSystem value);
QString text(ConnectionProtocol value);
QString text(TunnelMode value);
QString text(ServerEnvironment value);

template <>
struct EnumCases<ServerOperatingSystem> {
    static constexpr std::array values{ServerOperatingSystem::linux, ServerOperatingSystem::windows};
};
template <>
struct EnumCases<ConnectionProtocol> {
    static constexpr std::array values{ConnectionProtocol::ssh, ConnectionProtocol::telnet,
                                       ConnectionProtocol::rdp};
};
template <>
struct EnumCases<TunnelMode> {
    static constexpr std::array values{TunnelMode::local, TunnelMode::remote, TunnelMode::dynamic};
};
template <>
struct EnumCases<ServerEnvironment> {
    static constexpr std::array values{ServerEnvironment::unspecified, ServerEnvironment::production,
                                       ServerEnvironment::staging, ServerEnvironment::testing,
                                       ServerEnvironment::development};
};

// Each enumeration hashes as its text.
size_t qHash(ServerOperatingSystem value, size_t seed = 0);
size_t qHash(ConnectionProtocol value, size_t seed = 0);
size_t qHash(TunnelMode value, size_t seed = 0);
size_t qHash(ServerEnvironment value, size_t seed = 0);

// The group a profile lands in when nothing else is said.
inline constexpr char16_t defaultServerGroup[] = u"我的服务器";

struct ServerProfile {
    QUuid id = QUuid::createUuid();
    QString name;
    QString host;
    std::int64_t port = 22;
    QString username = QStringLiteral("root");
    QString identityFile;
    QString group = QString::fromUtf16(defaultServerGroup);
    std::int64_t keepAliveSeconds = 30;
    bool rememberPassword = false;
    ServerOperatingSystem operatingSystem = ServerOperatingSystem::linux;
    ConnectionProtocol connectionProtocol = ConnectionProtocol::ssh;
    bool tunnelEnabled = false;
    std::int64_t tunnelLocalPort = 8080;
    QString tunnelDestinationHost = QStringLiteral("127.0.0.1");
    std::int64_t tunnelDestinationPort = 80;
    TunnelMode tunnelMode = TunnelMode::local;
    bool jumpHostEnabled = false;
    QString jumpHost;
    std::int64_t jumpPort = 22;
    QString jumpUsername;
    bool autoReconnect = true;
    std::int64_t maxReconnectAttempts = 5;
    bool isFavorite = false;
    ServerEnvironment environment = ServerEnvironment::unspecified;
    QString tabAlias;

    // "SSH · root@example.org:22", "SSH · root@[::1]:22"
    QString subtitle() const;
    // An SSH profile with a non-blank key path; such a profile is never given a password.
    bool usesPrivateKey() const;

    bool operator==(const ServerProfile &) const = default;
};

size_t qHash(const ServerProfile &profile, size_t seed = 0);

// A host and its port as shown together: "example.org:22", and a host that
// holds ":" (an IPv6 address) in brackets, "[::1]:22", so the port reads
// apart from the address.
QString hostAndPort(const QString &host, std::int64_t port);

// The 36-character upper-case form used in files and as the keyring account.
QString uuidText(const QUuid &id);
