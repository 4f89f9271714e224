#pragma once
// The one application model of the workbench: saved profiles in insertion
// order, group names, the sidebar selection, the editor sheet's state, the
// pending message for the window's alert, and the remembered-password cache.
// Lives on the GUI thread; a setter given an equal value does nothing.
// Every operation runs to its end at once and never throws: a failure
// becomes a sentence in lastError().
//
// Files: "servers.json", with "groups.json" and "keyring-deletions.json"
// (KeyringDeletions) beside it, read once here and
// written whole after every change (JsonStoreFile). A file that exists but
// cannot be read starts the store with the default, is reported in
// lastError() at start-up, and is moved aside before the first write.

#include "KeychainStore.h"
#include "ServerProfile.h"
#include "SessionTab.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>

class JsonStoreFile;
class KeyringDeletions;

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
    // The stored profile with this id, if any.
    std::optional<ServerProfile> server(const QUuid &id) const;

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
    // A lookup counts only when the keyring answered: after a failure, or
    // while a call the user stopped waiting for still holds the keyring up,
    // the answer is nothing and the keyring is asked again next time
    // (passwordsChanged() tells when a held-up keyring answers again).
    // Deleting a password (remove(), save() with rememberPassword off) that
    // the keyring does not answer leaves it in KeyringDeletions, carried out
    // on the keyring's next answer or at the next start.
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
    void remove(const ServerProfile &profile); // `delete` is taken by C++

    // Adds the profiles whose host, port and user name match no stored
    // profile (nor one added earlier in the same call); answers the count.
    // Profiles the validator refuses are left out.
    // Adds the profiles whose host, port and user no saved one has; gives
    // their number, and the others through `notAdded` when asked.
    int importProfiles(const QList<ServerProfile> &profiles, QList<ServerProfile> *notAdded = nullptr);

    // Session tabs: one session per tab, in tab order, owned by the store.
    // The store makes sessions with the maker the application installs
    // (TerminalSession's); without one no tab opens. A tab removed by
    // close() or replaced by reconnect() is disconnected and deleted later.
    void setSessionMaker(SessionTabMaker maker);
    const QList<SessionTab *> &sessions() const { return m_sessions; }
    const std::optional<QUuid> &selectedSessionID() const { return m_selectedSessionID; }
    // The first tab with the selected id, if any.
    SessionTab *selectedSession() const;
    // Selects the tab and its server (none when the profile was deleted).
    void selectSession(const QUuid &id);
    // Removes the tab, selects its neighbour when it was selected, and
    // disconnects it. A session that is not a tab: nothing happens.
    void close(SessionTab *session);
    // Selects the selected tab of the profile, else its first tab, that is
    // not disconnected; false (nothing changes) when there is none.
    bool selectExistingSession(const ServerProfile &profile);
    // Opens, selects and connects a new tab, even when the profile has
    // tabs already. A start directory must pass StartDirectory::isAccepted,
    // else lastError() tells why and no tab opens.
    void connectNewSession(const ServerProfile &profile,
                           const std::optional<QString> &initialDirectory = std::nullopt);
    // Connects the tab again with the given profile: the same session when
    // profile and remembered password are unchanged, else a new session in
    // its place (keeping the start directory only for the same host, port
    // and user on Linux SSH). Quitting disconnects every tab in order.
    void reconnect(SessionTab *session, const ServerProfile &profile);
    void disconnectAllSessions();

Q_SIGNALS:
    void serversChanged();
    void groupsChanged();
    void selectedServerIDChanged();
    void isPresentingEditorChanged();
    void editingServerChanged();
    void lastErrorChanged();
    // The password cache or the set of looked-up profiles changed, or a
    // held-up keyring answers again: views ask for passwords anew.
    void passwordsChanged();
    void sessionsChanged();
    void selectedSessionIDChanged();

private:
    void load();
    void persist();
    void persistGroups();
    void sortGroups();
    void setServers(QList<ServerProfile> servers);
    void setGroups(QStringList groups);
    qsizetype indexOf(const QUuid &id) const;
    qsizetype sessionIndex(const QUuid &id) const;
    void setSelectedSessionID(const std::optional<QUuid> &id);
    std::expected<std::optional<QString>, KeychainError> readRemembered(const ServerProfile &profile);
    void forgetRemembered(const ServerProfile &profile);
    void carryOutKeyringDeletions();
    void keyringAnswered();
    SessionTab *makeSession(const ServerProfile &profile, const std::optional<QString> &password,
                            const std::optional<QString> &initialDirectory);

    KeychainBackend &m_keychain;
    std::unique_ptr<JsonStoreFile> m_serversFile;
    std::unique_ptr<JsonStoreFile> m_groupsFile;
    std::unique_ptr<KeyringDeletions> m_keyringDeletions;
    bool m_carryingOutDeletions = false;

    QList<ServerProfile> m_servers;
    QStringList m_groups;
    std::optional<QUuid> m_selectedServerID;
    bool m_isPresentingEditor = false;
    std::optional<ServerProfile> m_editingServer;
    std::optional<QString> m_lastError;
    QHash<QUuid, QString> m_passwordCache;
    QSet<QUuid> m_passwordLookups;
    SessionTabMaker m_sessionMaker;
    QList<SessionTab *> m_sessions;
    std::optional<QUuid> m_selectedSessionID;
};
