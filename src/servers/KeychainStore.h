#pragma once
// Remembered passwords in the system keyring, one item per profile: the
// service name and the profile's id text as account. Writes go to the
// current service only; the older service is still read and deleted.
//
// The keyring itself sits behind KeychainBackend so the store's tests can
// count calls and fail on demand; the program uses systemBackend()
// (QtKeychain over the Secret Service, no plain-text fallback).

#include "ServerProfile.h"

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>

// The raw item operations. Every call completes before it returns (or the
// user stopped waiting for it: a failure like any other).
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // The item's bytes, or nothing for any failure (missing, locked, refused).
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) = 0;
    // Creates or replaces the item; 0 on success, else the keyring's error code.
    virtual int write(const QString &service, const QString &account, const QString &password) = 0;
    // Removes the item if it is there; failures are not reported.
    virtual void remove(const QString &service, const QString &account) = 0;
};

struct KeychainError {
    // The user stopped waiting for the keyring (a locked one, say).
    static constexpr int stoppedWaiting = -1;
    int status = 0; // the keyring's error code, or stoppedWaiting
    QString description() const; // "钥匙串操作失败（N）", "已停止等待系统密钥环"
    bool operator==(const KeychainError &) const = default;
};

namespace KeychainStore {

inline constexpr char service[] = "com.local.quellmark.ssh-password";
inline constexpr char legacyService[] = "com.local.Tovikssh.ssh-password";

KeychainBackend &systemBackend();

// The password under the given service, or nothing (also for data that is not UTF-8).
std::optional<QString> readPassword(KeychainBackend &backend, const ServerProfile &profile, const QString &service);

// Stores the password under the current service.
std::expected<void, KeychainError> setPassword(KeychainBackend &backend, const QString &password,
                                               const ServerProfile &profile);

// Removes the items under the current and the older service; never fails.
void deletePassword(KeychainBackend &backend, const ServerProfile &profile);

} // namespace KeychainStore
