#pragma once
// The terminal pane of an SSH or Telnet tab: a slim header with the state,
// the reconnect countdown, a failure with "编辑配置", "重连", the appearance
// menu and "命令片段", and under it the session's terminal.
//
// The terminal view belongs to the session's runtime, not to the pane: the
// pane makes a TerminalViewContainer for the session's id and generation,
// which hands the runtime's view back when a new generation comes or the
// pane goes, so switching tabs keeps the screen and its scroll-back.
//
// (Not called TerminalView: that name is the view kit's terminal widget.)

#include "CommandSnippet.h"
#include "CommandSnippetView.h"
#include "DangerousSnippetConfirmation.h"
#include "TerminalViewContainer.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QHBoxLayout;
class CommandSnippetStore;
class ElidingLabel;
class QLabel;
class QMessageBox;
class QMenu;
class QPushButton;
class QSettings;
class QToolButton;
class QVBoxLayout;
class StatusDot;
class TerminalSession;
class TerminalView;

class TerminalPane : public QWidget {
    Q_OBJECT
public:
    // snippets: the application's one store; settings: nothing means the application's own.
    TerminalPane(TerminalSession *session, CommandSnippetStore *snippets, std::function<void()> onReconnect,
                 std::function<void()> onEditConfiguration, QSettings *settings = nullptr,
                 QWidget *parent = nullptr);
    ~TerminalPane() override;

    TerminalSession *session() const { return m_session; }
    CommandSnippetStore *snippetStore() const { return m_snippetStore; }

    // The header's parts, as shown now.
    StatusDot *statusDot() const { return m_dot; }
    ElidingLabel *statusLabel() const { return m_status; }
    QLabel *countdownLabel() const { return m_countdown; }
    QLabel *failureLabel() const { return m_failure; }
    QPushButton *editConfigurationButton() const { return m_edit; }
    QPushButton *reconnectButton() const { return m_reconnect; }
    QToolButton *appearanceButton() const { return m_appearance; }
    QPushButton *snippetsButton() const { return m_snippets; }
    QMenu *appearanceMenu() const;

    // The hosted terminal and the identity it was hosted for.
    TerminalView *terminal() const;
    QString terminalIdentity() const { return m_identity; }

    bool showsSnippets() const { return m_panel != nullptr; }
    CommandSnippetView *snippetPanel() const { return m_panel; }
    void setShowsSnippets(bool shown);
    const std::optional<CommandSnippet> &dangerousSnippet() const { return m_confirmation.pending(); }
    QMessageBox *confirmation() const { return m_confirmation.box(); }

    // Gives the keyboard to the terminal once the event loop runs again
    // (after a panel or a tool has had it).
    void focusTerminalLater();

    // "当前字号：" and the size as a whole number.
    static QString fontSizeText(double size);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshHeader();
    void rebuildAppearanceMenu();
    void hostTerminal();
    // Whether the keyboard is in a text field outside this pane.
    bool isTypingElsewhere(const QWidget *focused) const;
    void runSnippet(const CommandSnippet &snippet);

    QPointer<TerminalSession> m_session;
    std::function<void()> m_onReconnect;
    std::function<void()> m_onEditConfiguration;
    QSettings *m_settings;
    CommandSnippetStore *m_snippetStore;
    QPointer<CommandSnippetView> m_panel;
    DangerousSnippetConfirmation m_confirmation;

    StatusDot *m_dot;
    ElidingLabel *m_status;
    QLabel *m_countdown;
    QLabel *m_failure;
    QHBoxLayout *m_headerRow;
    int m_headerStretch;
    QPushButton *m_edit;
    QPushButton *m_reconnect;
    QToolButton *m_appearance;
    QPushButton *m_snippets;
    QWidget *m_terminalArea;
    QVBoxLayout *m_terminalLayout;
    QPointer<TerminalViewContainer> m_container;
    QString m_identity;
};
