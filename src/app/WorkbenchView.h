#pragma once
// What an SSH or Telnet tab shows: its terminal pane above a tool area that
// collapses to one header bar. The header flips the area open or shut,
// picks the tool (files or commands) and shows the tab's subtitle; both
// choices are the window's, shared by every tab. A tool is made afresh
// each time it is shown and discarded when the area shuts, the other tool
// is picked or the tab changes; except a file manager when another tab is
// shown, or whose transfers run or wait: it goes to the keeper
// (Actions::keepFileManager) with its folders, selection and queue and is
// shown again, as it was, the next time the tab shows its files.

#include "WorkspaceToolTab.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CommandSnippetStore;
class DualPaneFileManagerView;
class QFrame;
class QLabel;
class SegmentedControl;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TerminalPane;
class TerminalSession;

class WorkbenchView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> reconnect;
        std::function<void()> editConfiguration;
        std::function<void(const QString &path)> openDirectory;
        // Where a tab's file manager waits while hidden: keep hands it
        // over, take gives it back (or nothing).
        std::function<void(DualPaneFileManagerView *)> keepFileManager;
        std::function<DualPaneFileManagerView *()> takeFileManager;
    };

    // snippets: the application's one store, for the pane's panel and the commands tool.
    WorkbenchView(TerminalSession *session, const std::optional<QString> &password, WorkspaceToolState *tools,
                  CommandSnippetStore *snippets, Actions actions, QWidget *parent = nullptr);
    ~WorkbenchView() override;

    TerminalSession *session() const { return m_session; }
    const std::optional<QString> &password() const { return m_password; }
    TerminalPane *pane() const { return m_pane; }
    QPushButton *toggleButton() const { return m_toggle; }
    SegmentedControl *toolPicker() const { return m_picker; }
    QLabel *subtitle() const { return m_subtitle; }
    // The tool shown now, or nothing while the area is shut.
    QWidget *toolContent() const { return m_tool; }
    // Where the tool is shown: toolHeight high, scrolling where the tool
    // is wider than the column.
    QScrollArea *toolArea() const { return m_toolArea; }
    // Its parts in the window's Tab order: the terminal pane (its header,
    // then the terminal), the tool header, the tool area.
    QList<QWidget *> focusRegions() const;

    static constexpr int headerHeight = 42;
    static constexpr int toolHeight = 300;

private:
    void refreshTools();
    // The tool goes: deleted, or a file manager to the keeper when it is
    // busy or its tab is no longer shown.
    void releaseTool(bool tabGoes);

    QPointer<TerminalSession> m_session;
    std::optional<QString> m_password;
    WorkspaceToolState *m_tools;
    CommandSnippetStore *m_snippets;
    Actions m_actions;
    TerminalPane *m_pane;
    QPushButton *m_toggle;
    SegmentedControl *m_picker;
    QLabel *m_subtitle;
    QFrame *m_toolDivider;
    QScrollArea *m_toolArea;
    QWidget *m_toolHeader;
    QVBoxLayout *m_toolLayout;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_tool;
    std::optional<WorkspaceToolTab> m_shownTool;
};
