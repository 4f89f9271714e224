#pragma once
// The terminal view of one connection: the kit's local-process view, plus
// the program's automatic login answers and its own context menu.
//
// Every output chunk is shown first, then (decoded as UTF-8 with U+FFFD for
// invalid bytes) handed to awaitingLogin, the runtime's observer. While it
// answers true, the view types, once per connection each:
// - for Telnet, savedUsername and a line feed at the first chunk holding
//   "login:" or "username:" (any letter case);
// - savedPassword and a line feed at the first chunk that, lower-cased and
//   trimmed, ends with "password:". An SSH runtime answers false and
//   judges ssh's prompts itself (answerPasswordPrompt()).
// Each chunk is judged by itself: a prompt split over two chunks, or one
// followed by more text in its chunk, is not answered.
//
// For Telnet (isTelnet, set before the child starts) nc runs on a pty
// without local echo and carries raw Telnet: the view answers the server's
// option negotiation (TelnetNegotiation) and shows only the server's text.
// What the user types shows once: from the server's echo when it agreed to
// echo, else echoed here, except on a line that asks for a password. The
// automatic password answer is never echoed. The server learns the
// terminal's type (setTelnetTerminalType) and its grid size, again on
// every resize, when it asks for them.
//
// The context menu: 复制, 粘贴, separator, 全选, separator, 清屏; "清屏"
// types "clear" and a line feed into the session.

#include "LocalProcessTerminalView.h"
#include "TelnetNegotiation.h"

#include <QString>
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
    // Sees each chunk's text; its answer says whether to keep answering prompts.
    std::function<bool(const QString &text)> awaitingLogin;

    bool didSendPassword() const { return m_didSendPassword; }
    // Types savedPassword and a line feed, unechoed, once per connection.
    void answerPasswordPrompt();
    bool didSendUsername() const { return m_didSendUsername; }

    void send(const QByteArray &bytes) override;
    // The name a Telnet server is told, as an ssh tab's TERM.
    void setTelnetTerminalType(const QByteArray &name);

public Q_SLOTS:
    void clearTerminalScreen();

protected:
    void dataReceived(const QByteArray &chunk) override;
    QMenu *createContextMenu(QContextMenuEvent *event) override;
    void gridResized(int rows, int columns) override;

private:
    void sendUnechoed(const QByteArray &bytes);

    bool m_didSendPassword = false;
    bool m_didSendUsername = false;
    TelnetNegotiation m_telnet;
    bool m_onPasswordLine = false; // the server's last text asks for a password
};
