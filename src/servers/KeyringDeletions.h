#pragma once
// The keyring items still to delete: the passwords of removed profiles, or
// of profiles saved with "记住密码" off, that the keyring did not delete at
// the time (it was locked and the user stopped waiting, or there was no
// keyring at all). They are kept in "keyring-deletions.json" beside
// "servers.json", so that a later answer of the keyring, or the next start,
// removes them. The file names services and profile ids, never a password.
//
//     KeyringDeletions pending(folder + u"/keyring-deletions.json"_s);
//     if (auto failed = pending.add(KeychainStore::deletePassword(backend, profile))) tell(*failed);
//     ...
//     if (auto failed = pending.carryOut(backend)) tell(*failed);

#include "JsonStoreFile.h"
#include "KeychainStore.h"

#include <QList>
#include <optional>

class KeyringDeletions {
public:
    // Reads the file; one that cannot be read or decoded is set aside before
    // the first write, and problem() says so.
    explicit KeyringDeletions(QString path);

    const QString &path() const { return m_file.path(); }
    std::optional<QString> problem() const { return m_file.problem(); }

    const QList<KeychainItem> &items() const { return m_items; }
    bool contains(const KeychainItem &item) const { return m_items.contains(item); }

    // Each operation writes the file when the list changed, and answers the
    // sentence of a failed write, if any (the list in memory stays changed).
    // Lists the items that are not listed yet.
    std::optional<QString> add(const QList<KeychainItem> &items);
    // The item is gone or must stay (a new password was stored under it).
    std::optional<QString> drop(const KeychainItem &item);
    // Deletes the listed items; those the keyring did not delete stay listed.
    std::optional<QString> carryOut(KeychainBackend &backend);

private:
    std::optional<QString> replace(QList<KeychainItem> items);

    JsonStoreFile m_file;
    QList<KeychainItem> m_items;
};
