#pragma once
// The one application model of the workbench: saved profiles in insertion
// order, group names, the sidebar selection, the editor sheet's state, the
// pending message for the window's alert, and the remembered-password cache.
// Lives on the GUI thread; a setter given an equal value does nothing.
// Every operation runs to its end at once and never throws: a failure
// becomes a sentence in lastError().
//
// Files: "servers.json" and "groups.json" beside it, read once here and
// written whole after every change (JsonStoreFile). A file that exists but
// cannot be read starts the store with the default, is reported in
// lastError() at start-up, and is moved aside before the first write.

#include "KeychainStore.h"
#include "ServerProfile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

class JsonStoreFile;

class ServerStore : public QObject {
    Q_OBJECT
public:
    // persistencePath: where "servers.json" lives; nothing means the data
    // folder. keychain: the keyring backend; nothing means the system's.
    explicit ServerStore(const std::optional<QString> &persistencePath = std::nullopt,
                         KeychainBackend *keychain = nullptr, QObject *parent = nullptr);
    ~ServerStore() override;

    const QList<ServerProfile> &servers() const { return m_servers; }
    const QStringList &groups() const { return m_groups; }

    const std::optional<QUuid> &selectedServerID() const { return m_selectedServerID; }
    void setSelectedServerID(const std::optional<QUuid> &id);
    // The first stored profile with the selected id, if any.
    std::optional<ServerProfile> selectedServer() const;

    bool isPresentingEditor() const { return m_isPresentingEditor; }
    void setPresentingEditor(bool presenting);

    // The profile under edit; nothing means a new server.
    const std::optional<ServerProfile> &editingServer() const { return m_editingServer; }
    void setEditingServer(const std::optional<ServerProfile> &profile);

    // The sentence for the window's one message alert; the window clears it.
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(const std::optional<QString> &message);

    const QString &persistencePath() const;
    const QString &groupsPath() const;

    // The remembered password, asking the keyring at most once per profile
    // and run. Nothing for a key-file profile or when nothing is remembered.
    std::optional<QString> password(const ServerProfile &profile);

    // Stores a new or edited profile (replacing the one with its id in
    // place) and selects it; password is what to remember, if anything.
    // An SSH or Telnet profile that the validator refuses is not saved:
    // lastError() tells why and the answer is false.
    bool save(const ServerProfile &profile, const std::optional<QString> &password = std::nullopt);

    void addGroup(const QString &name);
    void renameGroup(const QString &oldName, const QString &newName);
    // False (and nothing changes) for the last group or one still in use.
    bool deleteGroup(const QString &name);

    void toggleFavorite(const ServerProfile &profile);
    void remove(const ServerProfile &profile); // the description's `delete`

    // Adds the profiles whose host, port and user name match no stored
    // profile (nor one added earlier in the same call); answers the count.
    // Profiles the validator refuses are left out.
    int importProfiles(const QList<ServerProfile> &profiles);

    // Session tabs (sessions, selectedSessionID, connectNewSession, close,
    // reconnect, ...) join this class with the terminal sessions.

Q_SIGNALS:
    void serversChanged();
    void groupsChanged();
    void selectedServerIDChanged();
    void isPresentingEditorChanged();
    void editingServerChanged();
    void lastErrorChanged();
    // The password cache or the set of looked-up profiles changed.
    void passwordsChanged();

private:
    void load();
    void persist();
    void persistGroups();
    void sortGroups();
    void setServers(QList<ServerProfile> servers);
    void setGroups(QStringList groups);
    qsizetype indexOf(const QUuid &id) const;

    KeychainBackend &m_keychain;
    std::unique_ptr<JsonStoreFile> m_serversFile;
    std::unique_ptr<JsonStoreFile> m_groupsFile;

    QList<ServerProfile> m_servers;
    QStringList m_groups;
    std::optional<QUuid> m_selectedServerID;
    bool m_isPresentingEditor = false;
    std::optional<ServerProfile> m_editingServer;
    std::optional<QString> m_lastError;
    QHash<QUuid, QString> m_passwordCache;
    QSet<QUuid> m_passwordLookups;
};
