#pragma once
// The middle column of the window: the welcome view while no tab is open;
// otherwise the tab strip over the selected tab's content, the workbench
// for an SSH or Telnet tab and the remote-desktop view for an RDP tab. The
// content carries its tab's identity: selecting another tab discards it and
// builds the new tab's afresh, while the tool choice and the open or shut
// tool area are the column's, one for every tab. A tab's file manager is
// kept here (hidden) while another tab shows, and one whose transfers run
// or wait also when its tool is put away, until the tab shows its files
// again, or closes, which ends it as before: a × on a tab whose transfers
// run or wait asks first.

#include "ServerProfile.h"
#include "ViewDialog.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class CommandSnippetStore;
class QDialog;
class DualPaneFileManagerView;
class QStackedLayout;
class QVBoxLayout;
class ServerStore;
class SessionTab;
class SessionTabStrip;
class TerminalSession;
class WelcomeView;
class WorkspaceToolState;

// The window's actions the column wires into its views.
struct WorkspaceActions {
    std::function<void(const ServerProfile &)> connectServer; // without forcing a new tab
    std::function<void(const ServerProfile &)> requestNewTab;
    std::function<void(const ServerProfile &)> edit;
    std::function<void(SessionTab *)> reconnect;
    std::function<void(const QString &path, const ServerProfile &)> openDirectory;
    // Which RDP tab's file-transfer sheet is open (the window keeps it).
    std::function<std::optional<QUuid>()> transferSessionID;
    std::function<void(const std::optional<QUuid> &)> setTransferSessionID;
};

class WorkspaceColumn : public QWidget {
    Q_OBJECT
public:
    WorkspaceColumn(ServerStore *store, CommandSnippetStore *snippets, WorkspaceActions actions,
                    QWidget *parent = nullptr);
    ~WorkspaceColumn() override;

    WelcomeView *welcome() const { return m_welcome; }
    SessionTabStrip *tabStrip() const { return m_strip; }
    WorkspaceToolState *toolState() const { return m_tools; }
    bool showsWelcome() const;
    // The selected tab's view, or nothing.
    QWidget *content() const { return m_content; }
    const std::optional<QUuid> &contentSessionID() const { return m_contentID; }
    // Where typing for the shown tab goes: its terminal, or its desktop (or
    // the password field its screen asks for); nothing otherwise.
    QWidget *keyboardTarget() const;
    // The hidden file manager kept for a tab, if any.
    DualPaneFileManagerView *keptFileManager(const QUuid &sessionID) const;
    // What runs and waits in a tab's file manager (shown or kept), or nothing.
    std::optional<QString> transferActivity(const QUuid &sessionID) const;
    // The same for every open tab, one line per busy tab under its title.
    std::optional<QString> allTransferActivity() const;
    // The open question before a × ends transfers, if any.
    QDialog *closeQuestion() const { return m_closeQuestion; }

    QList<ViewDialog> dialogs();
    // Its parts in the window's Tab order: the tab strip, then the shown
    // tab's parts.
    QList<QWidget *> focusRegions() const;

private:
    void refresh();
    void refreshWelcome();
    void welcomeAction();
    // The file-transfer binding of the RDP tab with this id.
    void setFileTransferPresented(const QUuid &id, bool presented);
    TerminalSession *transferSession() const;
    void dropKeptFileManagersOfClosedTabs();

    ServerStore *m_store;
    CommandSnippetStore *m_snippets;
    WorkspaceActions m_actions;
    WorkspaceToolState *m_tools;
    QStackedLayout *m_pages;
    WelcomeView *m_welcome;
    SessionTabStrip *m_strip;
    QVBoxLayout *m_tabPage;
    QVBoxLayout *m_contentLayout;
    QPointer<QWidget> m_content;
    std::optional<QUuid> m_contentID;
    QWidget *m_keeper; // hidden parent of the kept file managers
    QHash<QUuid, QPointer<DualPaneFileManagerView>> m_keptFileManagers;
    QPointer<QDialog> m_closeQuestion;
};
