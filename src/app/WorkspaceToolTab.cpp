/*
 * Maps each tool to its label and icon name, and stores the shared tool choice, signalling only
 * real changes.
 */
#include "WorkspaceToolTab.h"

using namespace Qt::StringLiterals;

QString text(WorkspaceToolTab tool)
{
    switch (tool) {
    case WorkspaceToolTab::files: return u"文件"_s;
    case WorkspaceToolTab::commands: return u"命令"_s;
    }
    return {};
}

QString symbolName(WorkspaceToolTab tool)
{
    switch (tool) {
    case WorkspaceToolTab::files: return u"folder"_s;
    case WorkspaceToolTab::commands: return u"text.badge.plus"_s;
    }
    return {};
}

void WorkspaceToolState::setSelectedTool(WorkspaceToolTab tool)
{
    if (m_selectedTool == tool)
        return;
    // Stored before the signal, because WorkbenchView::refreshTools reads the new value back; an
    // unchanged choice returns early and triggers no refresh.
    m_selectedTool = tool;
    Q_EMIT selectedToolChanged();
}

void WorkspaceToolState::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    Q_EMIT expandedChanged();
}
