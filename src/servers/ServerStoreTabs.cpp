// The session tabs of ServerStore.

#include "ServerStore.h"

#include "StartDirectory.h"

using namespace Qt::StringLiterals;

void ServerStore::setSessionMaker(SessionTabMaker maker)
{
    m_sessionMaker = std::move(maker);
}

// Compares ids, not pointers, and answers -1 for an unknown id; callers check for that before
// indexing m_sessions.
qsizetype ServerStore::sessionIndex(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i]->id() == id)
            return i;
    }
    return -1;
}

void ServerStore::setSelectedSessionID(const std::optional<QUuid> &id)
{
    if (m_selectedSessionID == id)
        return;
    // Stored before the signal, so a slot that reads selectedSessionID() gets the new value.
    m_selectedSessionID = id;
    Q_EMIT selectedSessionIDChanged();
}

SessionTab *ServerStore::selectedSession() const
{
    if (!m_selectedSessionID)
        return nullptr;
    const qsizetype index = sessionIndex(*m_selectedSessionID);
    return index < 0 ? nullptr : m_sessions[index];
}

// An id that is not a tab leaves both the tab and the server selection as they were.
void ServerStore::selectSession(const QUuid &id)
{
    const qsizetype index = sessionIndex(id);
    if (index < 0)
        return;
    setSelectedSessionID(id);
    const QUuid profileID = m_sessions[index]->profile().id;
    // A tab carries its own profile copy and can outlive the stored one; the lookup keeps the
    // server selection from naming a profile that is no longer there.
    setSelectedServerID(indexOf(profileID) < 0 ? std::nullopt : std::optional(profileID));
}

void ServerStore::close(SessionTab *session)
{
    if (!session)
        return;
    const qsizetype index = sessionIndex(session->id());
    if (index < 0)
        return;
    // Taken out before the signal, so slots see the shortened list. Until the selection moves
    // below, m_selectedSessionID may still name the removed tab, and selectedSession() then
    // answers null.
    SessionTab *removed = m_sessions.takeAt(index);
    Q_EMIT sessionsChanged();
    if (m_selectedSessionID == removed->id()) {
        // After the removal, index points at the former right neighbour. With tabs A, B, C,
        // closing B (index 1) selects C; closing C (index 2) leaves two tabs, and min(2, 1)
        // selects B.
        if (m_sessions.isEmpty())
            setSelectedSessionID(std::nullopt);
        else
            selectSession(m_sessions[std::min(index, m_sessions.size() - 1)]->id());
    }
    removed->disconnect();
    // Deletion waits for the event loop, so a caller further up the stack that still uses the tab
    // does not meet a destroyed object.
    removed->deleteLater();
}

bool ServerStore::selectExistingSession(const ServerProfile &profile)
{
    const auto usable = [&](const SessionTab *tab) {
        return tab->profile().id == profile.id && !tab->isDisconnected();
    };
    // The selected tab goes first, so a profile with several tabs does not jump to another one.
    // Selecting it again still brings the server selection back to its profile.
    if (SessionTab *selected = selectedSession(); selected && usable(selected)) {
        selectSession(selected->id());
        return true;
    }
    for (SessionTab *tab : std::as_const(m_sessions)) {
        if (usable(tab)) {
            selectSession(tab->id());
            return true;
        }
    }
    return false;
}

SessionTab *ServerStore::makeSession(const ServerProfile &profile, const std::optional<QString> &password,
                                     const std::optional<QString> &initialDirectory)
{
    // Calling an empty std::function would throw, and the store promises not to.
    if (!m_sessionMaker)
        return nullptr;
    SessionTab *session =
        m_sessionMaker(profile, profile.usesPrivateKey() ? std::nullopt : password, initialDirectory);
    // The store becomes the parent, so tabs still open are destroyed along with it.
    if (session)
        session->setParent(this);
    return session;
}

void ServerStore::connectNewSession(const ServerProfile &profile, const std::optional<QString> &initialDirectory)
{
    if (initialDirectory && !StartDirectory::isAccepted(profile, *initialDirectory)) {
        setLastError(u"目录终端仅支持 Linux SSH 服务器的绝对路径。"_s);
        return;
    }
    const std::optional<QString> remembered = password(profile);
    SessionTab *session = makeSession(profile, remembered, initialDirectory);
    if (!session)
        return;
    // The tab is listed and selected before connect(), so whatever connecting sets off finds it
    // already in place.
    m_sessions.append(session);
    Q_EMIT sessionsChanged();
    selectSession(session->id());
    session->connect();
}

void ServerStore::reconnect(SessionTab *old, const ServerProfile &profile)
{
    if (!old)
        return;
    const qsizetype index = sessionIndex(old->id());
    if (index < 0)
        return;
    const std::optional<QString> remembered = password(profile);
    // Same rule as in makeSession(), so the comparison below is with what a new tab would really
    // be given.
    const std::optional<QString> given = profile.usesPrivateKey() ? std::nullopt : remembered;
    if (profile == old->profile() && given == old->password()) {
        old->connect();
        return;
    }
    const ServerProfile &before = old->profile();
    // makeSession() does not check the directory, so SSH and Linux are tested here. Changing only
    // the user name, for example, makes this false and the new tab starts without the old
    // directory.
    const bool sameTarget = profile.host == before.host && profile.port == before.port
        && profile.username == before.username && profile.connectionProtocol == ConnectionProtocol::ssh
        && profile.operatingSystem == ServerOperatingSystem::linux;
    // Made before the old tab is touched: when no session comes back, the old one stays listed and
    // is not disconnected.
    SessionTab *replacement = makeSession(profile, remembered, sameTarget ? old->initialDirectory() : std::nullopt);
    if (!replacement)
        return;
    const bool wasSelected = m_selectedSessionID == old->id();
    old->disconnect();
    // Reusing the index keeps the tab order. The replacement is looked up by its own id, so a
    // selected tab must be selected anew below.
    m_sessions[index] = replacement;
    Q_EMIT sessionsChanged();
    old->deleteLater();
    if (wasSelected)
        selectSession(replacement->id());
    replacement->connect();
}

void ServerStore::disconnectAllSessions()
{
    // The tabs stay in the list; only their connections end.
    for (SessionTab *session : std::as_const(m_sessions))
        session->disconnect();
}
