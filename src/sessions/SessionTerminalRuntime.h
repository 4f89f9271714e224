#pragma once
// One connection of an SSH or Telnet tab. It owns the terminal view the
// child lives in, the login marker of an SSH start and the 150 ms poll for
// its "ready" file; it lets the view answer the password prompt once, keeps
// the last 4096 characters of output while connecting and classifies them,
// and reports the child's end to its session.
//
// SSH questions: the tab's ssh asks every question through our askpass
// (AskpassService), its ProxyJump and ProxyCommand hops too. The saved
// password goes only to the tab's own ssh, once, at a password question
// while connecting, and never to a profile that logs in with a key; it is
// never typed into the terminal. Every other question (a hop's password, a
// verification code, a key's passphrase, a yes/no host question, the
// second try after a refused password) the askpass asks on the tab's
// terminal, where the user answers it. The header says who asks while a
// hop's question waits (TerminalSession::questionNotice), and the askpass
// shows that hop's question on one line after a mark of its own; the
// target's own questions look as ssh's do. After the saved password, the
// target asking for a password again (the same question, or one after
// "Permission denied") means it was refused (TerminalSession::
// passwordNotice); any other question is a further one (a second factor),
// quoted in the header while it waits.
// The password is forgotten once the login is confirmed. Without the
// askpass (no private runtime folder) ssh asks on the terminal itself and
// the header says why the saved password is not given.
//
// Connection bound: the tab's ssh runs without ConnectTimeout, which would
// also run out while a hop's question waits for the user. The runtime
// bounds the connection itself instead: the child is ended as a network
// failure when connectDeadline passes before the target's own ssh asks
// anything or the login is confirmed. The bound stops while a question
// waits for the user and starts afresh once it was answered.
//
// Login confirmation: for SSH, ssh's LocalCommand touches "ready" in the
// marker folder after authentication; for Telnet, nc's connection report
// ("succeeded!" or " open" at a line end) counts as ready, after which the
// view answers the server's login and password prompts within its login
// exchange.
//
// A stopped runtime reports nothing; a runtime is never restarted.

#include "AskpassService.h"
#include "SSHLoginMarker.h"
#include "SessionRuntime.h"
#include "TerminalCommand.h"
#include "TerminalConnectionIssue.h"

#include "TovikProcessTerminalView.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

class TerminalSession;

class SessionTerminalRuntime final : public SessionRuntime, public LocalProcessTerminalDelegate {
    Q_OBJECT
public:
    explicit SessionTerminalRuntime(TerminalSession &session);
    ~SessionTerminalRuntime() override;

    // The terminal of this connection; the pane shows and resizes it. It
    // lives as long as the runtime.
    TovikProcessTerminalView *view() const { return m_view; }
    std::int64_t generation() const { return m_generation; }
    const std::optional<SSHLoginMarker> &marker() const { return m_marker; }
    const std::optional<TerminalConnectionIssue> &diagnostic() const { return m_diagnostic; }
    const QString &tail() const { return m_tail; }
    // SSH: the tab's ssh got the saved password.
    bool passwordGiven() const { return m_passwordGiven; }

    void start() override;
    void send(const QString &text) override;
    void stop() override;

    // The kit's environment for xterm-256color with true colour: the
    // locale, the user's names, HOME, PATH and the agent socket; nothing
    // else.
    static QStringList childEnvironment();

    // TERM of an ssh tab, and what a Telnet server is told.
    static constexpr const char terminalType[] = "xterm-256color";
    static constexpr int tailLength = 4096;
    static constexpr int readyPollMilliseconds = 150;

    // The header's words when the server asked again after the saved password.
    static QString savedPasswordRefusedText();
    // ... when it asks a further question after it (two-factor logins).
    static QString furtherQuestionText(const QString &prompt);
    // ... while a hop's question waits: the profile's jump host (when
    // profileJumpHost), else a hop of the user's ssh configuration.
    static QString hopAskingText(const ServerProfile &profile, bool profileJumpHost);
    // ... when there is no askpass to hand the saved password over
    // (AskpassService::obtain() says why).
    static QString savedPasswordUnusableText(const QString &reason);

    // The child ended (the kit's callback).
    void processTerminated(LocalProcessTerminalView *source, std::optional<int> rawWaitStatus) override;

private:
    bool received(const QString &text);
    void checkReady();
    // Telnet: nc outlives the server's end of the connection; end it then.
    void checkPeer();
    void clearObservation();
    void appendToTail(const QString &text, bool keepChunkStart);
    AskpassService::Answer answer(const AskpassService::Question &question);
    // A question now waits for the user; notice (if any) is the header's
    // while it does.
    void userQuestionWaits(AskpassService::Answer &answer, const QString &notice);
    void connectDeadlinePassed();

    QPointer<TovikProcessTerminalView> m_view;
    QPointer<TerminalSession> m_session;
    std::int64_t m_generation;
    std::optional<SSHLoginMarker> m_marker;
    QTimer m_poll;
    QTimer m_peerWatch;
    bool m_peerSeenClosed = false;
    bool m_peerClosed = false;
    std::optional<TerminalConnectionIssue> m_diagnostic;
    QString m_tail;
    // Characters ever added to the tail, and their count when the saved
    // password went: what came after it.
    qint64 m_tailTotal = 0;
    qint64 m_tailAtAnswer = 0;
    // SSH: the saved password until the tab's ssh got it, whether it did,
    // and at which question.
    std::optional<QString> m_password;
    bool m_passwordGiven = false;
    QString m_answeredPrompt;
    // The connection bound: off for good once the target's ssh asked.
    QTimer m_connectDeadline;
    bool m_targetAsked = false;
    bool m_timedOut = false;
    int m_questionsWaiting = 0;
    AskpassService::Watch m_askpassWatch;
};
