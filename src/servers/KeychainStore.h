#pragma once
// Remembered passwords in the system keyring, one item per profile: the
// service name and the profile's id text as account. Writes go to the
// current service only; the older service is still read and deleted.
//
// The keyring itself sits behind KeychainBackend so the store's tests can
// count calls and fail on demand; the program uses systemBackend()
// (QtKeychain over the Secret Service, no plain-text fallback).
//
// Every answer says whether the keyring really answered: a lookup is
// "there is no such item" only when the keyring said so, never when it was
// locked, missing, or the user stopped waiting for it.

#include "ServerProfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <optional>

struct KeychainError {
    // The user stopped waiting for the keyring (a locked one, say).
    static constexpr int stoppedWaiting = -1;
    int status = 0; // the keyring's error code, or stoppedWaiting
    QString description() const; // "钥匙串操作失败（N）", "已停止等待系统密钥环"
    bool operator==(const KeychainError &) const = default;
};

// One keyring item: the service and the account (a profile's id text).
struct KeychainItem {
    QString service;
    QString account;
    bool operator==(const KeychainItem &) const = default;
};

// The raw item operations. Every call completes before it returns, or the
// user stopped waiting for it (KeychainError::stoppedWaiting). The keyring
// takes one call at a time, so a call the user stopped waiting for still
// holds the keyring up until it ends; isHeldUp() says so and
// answeredAfterStop() tells when such a call got the keyring's answer after all.
class KeychainBackend : public QObject {
    Q_OBJECT
public:
    // The item's bytes; nothing when the keyring says there is no such item.
    virtual std::expected<std::optional<QByteArray>, KeychainError> read(const QString &service,
                                                                          const QString &account) = 0;
    // Creates or replaces the item; 0 on success, else the keyring's error code.
    virtual int write(const QString &service, const QString &account, const QString &password) = 0;
    // Removes the item; 0 also when there was none, else the keyring's error code.
    virtual int remove(const QString &service, const QString &account) = 0;
    // A call the user stopped waiting for has not ended yet: a new call
    // would only queue behind it.
    virtual bool isHeldUp() const { return false; }

Q_SIGNALS:
    // The calls the user stopped waiting for are over, and at least one of
    // them ended with the keyring's answer (it was unlocked at last): the
    // keyring answers again.
    void answeredAfterStop();
};

namespace KeychainStore {

inline constexpr char service[] = "com.local.quellmark.ssh-password";
inline constexpr char legacyService[] = "com.local.Tovikssh.ssh-password";

KeychainBackend &systemBackend();

// The password under the given service; nothing when the keyring has no
// such item (or holds data that is not UTF-8); an error when it gave no
// answer.
std::expected<std::optional<QString>, KeychainError> readPassword(KeychainBackend &backend, const ServerProfile &profile,
                                                                  const QString &service);

// Stores the password under the current service.
std::expected<void, KeychainError> setPassword(KeychainBackend &backend, const QString &password,
                                               const ServerProfile &profile);

// The profile's items under the current and the older service, in the
// order they are deleted.
QList<KeychainItem> itemsOf(const ServerProfile &profile);

// Removes the items in order and answers those still there: the ones the
// keyring failed to remove, and every one after a call the user stopped
// waiting for (none is started while the keyring is held up).
QList<KeychainItem> deleteItems(KeychainBackend &backend, const QList<KeychainItem> &items);

// Removes the items under the current and the older service; answers those
// still to remove, as deleteItems().
QList<KeychainItem> deletePassword(KeychainBackend &backend, const ServerProfile &profile);

} // namespace KeychainStore
