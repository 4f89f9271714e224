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
//   trimmed, ends with "password:".
// Each chunk is judged by itself: a prompt split over two chunks, or one
// followed by more text in its chunk, is not answered.
//
// The context menu: 复制, 粘贴, separator, 全选, separator, 清屏; "清屏"
// types "clear" and a line feed into the session.

#include "LocalProcessTerminalView.h"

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
    bool didSendUsername() const { return m_didSendUsername; }

public Q_SLOTS:
    void clearTerminalScreen();

protected:
    void dataReceived(const QByteArray &chunk) override;
    QMenu *createContextMenu(QContextMenuEvent *event) override;

private:
    bool m_didSendPassword = false;
    bool m_didSendUsername = false;
};
