/*
 * Drives a connection from request to tab: a look at the private key where one is used, a port
 * probe, a host key check, then a continuation that opens the tab. Answers arrive asynchronously,
 * so each attempt carries a fresh id, and an answer whose attempt is no longer current is dropped.
 * A running check or an open host key prompt blocks new requests. Failures and timeouts become
 * issues that hold a retry closure, which repeats the whole check from the start.
 */
#include "ConnectionFlow.h"

#include "StartDirectory.h"

using namespace Qt::StringLiterals;

namespace {
const QString portPhase = u"正在连接 SSH 端口…"_s;
const QString fingerprintPhase = u"正在核验服务器主机指纹…"_s;
const QString keyFilePrefix = u"私钥检查："_s;
const QString portPrefix = u"端口连接："_s;
const QString hostKeyPrefix = u"主机指纹核验："_s;
// Starts with a space because it is appended straight to the phase text that was showing when time
// ran out.
const QString timeoutSuffix = u" 超时，请检查网络后重试。"_s;
const QString trustFailedPrefix = u"保存主机指纹失败："_s;
const QString connectingMessage = u"正在连接…"_s;

// The port probe and host key check apply to direct SSH only; another protocol or a jump host goes
// on without them.
bool skipsChecks(const ServerProfile &profile)
{
    return profile.connectionProtocol != ConnectionProtocol::ssh || profile.jumpHostEnabled;
}

} // namespace

ConnectionFlow::ConnectionFlow(ConnectionCheckers checkers, SessionTabs tabs, QObject *parent)
    : QObject(parent), m_checkers(std::move(checkers)), m_tabs(std::move(tabs))
{
    m_timeLimitTimer.setSingleShot(true);
    m_timeLimitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_timeLimitTimer, &QTimer::timeout, this, &ConnectionFlow::timeLimitReached);
}

std::optional<QString> ConnectionFlow::loadingMessage(const ServerProfile &profile) const
{
    // The callback may be unset, and an empty std::function throws when called, hence the first
    // test.
    if (m_tabs.hasConnectingTab && m_tabs.hasConnectingTab(profile.id))
        return connectingMessage;
    return std::nullopt;
}

void ConnectionFlow::connectServer(const ServerProfile &profile, bool forceNewSession)
{
    if (m_hostCheck || m_hostKeyPrompt)
        return;
    if (!forceNewSession && m_tabs.selectExisting(profile))
        return;
    if (loadingMessage(profile))
        return;
    // Other protocols open their tab at once, without entering verifyHost(), so no check state is
    // set for them.
    if (profile.connectionProtocol != ConnectionProtocol::ssh) {
        if (forceNewSession || !m_tabs.selectExisting(profile))
            m_tabs.connectNew(profile, std::nullopt);
        return;
    }
    verifyHost(profile, [this, profile, forceNewSession] {
        // A tab may have become selectable while the check ran.
        if (forceNewSession || !m_tabs.selectExisting(profile))
            m_tabs.connectNew(profile, std::nullopt);
    });
}

void ConnectionFlow::requestNewTab(const ServerProfile &profile)
{
    if (m_hostCheck || loadingMessage(profile) || m_hostKeyPrompt)
        return;
    // Asking again for the profile already pending emits nothing; a different profile replaces it.
    if (m_serverPendingNewTab == profile)
        return;
    m_serverPendingNewTab = profile;
    Q_EMIT serverPendingNewTabChanged();
}

void ConnectionFlow::confirmNewTab()
{
    // Works on a copy, so the profile stays valid even if the pending one is reset while the
    // connection starts. Passing true skips the search for an existing tab, which is what the user
    // has just confirmed.
    if (const std::optional<ServerProfile> pending = m_serverPendingNewTab)
        connectServer(*pending, true);
    cancelNewTab();
}

void ConnectionFlow::cancelNewTab()
{
    if (!m_serverPendingNewTab)
        return;
    m_serverPendingNewTab.reset();
    Q_EMIT serverPendingNewTabChanged();
}

QString ConnectionFlow::newTabMessage(const ServerProfile &profile)
{
    return u"将在当前窗口的标签栏里新增连接："_s + profile.username + u'@'
        + hostAndPort(profile.host, profile.port) + u"。"_s;
}

QString ConnectionFlow::issueMessage(const ConnectionIssue &issue)
{
    return issue.server.subtitle() + u'\n' + issue.message;
}

void ConnectionFlow::openDirectory(const QString &path, const ServerProfile &profile)
{
    if (!StartDirectory::isAccepted(profile, path))
        return;
    // Unlike connectServer(), this does not look for an existing tab: an accepted path leads to a
    // new one starting in that directory.
    verifyHost(profile, [this, profile, path] { m_tabs.connectNew(profile, path); });
}

void ConnectionFlow::verifyHost(const ServerProfile &profile, std::function<void()> continuation)
{
    if (m_hostCheck || m_hostKeyPrompt)
        return;
    // The retry starts over with the very same profile and continuation.
    const auto retry = [this, profile, continuation] { verifyHost(profile, continuation); };

    // The key is examined before any attempt exists, so a problem with it becomes an issue without
    // the check state being set or the timer started.
    if (profile.usesPrivateKey()) {
        if (auto problem = m_checkers.privateKeyProblem(profile.identityFile)) {
            setIssue(ConnectionIssue{profile, keyFilePrefix + *problem, retry});
            return;
        }
    }

    // The closures below capture this attempt by value and compare its id when they run. After a
    // cancel, a timeout or a newer attempt the id no longer matches, and the late answer changes
    // nothing.
    const HostCheckAttempt attempt{QUuid::createUuid(), profile, retry, portPhase};
    setHostCheck(attempt);

    if (skipsChecks(profile)) {
        // Deferred like a probe's answer, so the overlay shows for a moment.
        QTimer::singleShot(0, this, [this, attempt, continuation] {
            if (!isCurrent(attempt.id))
                return;
            setPhase(fingerprintPhase);
            checkFingerprint(attempt, continuation);
        });
        return;
    }
    m_checkers.probePort(profile.host, profile.port, this,
                         [this, attempt, continuation](std::optional<QString> problem) {
                             if (!isCurrent(attempt.id))
                                 return;
                             if (problem) {
                                 // The check is cleared before the issue is set, because
                                 // verifyHost() refuses to start while one is present and a retry
                                 // would otherwise be ignored.
                                 setHostCheck(std::nullopt);
                                 setIssue(ConnectionIssue{attempt.server, portPrefix + *problem, attempt.retry});
                                 return;
                             }
                             setPhase(fingerprintPhase);
                             checkFingerprint(attempt, continuation);
                         });
}

void ConnectionFlow::checkFingerprint(const HostCheckAttempt &attempt, std::function<void()> continuation)
{
    const ServerProfile &server = attempt.server;
    if (skipsChecks(server)) {
        if (!isCurrent(attempt.id))
            return;
        setHostCheck(std::nullopt);
        continuation();
        return;
    }
    m_checkers.checkHostKey(server, this, [this, attempt, continuation](const HostKeyCheckResult &result) {
        if (!isCurrent(attempt.id))
            return;
        // Ends the check before acting on the result. This stops the time limit, so it does not
        // run on while the user reads a prompt, and lets the continuation or a retry start from an
        // idle state.
        setHostCheck(std::nullopt);
        std::visit(
            [&](const auto &outcome) {
                using T = std::decay_t<decltype(outcome)>;
                if constexpr (std::is_same_v<T, HostKeyCheckResult::Trusted>) {
                    continuation();
                } else if constexpr (std::is_same_v<T, HostKeyCheckResult::Failed>) {
                    setIssue(ConnectionIssue{attempt.server, hostKeyPrefix + outcome.message, attempt.retry});
                } else if constexpr (std::is_same_v<T, HostKeyCheckResult::Changed>) {
                    // Trusting the key later runs the same continuation that a known key runs at
                    // once. A changed key also passes the previous record along; the last branch,
                    // for a key with no earlier record, passes nullopt in its place.
                    setPrompt(HostKeyPrompt{QUuid::createUuid(), attempt.server, outcome.previous, outcome.current,
                                            continuation});
                } else {
                    setPrompt(HostKeyPrompt{QUuid::createUuid(), attempt.server, std::nullopt, outcome.record,
                                            continuation});
                }
            },
            result.value);
    });
}

// Nothing is aborted here: the outstanding probe or key check may still answer, but its id is no
// longer current.
void ConnectionFlow::cancelCheck() { setHostCheck(std::nullopt); }

void ConnectionFlow::trustPrompt()
{
    if (!m_hostKeyPrompt)
        return;
    // Copied because clearing the prompt below destroys the stored one together with its
    // continuation.
    const HostKeyPrompt prompt = *m_hostKeyPrompt;
    const std::expected<void, QString> stored = m_checkers.trust(prompt.current);
    // The prompt closes whether or not the key was stored. On failure the message goes to the tabs
    // and the continuation does not run, so no tab opens on a key that was not saved.
    setPrompt(std::nullopt);
    if (!stored) {
        m_tabs.reportMessage(trustFailedPrefix + stored.error());
        return;
    }
    if (prompt.onTrusted)
        prompt.onTrusted();
}

void ConnectionFlow::cancelPrompt() { setPrompt(std::nullopt); }

void ConnectionFlow::retryIssue()
{
    if (!m_connectionIssue)
        return;
    // Taken out first, since clearing the issue destroys the closure held in it. Clearing before
    // the call also keeps a new issue raised at once by the retry, such as a key file problem,
    // from being wiped.
    const auto retry = m_connectionIssue->retry;
    setIssue(std::nullopt);
    if (retry)
        retry();
}

void ConnectionFlow::clearIssue() { setIssue(std::nullopt); }

void ConnectionFlow::setHostCheck(std::optional<HostCheckAttempt> check)
{
    const bool had = m_hostCheck.has_value();
    // Without a previous check this is a null id, which differs from the created one, so a first
    // attempt starts the timer too.
    const QUuid before = had ? m_hostCheck->id : QUuid();
    m_hostCheck = std::move(check);
    if (!had && !m_hostCheck)
        return;
    // One limit per check id: a new id starts it afresh, no check stops it.
    if (m_hostCheck && m_hostCheck->id != before)
        m_timeLimitTimer.start(m_timeLimit);
    else if (!m_hostCheck)
        m_timeLimitTimer.stop();
    Q_EMIT hostCheckChanged();
}

void ConnectionFlow::setPhase(const QString &phase)
{
    // Changes the text in place and leaves the timer alone, so the port and fingerprint phases
    // share one time limit.
    if (!m_hostCheck || m_hostCheck->phase == phase)
        return;
    m_hostCheck->phase = phase;
    Q_EMIT hostCheckChanged();
}

void ConnectionFlow::setIssue(std::optional<ConnectionIssue> issue)
{
    if (!m_connectionIssue && !issue)
        return;
    m_connectionIssue = std::move(issue);
    Q_EMIT connectionIssueChanged();
}

void ConnectionFlow::setPrompt(std::optional<HostKeyPrompt> prompt)
{
    if (!m_hostKeyPrompt && !prompt)
        return;
    m_hostKeyPrompt = std::move(prompt);
    Q_EMIT hostKeyPromptChanged();
}

void ConnectionFlow::timeLimitReached()
{
    if (!m_hostCheck)
        return;
    // Copied before the check is cleared, as the issue needs its server, phase and retry. A
    // timeout during the probe, for example, yields the port phase text followed by the timeout
    // suffix.
    const HostCheckAttempt attempt = *m_hostCheck;
    setHostCheck(std::nullopt);
    setIssue(ConnectionIssue{attempt.server, attempt.phase + timeoutSuffix, attempt.retry});
}
