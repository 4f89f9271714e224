#pragma once
// The terminal view of one connection: the kit's local-process view, plus
// the program's automatic login answers and its own context menu.
//
// Every output chunk is shown first, then (decoded as UTF-8 with U+FFFD for
// invalid bytes) handed to awaitingLogin, the runtime's observer. Nothing
// is typed for ssh, which asks through the askpass (SessionTerminalRuntime).
//
// For Telnet (isTelnet, set before the child starts) nc runs on a raw pty
// and carries raw Telnet: the view answers the server's option negotiation
// (TelnetNegotiation) and shows only the server's text; what goes to the
// server is NVT text (CR LF at every Enter, 0xFF doubled). nc's own lines
// before the connection end in LF alone and are shown with CR LF.
//
// Telnet login answers come only within the login exchange: it opens when
// awaitingLogin first answers true (nc reported the connection) and ends
// at the password answer, at the first line the user ends (Enter, a pasted
// or sent line end) or telnetLoginWindow later, whichever comes first; then
// savedUsername and savedPassword are dropped. Within it, once the output
// has paused for promptSettleMilliseconds, the server's current line
// (TelnetPromptLine: gathered across reads, escape sequences left out) is
// judged whole: ending in "login:" or "username:" it gets savedUsername,
// ending in "password:" savedPassword, each once and with CR LF; no user
// name after the password.
//
// What the user types shows once: from the server's echo when it agreed to
// echo, else echoed here (TelnetNegotiation::localEcho), except on a line
// that may ask for a secret. Only the user's own input is echoed: keys,
// input-method text, pastes (keyboard, middle button, menu) and sendInput();
// the terminal's replies (device attributes, cursor and mouse reports) go
// to the server unseen. The automatic password answer is never echoed. The
// server learns the terminal's type (setTelnetTerminalType) and its grid
// size, again on every resize, when it asks for them.
//
// The context menu: 复制, 粘贴, separator, 全选, separator, 清屏; "清屏"
// types "clear" and a line feed into the session.

#include "LocalProcessTerminalView.h"
#include "TelnetNegotiation.h"
#include "TelnetPromptLine.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class TovikProcessTerminalView : public LocalProcessTerminalView {
    Q_OBJECT
public:
    explicit TovikProcessTerminalView(QWidget *parent = nullptr);
    explicit TovikProcessTerminalView(const QRect &frame, QWidget *parent = nullptr);

    std::optional<QString> savedPassword;
    std::optional<QString> savedUsername;
    bool isTelnet = false;
    // The longest a Telnet login exchange lasts.
    std::chrono::milliseconds telnetLoginWindow{10000};
    static constexpr int promptSettleMilliseconds = 150;
    // Sees each chunk's text; its answer says whether to keep answering prompts.
    std::function<bool(const QString &text)> awaitingLogin;

    // Telnet: the saved password was typed.
    bool didSendPassword() const { return m_didSendPassword; }
    bool didSendUsername() const { return m_didSendUsername; }
    // The Telnet login exchange is open: a prompt may still be answered.
    bool isInTelnetLogin() const { return m_telnetLogin == TelnetLogin::open; }

    // What the user typed, pasted or picked (a snippet, 清屏).
    void sendInput(const QByteArray &bytes);
    // The emulator's bytes: keys while the user's events are handled, else
    // the terminal's own replies.
    void send(const QByteArray &bytes) override;
    // The name a Telnet server is told, as an ssh tab's TERM.
    void setTelnetTerminalType(const QByteArray &name);

public Q_SLOTS:
    void clearTerminalScreen();

protected:
    void dataReceived(const QByteArray &chunk) override;
    QMenu *createContextMenu(QContextMenuEvent *event) override;
    void gridResized(int rows, int columns) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    enum class TelnetLogin { notStarted, open, over };
    void setUpTelnetLogin();
    void telnetReceived(const QByteArray &received);
    void sendTelnetInput(const QByteArray &bytes, bool byUser);
    void writeTelnet(const QByteArray &bytes);
    void answerTelnetPrompt();
    void endTelnetLogin();
    void pasteByUser();

    bool m_didSendPassword = false;
    bool m_didSendUsername = false;
    bool m_telnetConnected = false; // nc reported the connection
    bool m_userEvent = false; // the emulator's bytes now are the user's keys or paste
    TelnetNegotiation m_telnet;
    TelnetPromptLine m_promptLine;
    TelnetLogin m_telnetLogin = TelnetLogin::notStarted;
    QTimer m_telnetLoginEnd;
    QTimer m_promptSettle;
};
