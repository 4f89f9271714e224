#pragma once
// The window's way from a request to the store: connect to a server (select
// its tab or open one), ask before a further tab, open a remote directory in
// a new tab, and, for SSH profiles, the connection check first: the key
// file, the TCP port and the host key, under one time limit. The flow keeps
// the window's state of it (the running check, the pending issue alert,
// host-key prompt and new-tab confirmation); the window shows them.
//
// The checks and the store's tab operations are handed in, so the flow is
// the same against fakes in tests and against the real ones in the window.

#include "HostKeyPrompt.h"
#include "ServerProfile.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

struct ConnectionCheckers {
    using Done = std::function<void(std::optional<QString>)>;
    using HostKeyDone = std::function<void(const HostKeyCheckResult &)>;

    // Nothing when the key file is usable, else the sentence.
    std::function<std::optional<QString>(const QString &path)> privateKeyProblem;
    // Probes host:port; done later, on the GUI thread, with nothing when the
    // port answered. Never called once context is gone.
    std::function<void(const QString &host, std::int64_t port, QObject *context, Done done)> probePort;
    // Scans and compares the host key; done later on the GUI thread.
    std::function<void(const ServerProfile &profile, QObject *context, HostKeyDone done)> checkHostKey;
    // Stores a record as the trusted key of its host and port.
    std::function<std::expected<void, QString>(const HostKeyRecord &record)> trust;

    // The catalogue's real checks.
    static ConnectionCheckers system();
};

// What the flow needs of the store's tabs.
struct SessionTabs {
    // Selects a usable tab of the profile; false when there is none.
    std::function<bool(const ServerProfile &)> selectExisting;
    // Opens, selects and connects a new tab.
    std::function<void(const ServerProfile &, const std::optional<QString> &initialDirectory)> connectNew;
    // Whether a tab of the profile (by id) is connecting.
    std::function<bool(const QUuid &profileID)> hasConnectingTab;
    // The window's one message alert.
    std::function<void(const QString &)> reportMessage;
};

class ConnectionFlow : public QObject {
    Q_OBJECT
public:
    struct HostCheckAttempt {
        QUuid id;
        ServerProfile server;
        std::function<void()> retry;
        QString phase;
    };
    struct ConnectionIssue {
        ServerProfile server;
        QString message;
        std::function<void()> retry;
    };

    static constexpr std::chrono::milliseconds checkTimeLimit{20000};

    ConnectionFlow(ConnectionCheckers checkers, SessionTabs tabs, QObject *parent = nullptr);

    const std::optional<HostCheckAttempt> &hostCheck() const { return m_hostCheck; }
    const std::optional<ConnectionIssue> &connectionIssue() const { return m_connectionIssue; }
    const std::optional<HostKeyPrompt> &hostKeyPrompt() const { return m_hostKeyPrompt; }
    const std::optional<ServerProfile> &serverPendingNewTab() const { return m_serverPendingNewTab; }
    bool isChecking() const { return m_hostCheck.has_value(); }

    void connectServer(const ServerProfile &profile, bool forceNewSession);
    void requestNewTab(const ServerProfile &profile);
    void openDirectory(const QString &path, const ServerProfile &profile);
    // Runs the check for profile, then continuation (after a trusted key too).
    void verifyHost(const ServerProfile &profile, std::function<void()> continuation);
    // "正在连接…" while a tab of the profile is connecting.
    std::optional<QString> loadingMessage(const ServerProfile &profile) const;

    // The overlay's "取消检查", Escape, and the window going away.
    void cancelCheck();
    // The host-key sheet's two actions.
    void trustPrompt();
    void cancelPrompt();
    // The issue alert's buttons; "编辑配置" also opens the editor (the window's part).
    void retryIssue();
    void clearIssue();
    // The new-tab confirmation's buttons.
    void confirmNewTab();
    void cancelNewTab();

    // Tests shorten the limit; the window keeps the 20 seconds.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    static QString newTabMessage(const ServerProfile &profile);
    static QString issueMessage(const ConnectionIssue &issue);

Q_SIGNALS:
    void hostCheckChanged();
    void connectionIssueChanged();
    void hostKeyPromptChanged();
    void serverPendingNewTabChanged();

private:
    void checkFingerprint(const HostCheckAttempt &attempt, std::function<void()> continuation);
    bool isCurrent(const QUuid &id) const { return m_hostCheck && m_hostCheck->id == id; }
    void setHostCheck(std::optional<HostCheckAttempt> check);
    void setPhase(const QString &phase);
    void setIssue(std::optional<ConnectionIssue> issue);
    void setPrompt(std::optional<HostKeyPrompt> prompt);
    void timeLimitReached();

    ConnectionCheckers m_checkers;
    SessionTabs m_tabs;
    std::optional<HostCheckAttempt> m_hostCheck;
    std::optional<ConnectionIssue> m_connectionIssue;
    std::optional<HostKeyPrompt> m_hostKeyPrompt;
    std::optional<ServerProfile> m_serverPendingNewTab;
    QTimer m_timeLimitTimer;
    std::chrono::milliseconds m_timeLimit = checkTimeLimit;
};
