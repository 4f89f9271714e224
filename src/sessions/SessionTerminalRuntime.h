#pragma once
// One connection of an SSH or Telnet tab. It owns the terminal view the
// child lives in, the login marker of an SSH start and the 150 ms poll for
// its "ready" file; it lets the view answer the password prompt once, keeps
// the last 4096 characters of output while connecting and classifies them,
// and reports the child's end to its session.
//
// SSH password: typed once, only at a prompt that is the target's own
// (PasswordPrompt, judged on the whole last line across reads, a bare
// carriage return starting it again, with the names "ssh -G" resolves in
// the very environment the tab's ssh gets), and only while the pty reads
// a hidden line (echo off, canonical input on: ssh's password reader), so
// nothing typed is ever echoed. With the profile's jump host, "ssh -G" is
// asked about that hop too. None is typed while another ssh could ask in
// the target's words: when ssh's configuration adds a ProxyJump or
// ProxyCommand to the target or to the jump host (or "ssh -G" fails), or
// when the jump host has the target's user and address; the header then
// says why (TerminalSession::passwordNotice). None before "ssh -G"
// answered. It is forgotten once the login is confirmed.
//
// Login confirmation: for SSH, ssh's LocalCommand touches "ready" in the
// marker folder after authentication; for Telnet, nc's connection report
// ("succeeded!" or " open" at a line end) counts as ready, after which the
// view answers the server's login and password prompts within its login
// exchange.
//
// A stopped runtime reports nothing; a runtime is never restarted.

#include "PasswordPrompt.h"
#include "SSHLoginMarker.h"
#include "SessionRuntime.h"
#include "TerminalCommand.h"
#include "TerminalTextCleaner.h"
#include "TerminalConnectionIssue.h"

#include "TovikProcessTerminalView.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

class TargetPromptGate;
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

    // The child ended (the kit's callback).
    void processTerminated(LocalProcessTerminalView *source, std::optional<int> rawWaitStatus) override;

private:
    bool received(const QString &text);
    void checkReady();
    // Telnet: nc outlives the server's end of the connection; end it then.
    void checkPeer();
    void clearObservation();
    void appendToTail(const QString &text, bool keepChunkStart);
    void resolvePromptNames(const ServerProfile &profile, const TerminalCommandLine &command);
    void answerTargetPrompt();
    void namesResolved();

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
    // SSH: what "ssh -G" says the target's prompt reads, and the output's
    // unfinished last line.
    std::unique_ptr<TargetPromptGate> m_gate;
    bool m_mayAnswer = false;
    TerminalTextCleaner m_promptCleaner{true};
    QString m_promptLine;
};
