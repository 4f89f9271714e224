#pragma once
// One open tab: a copy of the profile it was opened for, the password that
// answers a prompt, its ConnectionState, and from each connect to the next
// disconnect the runtime that does the work (ssh or nc in a terminal view
// for SSH and Telnet, the remote-desktop runtime for RDP).
//
// The session decides what a child's end means, whether and when it
// reconnects by itself, and what the pane's header says:
//   connect()        -> connecting, generation + 1, a new runtime started
//   markReady(g)     -> connected (attempts reset) while connecting
//   markTerminated() -> failed or disconnected, maybe an automatic reconnect
//   disconnect()     -> disconnected, generation + 1, no reconnect follows
// Automatic reconnects wait 2, 4, 8, 16, then 30 seconds with a visible
// countdown, only while the profile's autoReconnect is on, the user did not
// disconnect and fewer than maxReconnectAttempts were made since the last
// confirmed login. Host-key, authentication and key-file failures are never
// retried, and neither is a logged-in SSH tab whose remote shell ended with
// a status other than 255.
//
// Every report carries the generation its runtime was made under; a report
// of an older generation changes nothing. GUI thread only.

#include "ConnectionState.h"
#include "SessionRuntime.h"
#include "SessionRuntimeMakers.h"
#include "ServerProfile.h"
#include "SSHArguments.h"
#include "SessionTab.h"
#include "TerminalCommand.h"
#include "TerminalConnectionIssue.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QSettings;
class SessionTerminalRuntime;

class TerminalSession : public SessionTab {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultConnectDeadline{SSHArguments::connectTimeoutSeconds};

    TerminalSession(const ServerProfile &profile, const std::optional<QString> &password,
                    const std::optional<QString> &initialDirectory, TerminalCommandMaker makeCommand = {},
                    SessionRuntimeMakers makers = SessionRuntimeMakers::standard(), QObject *parent = nullptr);
    ~TerminalSession() override;

    // What the server store installs with ServerStore::setSessionMaker():
    // sessions with the default command builder and these runtimes.
    static SessionTabMaker tabMaker(SessionRuntimeMakers makers = SessionRuntimeMakers::standard());

    const QUuid &id() const override { return m_id; }
    const ServerProfile &profile() const override { return m_profile; }
    const std::optional<QString> &password() const override { return m_password; }
    const std::optional<QString> &initialDirectory() const override { return m_initialDirectory; }
    bool isDisconnected() const override { return m_state.isDisconnected(); }
    const TerminalCommandMaker &makeCommand() const { return m_makeCommand; }

    const ConnectionState &state() const { return m_state; }
    // For runtimes, after their own generation check (or use fail()).
    void setState(const ConnectionState &state);
    std::int64_t generation() const { return m_generation; }
    int reconnectAttempt() const { return m_reconnectAttempt; }
    std::optional<int> reconnectCountdown() const { return m_reconnectCountdown; }

    // The terminal runtime of the current SSH or Telnet connection, whose
    // view() the pane shows; nothing between connections.
    SessionTerminalRuntime *runtime() const;
    // The same whatever its kind (tests run fakes).
    SessionRuntime *terminalRuntime() const { return m_runtime.get(); }
    RemoteDesktopRuntime *rdpRuntime() const { return m_rdpRuntime.get(); }
    bool rdpFileSharingEnabled() const { return m_rdpFileSharingEnabled; }

    // helperPath: where the RDP helper is (nothing: beside the program);
    // defaults: where certificate pins live (nothing: the application's
    // settings). Both only reach the RDP runtime.
    void connect(const std::optional<QString> &rdpHelperPath = std::nullopt, QSettings *rdpDefaults = nullptr) override;
    void disconnect() override;
    void markReady(std::int64_t generation);
    // exitCode: what the child exited with; none when it did not exit by
    // itself, e.g. when signal names the signal that ended it.
    void markTerminated(std::optional<std::int32_t> exitCode, std::int64_t generation,
                        const std::optional<TerminalConnectionIssue> &diagnostic,
                        std::optional<int> signal = std::nullopt);
    // A failure a runtime found by itself: failed with message while the
    // generation is current; no automatic reconnect.
    void fail(std::int64_t generation, const QString &message);
    // The failure when the local terminal process cannot be started.
    static QString terminalStartFailedText();

    // While connected with a terminal runtime: the text and a line feed
    // (unless it ends with one) go to the child. Otherwise nothing.
    void send(const QString &command);

    QString statusLabel() const;
    // Why the saved password will not be typed in this connection, for the
    // header; empty when it may be. Cleared by connect().
    const QString &passwordNotice() const { return m_passwordNotice; }
    void setPasswordNotice(std::int64_t generation, const QString &notice);
    // Who asks the question that waits for the user on the terminal, for
    // the header (before passwordNotice); empty while none waits. Cleared
    // by connect().
    const QString &questionNotice() const { return m_questionNotice; }
    void setQuestionNotice(std::int64_t generation, const QString &notice);

    // RDP only, and only when the value changes: switching on prepares the
    // shared folder first (its error comes back unchanged, nothing changes
    // then) and connects again; switching off connects again only while
    // connecting or connected.
    std::expected<void, QString> setRDPFileSharingEnabled(bool enabled);

    // One "second" of the reconnect countdown; tests shorten it.
    void setReconnectTick(std::chrono::milliseconds tick) { m_tick = tick; }
    // How long an SSH connection may take to reach the target
    // (SessionTerminalRuntime); tests shorten it.
    std::chrono::milliseconds connectDeadline() const { return m_connectDeadline; }
    void setConnectDeadline(std::chrono::milliseconds deadline) { m_connectDeadline = deadline; }
    static int reconnectDelaySeconds(int attempt);

Q_SIGNALS:
    void stateChanged();
    void generationChanged();
    void reconnectAttemptChanged();
    void reconnectCountdownChanged();
    void rdpRuntimeChanged();
    void rdpFileSharingEnabledChanged();
    // The header text may have changed (state or the RDP runtime's prompt).
    void statusLabelChanged();

private:
    struct RuntimeDeleter {
        void operator()(SessionRuntime *runtime) const;
    };
    using RuntimePointer = std::unique_ptr<SessionRuntime, RuntimeDeleter>;

    void raiseGeneration();
    void setReconnectAttempt(int attempt);
    void setReconnectCountdown(std::optional<int> seconds);
    void setRdpFileSharing(bool enabled);
    void cancelReconnect();
    void stopRuntimes();
    void scheduleReconnect();
    void countdownTick();

    QUuid m_id = QUuid::createUuid();
    ServerProfile m_profile;
    std::optional<QString> m_password;
    QString m_passwordNotice;
    QString m_questionNotice;
    std::optional<QString> m_initialDirectory;
    TerminalCommandMaker m_makeCommand;
    SessionRuntimeMakers m_makers;

    ConnectionState m_state = ConnectionState::disconnected();
    std::int64_t m_generation = 0;
    int m_reconnectAttempt = 0;
    std::optional<int> m_reconnectCountdown;
    RuntimePointer m_runtime;
    std::unique_ptr<RemoteDesktopRuntime, RuntimeDeleter> m_rdpRuntime;
    bool m_rdpFileSharingEnabled = false;
    QTimer m_reconnectTimer;
    int m_countdownLeft = 0;
    bool m_manuallyDisconnected = false;
    std::chrono::milliseconds m_tick{1000};
    std::chrono::milliseconds m_connectDeadline{defaultConnectDeadline};
};

inline constexpr int maxReconnectDelaySeconds = 30;
