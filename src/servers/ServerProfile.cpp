/*
 * Gives each enumeration case its one fixed text and derives strings and hashes from a profile.
 * The enumeration hashes go through text(), and the profile's hash draws on them for its
 * enumeration fields. Since the codec stores the same texts, changing one here changes the file
 * format as well as the label.
 */
#include "ServerProfile.h"

using namespace Qt::StringLiterals;

QString text(ServerOperatingSystem value)
{
    switch (value) {
    case ServerOperatingSystem::linux: return u"Linux"_s;
    case ServerOperatingSystem::windows: return u"Windows"_s;
    }
    // Reached only by a value outside the enumeration, which is undefined behaviour; a new case
    // needs its own text above.
    Q_UNREACHABLE();
    return {};
}

QString text(ConnectionProtocol value)
{
    switch (value) {
    case ConnectionProtocol::ssh: return u"SSH"_s;
    case ConnectionProtocol::telnet: return u"Telnet"_s;
    case ConnectionProtocol::rdp: return u"RDP"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QString text(TunnelMode value)
{
    switch (value) {
    case TunnelMode::local: return u"本地转发"_s;
    case TunnelMode::remote: return u"远程转发"_s;
    case TunnelMode::dynamic: return u"SOCKS 代理"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QString text(ServerEnvironment value)
{
    switch (value) {
    case ServerEnvironment::unspecified: return u"未标记"_s;
    case ServerEnvironment::production: return u"生产"_s;
    case ServerEnvironment::staging: return u"预发布"_s;
    case ServerEnvironment::testing: return u"测试"_s;
    case ServerEnvironment::development: return u"开发"_s;
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(ServerOperatingSystem value, size_t seed) { return qHash(text(value), seed); }
size_t qHash(ConnectionProtocol value, size_t seed) { return qHash(text(value), seed); }
size_t qHash(TunnelMode value, size_t seed) { return qHash(text(value), seed); }
size_t qHash(ServerEnvironment value, size_t seed) { return qHash(text(value), seed); }

QString ServerProfile::subtitle() const
{
    return text(connectionProtocol) + u" · "_s + username + u'@' + hostAndPort(host, port);
}

bool ServerProfile::usesPrivateKey() const
{
    // A path of blanks counts as no key, and a path left on a Telnet or RDP profile is ignored.
    return connectionProtocol == ConnectionProtocol::ssh && !identityFile.trimmed().isEmpty();
}

size_t qHash(const ServerProfile &p, size_t seed)
{
    // Covers the same 25 fields as the defaulted operator==. A field hashed here must also take
    // part in equality, or equal profiles could hash differently.
    return qHashMulti(seed, p.id, p.name, p.host, p.port, p.username, p.identityFile, p.group,
                      p.keepAliveSeconds, p.rememberPassword, p.operatingSystem, p.connectionProtocol,
                      p.tunnelEnabled, p.tunnelLocalPort, p.tunnelDestinationHost, p.tunnelDestinationPort, p.tunnelMode,
                      p.jumpHostEnabled, p.jumpHost, p.jumpPort, p.jumpUsername, p.autoReconnect,
                      p.maxReconnectAttempts, p.isFavorite, p.environment, p.tabAlias);
}

QString hostAndPort(const QString &host, std::int64_t port)
{
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

QString uuidText(const QUuid &id)
{
    // QUuid prints lower case, hence toUpper().
    return id.toString(QUuid::WithoutBraces).toUpper();
}
