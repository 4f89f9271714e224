/*
 * Holds the servers, groups, selection and last error in memory, and carries changes to JSON files
 * and the keyring. An edit copies the list, alters the copy and hands it to a setter, which
 * signals only a real change; then the file is written. For passwords, m_passwordLookups records
 * whose answer is settled and m_passwordCache holds the passwords themselves. Deletions still owed
 * to the keyring wait in m_keyringDeletions and are tried again at start, after a successful read
 * and when a held-up keyring answers.
 */
#include "ServerStore.h"

#include "HostKeyStore.h"
#include "JsonStoreFile.h"
#include "JsonText.h"
#include "KeyringDeletions.h"
#include "ProfileValidator.h"
#include "SecretWipe.h"
#include "ServerProfileCodec.h"

#include <QCollator>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

const QString defaultGroup = QString::fromUtf16(defaultServerGroup);

// One element that is no string rejects the whole list. An empty array is valid and gives an empty
// list, which load() passes over.
std::optional<QStringList> decodeGroups(const QByteArray &bytes)
{
    const auto document = JsonText::parse(bytes);
    if (!document || !document->is_array())
        return std::nullopt;
    QStringList groups;
    for (const auto &element : *document) {
        if (!element.is_string())
            return std::nullopt;
        groups << JsonText::toQString(element);
    }
    return groups;
}

QByteArray encodeGroups(const QStringList &groups)
{
    json array = json::array();
    for (const QString &g : groups)
        array.push_back(JsonText::string(g));
    return JsonText::dump(array);
}

// The comparison a file browser uses: case-insensitive, digits by value, in
// the user's locale. Under the C locale the collator would compare code
// points only, so English rules stand in there.
const QCollator &groupCollator()
{
    // Built once, on first use, so a later change of the system locale does not alter the order.
    static const QCollator collator = [] {
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English);
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare by value: "web2" comes before "web10".
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

QString trimmedName(const QString &name) { return name.trimmed(); }

} // namespace

// The groups and deletions files sit in the folder of the servers file, so another persistence
// path moves all three. Members are initialised in the order the class declares them, so
// m_serversFile must be declared ahead of the two that ask it for its path. A keychain passed in
// is not owned and must outlive the store.
ServerStore::ServerStore(const std::optional<QString> &persistencePath, KeychainBackend *keychain, QObject *parent)
    : QObject(parent)
    , m_keychain(keychain ? *keychain : KeychainStore::systemBackend())
    , m_serversFile(std::make_unique<JsonStoreFile>(
          persistencePath.value_or(JsonStoreFile::inDataFolder(u"servers.json"_s))))
    , m_groupsFile(std::make_unique<JsonStoreFile>(
          QFileInfo(m_serversFile->path()).absolutePath() + u"/groups.json"_s))
    , m_keyringDeletions(std::make_unique<KeyringDeletions>(
          QFileInfo(m_serversFile->path()).absolutePath() + u"/keyring-deletions.json"_s))
    , m_groups{defaultGroup}
{
    load();
    // A held-up call's late answer arrives from inside some keyring wait;
    // act on it once that wait is over.
    connect(&m_keychain, &KeychainBackend::answeredAfterStop, this, &ServerStore::keyringAnswered,
            Qt::QueuedConnection);
    // Deletions left from an earlier run: once the window's loop runs, so a
    // locked keyring's notice does not come before the window.
    if (!m_keyringDeletions->items().isEmpty())
        QMetaObject::invokeMethod(this, &ServerStore::carryOutKeyringDeletions, Qt::QueuedConnection);
}

ServerStore::~ServerStore()
{
    // Iterates by reference so that the cached strings themselves are wiped, not copies of them.
    for (QString &password : m_passwordCache)
        SecretWipe::wipe(password);
}

const QString &ServerStore::persistencePath() const { return m_serversFile->path(); }
const QString &ServerStore::groupsPath() const { return m_groupsFile->path(); }

// Runs inside the constructor, before anything can connect to the signals, and so assigns the
// members directly instead of going through the setters.
void ServerStore::load()
{
    if (const auto bytes = m_serversFile->read()) {
        if (auto decoded = ServerProfileCodec::decodeList(*bytes))
            m_servers = std::move(*decoded);
        else
            m_serversFile->rejectContents();
    }
    if (const auto bytes = m_groupsFile->read()) {
        if (auto decoded = decodeGroups(*bytes)) {
            // An empty stored list keeps the default group set by the constructor, so there is at
            // least one group from the start.
            if (!decoded->isEmpty())
                m_groups = std::move(*decoded);
        } else {
            m_groupsFile->rejectContents();
        }
    }
    // A server may name a group that the groups file lacks. Adding it here gives every loaded
    // server a listed group; the additions are neither sorted nor written at this point.
    for (const ServerProfile &p : std::as_const(m_servers)) {
        if (!m_groups.contains(p.group))
            m_groups.append(p.group);
    }
    if (!m_servers.isEmpty())
        m_selectedServerID = m_servers.first().id;

    // Collected only after both files have been read and judged. Several problems become one
    // message, joined by line breaks.
    QStringList problems;
    for (const auto &problem : {m_serversFile->problem(), m_groupsFile->problem(), m_keyringDeletions->problem(),
                                HostKeyStore::fileProblem()}) {
        if (problem)
            problems << *problem;
    }
    if (!problems.isEmpty())
        m_lastError = problems.join(u'\n');
}

void ServerStore::setSelectedServerID(const std::optional<QUuid> &id)
{
    if (m_selectedServerID == id)
        return;
    m_selectedServerID = id;
    Q_EMIT selectedServerIDChanged();
}

std::optional<ServerProfile> ServerStore::server(const QUuid &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_servers.at(i);
}

std::optional<ServerProfile> ServerStore::selectedServer() const
{
    if (!m_selectedServerID)
        return std::nullopt;
    return server(*m_selectedServerID);
}

void ServerStore::setPresentingEditor(bool presenting)
{
    if (m_isPresentingEditor == presenting)
        return;
    m_isPresentingEditor = presenting;
    Q_EMIT isPresentingEditorChanged();
}

void ServerStore::setEditingServer(const std::optional<ServerProfile> &profile)
{
    if (m_editingServer == profile)
        return;
    m_editingServer = profile;
    Q_EMIT editingServerChanged();
}

void ServerStore::setLastError(const std::optional<QString> &message)
{
    if (m_lastError == message)
        return;
    m_lastError = message;
    Q_EMIT lastErrorChanged();
}

// The comparison covers every field of every profile, so setting an equal list emits nothing.
// Writing to m_servers directly would leave listeners without serversChanged.
void ServerStore::setServers(QList<ServerProfile> servers)
{
    if (m_servers == servers)
        return;
    m_servers = std::move(servers);
    Q_EMIT serversChanged();
}

void ServerStore::setGroups(QStringList groups)
{
    if (m_groups == groups)
        return;
    m_groups = std::move(groups);
    Q_EMIT groupsChanged();
}

qsizetype ServerStore::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i).id == id)
            return i;
    }
    return -1;
}

// Nothing is returned both when no password is stored and when the keyring gave no answer; only
// the first case is recorded in m_passwordLookups, so only the second is asked again.
std::optional<QString> ServerStore::password(const ServerProfile &profile)
{
    if (profile.usesPrivateKey() || !profile.rememberPassword)
        return std::nullopt;
    // An id that was looked up but has no cache entry is a settled "none", answered without
    // another keyring call.
    if (m_passwordLookups.contains(profile.id))
        return m_passwordCache.contains(profile.id) ? std::optional(m_passwordCache.value(profile.id)) : std::nullopt;
    // A call the user stopped waiting for still holds the keyring: a read
    // would only wait behind it. Asked again once the keyring answers.
    if (m_keychain.isHeldUp())
        return std::nullopt;

    // Two layers: an error means the keyring failed, while an empty optional inside a good result
    // means there is no password to use.
    auto found = readRemembered(profile);
    if (!found)
        return std::nullopt; // no answer: not looked up, asked again next time
    m_passwordLookups.insert(profile.id);
    if (*found)
        m_passwordCache.insert(profile.id, **found);
    // The lookup and the cache are filled before this signal, so a listener that calls password()
    // again is answered from them and does not reach the keyring a second time.
    Q_EMIT passwordsChanged();
    carryOutKeyringDeletions();
    return *found;
}

std::expected<std::optional<QString>, KeychainError> ServerStore::readRemembered(const ServerProfile &profile)
{
    const QList<KeychainItem> items = KeychainStore::itemsOf(profile);
    // An item still to delete holds a password the user chose to forget.
    const auto read = [&](const KeychainItem &item) -> std::expected<std::optional<QString>, KeychainError> {
        if (m_keyringDeletions->contains(item))
            return std::nullopt;
        return KeychainStore::readPassword(m_keychain, profile, item.service);
    };
    // The first item is asked before the one of the older service, so itemsOf() has to give at
    // least two items in that order.
    auto found = read(items.at(0));
    // Only a definite "no such item" lets the older service answer: after
    // a failure it could hand back an old password over a newer one.
    if (!found || *found)
        return found;
    found = read(items.at(1));
    if (found && *found)
        (void)KeychainStore::setPassword(m_keychain, **found, profile); // a failed copy changes nothing
    return found;
}

void ServerStore::forgetRemembered(const ServerProfile &profile)
{
    // What deletePassword() hands back goes on the deletion list, where readRemembered() sees it
    // and passes over those items.
    if (auto failed = m_keyringDeletions->add(KeychainStore::deletePassword(m_keychain, profile)))
        setLastError(failed);
    if (auto it = m_passwordCache.find(profile.id); it != m_passwordCache.end()) {
        // Wiped before the erase, since afterwards the string can no longer be reached. The lookup
        // mark is left to the callers: save() sets it and remove() clears it.
        SecretWipe::wipe(*it);
        m_passwordCache.erase(it);
    }
}

void ServerStore::carryOutKeyringDeletions()
{
    if (m_carryingOutDeletions || m_keyringDeletions->items().isEmpty())
        return;
    // Guards against re-entry: a call that arrives while carryOut() is still running returns at
    // once instead of starting a second pass over the same list.
    m_carryingOutDeletions = true;
    if (auto failed = m_keyringDeletions->carryOut(m_keychain))
        setLastError(failed);
    m_carryingOutDeletions = false;
}

void ServerStore::keyringAnswered()
{
    carryOutKeyringDeletions();
    // Views ask again; profiles asked for while it was held up get their
    // remembered password now.
    Q_EMIT passwordsChanged();
}

// False means the profile was refused. A failed keyring or file write still returns true and is
// told through the last error.
bool ServerStore::save(const ServerProfile &profile, const std::optional<QString> &password)
{
    // Checked before anything changes, so a refused profile leaves list, groups, selection and
    // keyring as they were.
    if (auto problem = ProfileValidator::commandLineProblem(profile)) {
        setLastError(problem);
        return false;
    }
    addGroup(profile.group);

    QList<ServerProfile> servers = m_servers;
    const qsizetype i = indexOf(profile.id);
    // A known id is replaced in place and keeps its position; a new one goes to the end.
    if (i >= 0)
        servers[i] = profile;
    else
        servers.append(profile);
    setServers(std::move(servers));
    setSelectedServerID(profile.id);

    if (!profile.usesPrivateKey()) {
        if (profile.rememberPassword) {
            // With remembering on, an absent or empty password means "leave the stored one alone",
            // not "forget it".
            if (password && !password->isEmpty()) {
                if (auto stored = KeychainStore::setPassword(m_keychain, *password, profile)) {
                    // The new password must survive an older pending deletion.
                    if (auto failed = m_keyringDeletions->drop(KeychainStore::itemsOf(profile).at(0)))
                        setLastError(failed);
                    // Inserting over an entry would release the old string without clearing it, so
                    // it is wiped first.
                    if (auto it = m_passwordCache.find(profile.id); it != m_passwordCache.end())
                        SecretWipe::wipe(*it);
                    m_passwordCache.insert(profile.id, *password);
                    m_passwordLookups.insert(profile.id);
                    Q_EMIT passwordsChanged();
                } else {
                    // The code alone says nothing to a user: say what it means.
                    setLastError(stored.error().description() + u"。密码没有保存；连接时 ssh 会在终端里询问密码。"_s);
                }
            }
        } else {
            forgetRemembered(profile);
            // Marked as looked up with nothing in the cache, which password() reads as a settled
            // "none".
            m_passwordLookups.insert(profile.id);
            Q_EMIT passwordsChanged();
        }
    }
    persist();
    return true;
}

void ServerStore::sortGroups()
{
    QStringList groups = m_groups;
    // A stable sort keeps names the collator holds equal, such as "Web" and "web", in their
    // earlier order. Both can exist because addGroup() compares names exactly.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const QString &a, const QString &b) { return groupCollator().compare(a, b) < 0; });
    setGroups(std::move(groups));
}

void ServerStore::addGroup(const QString &name)
{
    const QString trimmed = trimmedName(name);
    // A repeated name ends here, without a signal or a file write.
    if (trimmed.isEmpty() || m_groups.contains(trimmed))
        return;
    QStringList groups = m_groups;
    groups.append(trimmed);
    setGroups(std::move(groups));
    sortGroups();
    persistGroups();
}

void ServerStore::renameGroup(const QString &oldName, const QString &newName)
{
    const QString trimmed = trimmedName(newName);
    const qsizetype at = m_groups.indexOf(oldName);
    // Blank, unchanged, taken and unknown names are ignored without a message. Refusing a taken
    // name also means that a rename cannot merge two groups.
    if (trimmed.isEmpty() || trimmed == oldName || m_groups.contains(trimmed) || at < 0)
        return;
    QStringList groups = m_groups;
    groups[at] = trimmed;
    QList<ServerProfile> servers = m_servers;
    for (ServerProfile &p : servers) {
        if (p.group == oldName)
            p.group = trimmed;
    }
    // Groups are set before servers, so a listener to serversChanged already finds the new name in
    // the list.
    setGroups(std::move(groups));
    setServers(std::move(servers));
    sortGroups();
    persistGroups();
    persist();
}

bool ServerStore::deleteGroup(const QString &name)
{
    // The last group stays, and so does one a server still uses. A name that is not in the list
    // passes both checks and returns true with nothing removed.
    if (m_groups.size() <= 1)
        return false;
    if (std::any_of(m_servers.cbegin(), m_servers.cend(), [&](const ServerProfile &p) { return p.group == name; }))
        return false;
    QStringList groups = m_groups;
    groups.removeAll(name);
    setGroups(std::move(groups));
    persistGroups();
    return true;
}

void ServerStore::toggleFavorite(const ServerProfile &profile)
{
    const qsizetype i = indexOf(profile.id);
    if (i < 0)
        return;
    QList<ServerProfile> servers = m_servers;
    // Flips the stored value, not the one in the argument, so an outdated copy of the profile
    // still toggles correctly.
    servers[i].isFavorite = !servers[i].isFavorite;
    setServers(std::move(servers));
    persist();
}

void ServerStore::remove(const ServerProfile &profile)
{
    // Noted before forgetRemembered() empties the cache; afterwards it could not be told whether
    // listeners need the signal.
    const bool cached = m_passwordCache.contains(profile.id) || m_passwordLookups.contains(profile.id);
    forgetRemembered(profile);
    m_passwordLookups.remove(profile.id);
    if (cached)
        Q_EMIT passwordsChanged();

    QList<ServerProfile> servers = m_servers;
    servers.removeIf([&](const ServerProfile &p) { return p.id == profile.id; });
    setServers(std::move(servers));
    // Done after the list has changed, so first() is a server that remains: removing A from A, B
    // selects B, and removing the last one clears the selection.
    if (m_selectedServerID == profile.id)
        setSelectedServerID(m_servers.isEmpty() ? std::nullopt : std::optional(m_servers.first().id));
    persist();
}

// Returns how many profiles were appended. Those that fail the command-line check are skipped and
// not listed; those already known go to notAdded if the caller passed a list.
int ServerStore::importProfiles(const QList<ServerProfile> &profiles, QList<ServerProfile> *notAdded)
{
    QList<ServerProfile> servers = m_servers;
    QStringList newGroups;
    int added = 0;
    for (const ServerProfile &p : profiles) {
        if (ProfileValidator::commandLineProblem(p))
            continue;
        // Compares with the growing copy, so repeats within the import are caught too: two entries
        // for root at the same host and port 22 add one server and put the other in notAdded.
        const bool known = std::any_of(servers.cbegin(), servers.cend(), [&](const ServerProfile &s) {
            return s.host == p.host && s.port == p.port && s.username == p.username;
        });
        if (known) {
            if (notAdded)
                notAdded->append(p);
            continue;
        }
        servers.append(p);
        newGroups << p.group;
        ++added;
    }
    setServers(std::move(servers));
    for (const QString &g : std::as_const(newGroups))
        addGroup(g);
    // An existing selection is kept; only a store without one selects its first server.
    if (!m_selectedServerID && !m_servers.isEmpty())
        setSelectedServerID(m_servers.first().id);
    persist();
    return added;
}

void ServerStore::persist()
{
    // Writes the whole list each time. On failure the change stays in memory and the user gets the
    // message; the next persist() writes everything again.
    if (auto written = m_serversFile->write(ServerProfileCodec::encodeList(m_servers)); !written)
        setLastError(u"保存服务器失败："_s + written.error());
}

void ServerStore::persistGroups()
{
    if (auto written = m_groupsFile->write(encodeGroups(m_groups)); !written)
        setLastError(u"保存分组失败："_s + written.error());
}
