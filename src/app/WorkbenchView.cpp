#include "WorkbenchView.h"

#include "CommandToolPlaceholder.h"
#include "Divider.h"
#include "DualPaneFileManagerView.h"
#include "ElidingLabel.h"
#include "FocusFrame.h"
#include "EmptyStateView.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "SegmentedControl.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "TextStyle.h"
#include "TransferQueue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A tool that is not there yet, or not for this protocol.
QWidget *unavailable(const QString &title, const QString &symbol, const QString &description)
{
    auto *panel = new EmptyStateView(symbol, title, description);
    panel->setObjectName(u"toolUnavailable"_s);
    return panel;
}

// Holds the shown tool in the tool area. For a width, the tool's height is
// the least it needs there (the file manager's transfer bar wraps only when
// narrow), not what it would like: the area has a fixed height and should
// scroll only when the tool cannot fit.
class ToolLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    int heightForWidth(int width) const override
    {
        const QLayoutItem *tool = itemAt(0);
        return tool ? tool->minimumHeightForWidth(width) : -1;
    }
    // Never narrower than its least width, the tool needs no more height
    // than it does there.
    QSize minimumSize() const override
    {
        QSize least = QVBoxLayout::minimumSize();
        if (const int height = heightForWidth(least.width()); height >= 0)
            least.setHeight(height);
        return least;
    }
};

} // namespace

WorkbenchView::WorkbenchView(TerminalSession *session, const std::optional<QString> &password,
                             WorkspaceToolState *tools, CommandSnippetStore *snippets, Actions actions,
                             QWidget *parent)
    : QWidget(parent), m_session(session), m_password(password), m_tools(tools), m_snippets(snippets),
      m_actions(std::move(actions))
{
    setObjectName(u"workbench"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_pane = new TerminalPane(session, m_snippets, m_actions.reconnect, m_actions.editConfiguration);
    m_pane->setMinimumHeight(0);
    m_column->addWidget(m_pane, 1);
    m_column->addWidget(new Divider);

    auto *header = new HeaderBar({12, 0, 12, 0}, 10);
    header->setObjectName(u"toolHeader"_s);
    m_toolHeader = header;
    header->setFixedHeight(headerHeight);
    QHBoxLayout *row = header->row();
    m_toggle = new QPushButton;
    m_toggle->setObjectName(u"toolToggle"_s);
    m_toggle->setFlat(true);
    connect(m_toggle, &QPushButton::clicked, this, [this] { m_tools->setExpanded(!m_tools->isExpanded()); });
    new FocusFrame(m_toggle); // a flat button: the style marks no focus
    row->addWidget(m_toggle);

    row->addWidget(new QLabel(u"工具"_s));
    m_picker = new SegmentedControl;
    m_picker->setObjectName(u"toolPicker"_s);
    m_picker->setFixedWidth(180);
    m_picker->setAccessibleName(u"工具"_s);
    for (WorkspaceToolTab tool : allCases<WorkspaceToolTab>())
        m_picker->addSegment(text(tool), Icons::symbol(symbolName(tool)));
    connect(m_picker, &SegmentedControl::activated, this,
            [this](int id) { m_tools->setSelectedTool(allCases<WorkspaceToolTab>()[id]); });
    row->addWidget(m_picker);
    // Under a narrow terminal the address gives way, ending in "…".
    m_subtitle = new ElidingLabel(session ? session->profile().subtitle() : QString(), Qt::ElideRight);
    m_subtitle->setObjectName(u"toolSubtitle"_s);
    m_subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TextStyle::makeCaption(m_subtitle);
    row->addWidget(m_subtitle, 1);
    m_column->addWidget(header);

    m_toolDivider = new Divider;
    m_column->addWidget(m_toolDivider);
    // A tool keeps its own minimum width (the file manager's two panes and
    // action bars need more than the column's least): where the column is
    // narrower, the area scrolls sideways instead of cutting controls off.
    m_toolArea = new QScrollArea;
    m_toolArea->setObjectName(u"toolArea"_s);
    m_toolArea->setFrameShape(QFrame::NoFrame);
    // The tool's own controls take the keyboard; the area scrolls to them.
    m_toolArea->setFocusPolicy(Qt::NoFocus);
    m_toolArea->setWidgetResizable(true);
    m_toolArea->setFixedHeight(toolHeight);
    m_toolArea->hide();
    auto *holder = new QWidget;
    m_toolLayout = new ToolLayout(holder);
    m_toolLayout->setContentsMargins(0, 0, 0, 0);
    m_toolArea->setWidget(holder);
    m_column->addWidget(m_toolArea);

    connect(m_tools, &WorkspaceToolState::selectedToolChanged, this, &WorkbenchView::refreshTools);
    connect(m_tools, &WorkspaceToolState::expandedChanged, this, &WorkbenchView::refreshTools);
    refreshTools();
}

QList<QWidget *> WorkbenchView::focusRegions() const { return {m_pane, m_toolHeader, m_toolArea}; }

// Another tab is shown: the file manager waits for this tab with its
// folders and selection, whatever runs.
WorkbenchView::~WorkbenchView() { releaseTool(true); }

void WorkbenchView::releaseTool(bool tabGoes)
{
    QWidget *tool = m_tool.data();
    m_tool = nullptr;
    if (!tool)
        return;
    m_toolArea->hide();
    auto *files = qobject_cast<DualPaneFileManagerView *>(tool);
    const bool busy = files && (files->transferQueue()->isRunning() || files->transferQueue()->waitingCount() > 0);
    if (files && (busy || tabGoes) && m_actions.keepFileManager) {
        m_toolLayout->removeWidget(files);
        m_actions.keepFileManager(files);
        return;
    }
    delete tool;
}

void WorkbenchView::refreshTools()
{
    const bool expanded = m_tools->isExpanded();
    const WorkspaceToolTab selected = m_tools->selectedTool();
    m_toggle->setText(expanded ? u"收起工具区"_s : u"展开工具区"_s);
    m_toggle->setIcon(Icons::symbol(expanded ? u"chevron.down"_s : u"chevron.up"_s));
    m_toggle->setToolTip(expanded ? u"收起文件和命令工具区"_s : u"展开文件和命令工具区"_s);
    const auto cases = allCases<WorkspaceToolTab>();
    for (int i = 0; i < int(cases.size()); ++i) {
        if (cases[i] == selected)
            m_picker->setCurrentIndex(i);
    }
    m_toolDivider->setVisible(expanded);

    const std::optional<WorkspaceToolTab> wanted = expanded ? std::optional(selected) : std::nullopt;
    if (wanted == m_shownTool && (m_tool || !wanted))
        return;
    // The tool that is left goes with its state (unless its transfers
    // still run); the chosen one starts afresh.
    releaseTool(false);
    m_shownTool = wanted;
    if (!wanted)
        return;
    QWidget *tool = nullptr;
    if (*wanted == WorkspaceToolTab::commands) {
        auto *commands = new CommandToolPlaceholder(m_session, m_snippets);
        // After a send, what the user types goes to the shell, not to the button.
        connect(commands, &CommandToolPlaceholder::sent, m_pane, &TerminalPane::focusTerminalLater);
        tool = commands;
    } else if (DualPaneFileManagerView *kept = m_actions.takeFileManager ? m_actions.takeFileManager() : nullptr) {
        tool = kept;
    } else if (m_session && m_session->profile().connectionProtocol == ConnectionProtocol::ssh) {
        DualPaneFileManagerView::Options options;
        options.password = m_password;
        options.embedded = true;
        if (m_actions.openDirectory)
            options.openDirectoryInTerminal = m_actions.openDirectory;
        tool = new DualPaneFileManagerView(m_session->profile(), std::move(options));
    } else {
        tool = unavailable(u"Telnet 不支持文件管理"_s, u"folder.badge.questionmark"_s,
                           u"文件浏览、上传下载和远程编辑需要 SSH/SCP。"_s);
    }
    m_tool = tool;
    m_toolLayout->addWidget(tool);
    tool->show();
    m_toolArea->show();
}
