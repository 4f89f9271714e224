#pragma once
// The workbench's tools and the window's one choice of them: which tool is
// selected and whether the tool area is open, shared by every tab.

#include "EnumText.h"

#include <QObject>
#include <QString>
#include <array>

enum class WorkspaceToolTab { files, commands };

// "文件", "命令".
QString text(WorkspaceToolTab tool);
// "folder", "text.badge.plus".
QString symbolName(WorkspaceToolTab tool);

template <>
struct EnumCases<WorkspaceToolTab> {
    static constexpr std::array values{WorkspaceToolTab::files, WorkspaceToolTab::commands};
};

class WorkspaceToolState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    WorkspaceToolTab selectedTool() const { return m_selectedTool; }
    void setSelectedTool(WorkspaceToolTab tool);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void selectedToolChanged();
    void expandedChanged();

private:
    WorkspaceToolTab m_selectedTool = WorkspaceToolTab::files;
    bool m_expanded = false;
};
