#pragma once
// The program's own list of trusted SSH host keys ("host-keys.json") and the
// OpenSSH known_hosts file generated from it, apart from the user's own
// OpenSSH files. No state in memory: every call reads the files anew.
//
// check() scans the server with /usr/bin/ssh-keyscan and compares; trust()
// stores a scanned record; hasTrustedKey() and knownHostsPath() serve the
// ssh and scp command lines, which then switch on strict host-key checking.

#include "ServerProfile.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

struct HostKeyRecord {
    QString host; // as the profile gives it: case kept, not trimmed
    std::int64_t port = 22;
    QString algorithm; // "ssh-ed25519", "ecdsa-sha2-nistp256" or "ssh-rsa"
    QString publicKey; // standard Base64 of the key blob
    QString fingerprint; // "SHA256:" + unpadded Base64 of the blob's SHA-256

    // Lower-cased host, ":", port: the name of the record in "host-keys.json".
    QString recordKey() const;

    bool operator==(const HostKeyRecord &) const = default;
};

struct HostKeyCheckResult {
    struct Unknown {
        HostKeyRecord record;
        bool operator==(const Unknown &) const = default;
    };
    struct Changed {
        HostKeyRecord previous;
        HostKeyRecord current;
        bool operator==(const Changed &) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed &) const = default;
    };
    struct Trusted {
        bool operator==(const Trusted &) const = default;
    };

    std::variant<Unknown, Changed, Failed, Trusted> value;

    bool operator==(const HostKeyCheckResult &) const = default;
};

enum class HostKeyError { scanFailed, noSupportedKey };
QString description(HostKeyError error);

namespace HostKeyStore {

// Scans the profile's host and port and compares with the trusted record.
// Returns at once; completion runs later on the GUI thread exactly once,
// unless context is destroyed first (then never). A host that fails the
// profile validator is refused with its sentence and nothing is started.
void check(const ServerProfile &profile, QObject *context,
           std::function<void(const HostKeyCheckResult &)> completion);
// The same, scanning scanHost and scanPort (where the user's ssh
// configuration sends the profile's host) while the record keeps the
// profile's host and port.
void check(const ServerProfile &profile, const QString &scanHost, std::int64_t scanPort, QObject *context,
           std::function<void(const HostKeyCheckResult &)> completion);

// Stores record under its record key and regenerates known_hosts. The error
// is the sentence of the first failing step. An unreadable or undecodable
// "host-keys.json" is moved aside and nothing is stored: the error says so,
// since every host trusted before now counts as unknown.
std::expected<void, QString> trust(const HostKeyRecord &record);

bool hasTrustedKey(const ServerProfile &profile);

// The name a trusted key is listed under in known_hosts: the host, or
// "[HOST]:PORT" off port 22. ssh is told to look it up by this name
// (HostKeyAlias), whatever the user's configuration makes of the host.
QString knownHostsName(const QString &host, std::int64_t port);

// Path of "known_hosts" for UserKnownHostsFile=. Regenerates the file first
// when it is missing or older than a "host-keys.json" that decodes. The
// file need not exist afterwards (no trusted keys).
QString knownHostsPath();

// The sentence for the user when "host-keys.json" exists but cannot be read
// or decoded; the store shows it at start-up.
std::optional<QString> fileProblem();

// Exposed for tests: the pure steps of the scan and of the file format.
std::expected<HostKeyRecord, HostKeyError> parseScan(const QByteArray &output, int exitCode,
                                                     const QString &host, std::int64_t port);
QString knownHostsText(const QList<HostKeyRecord> &records);
QString fingerprint(const QByteArray &keyBlob);

inline constexpr char scannerProgram[] = "/usr/bin/ssh-keyscan";
inline constexpr int scanTimeoutSeconds = 8;

} // namespace HostKeyStore
