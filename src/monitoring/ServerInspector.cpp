#include "ServerInspector.h"

#include "CPUHistorySheet.h"
#include "CPUHistoryView.h"
#include "Divider.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "InspectorActionButton.h"
#include "InspectorSection.h"
#include "MonitoringPane.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "FocusFrame.h"
#include "SegmentedControl.h"
#include "ServerMonitor.h"
#include "TextColor.h"
#include "TextStyle.h"
#include "TintedIcon.h"
#include "WrappingText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int pickerWidth = 132;

QScrollArea *scrollable(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // The page itself takes the keyboard for scrolling: the ring shows it has it.
    new FocusFrame(area);
    return area;
}

// One of the buttons under the facts: what it shows and what it calls.
struct InspectorAction {
    QString title;
    QString subtitle;
    QString symbol;
    QString objectName;
    std::function<void(const ServerProfile &)> ServerInspectorActions::*call;
};

} // namespace

ServerInspector::ServerInspector(const ServerProfile &server, bool isConnected, bool hasRDPTab,
                                 ServerInspectorActions actions, ServerMonitor *monitor, QWidget *parent)
    : QWidget(parent), m_server(server), m_isConnected(isConnected), m_hasRDPTab(hasRDPTab),
      m_actions(std::move(actions)), m_monitor(monitor ? monitor : new ServerMonitor)
{
    setObjectName(u"inspector"_s);
    setWindowTitle(u"详情"_s);
    setAccessibleName(u"详情"_s);
    m_monitor->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new HeaderBar({14, 10, 14, 10});
    bar->setObjectName(u"inspectorHeader"_s);
    bar->row()->addStretch(1);
    m_picker = new SegmentedControl;
    m_picker->setObjectName(u"inspectorTabs"_s);
    m_picker->setAccessibleName(u"详情标签"_s);
    m_picker->addSegment(u"连接"_s, Icons::symbol(u"link"_s), u"connectionTab"_s);
    m_picker->addSegment(u"监控"_s, Icons::symbol(u"gauge.with.dots.needle.67percent"_s), u"monitoringTab"_s);
    m_picker->setCurrentIndex(0);
    m_picker->setFixedWidth(pickerWidth);
    connect(m_picker, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        setSelectedTab(index == 1 ? InspectorTab::monitoring : InspectorTab::connection);
    });
    bar->row()->addWidget(m_picker);
    layout->addWidget(bar);
    layout->addWidget(new Divider);

    m_panes = new QStackedWidget;
    m_connectionScroll = scrollable(new QWidget);
    m_panes->addWidget(m_connectionScroll);
    m_monitoringPane = new MonitoringPane(m_monitor, [this] { setShowsCPUHistory(true); });
    m_monitoringPane->setServer(m_server.connectionProtocol, m_isConnected);
    m_panes->addWidget(scrollable(m_monitoringPane));
    layout->addWidget(m_panes, 1);
    rebuildConnectionPane();
}

// Going with the window (or replaced by its placeholder) is leaving the view.
ServerInspector::~ServerInspector()
{
    if (m_inView)
        m_monitor->stop(false);
}

void ServerInspector::setInputs(const ServerProfile &server, bool isConnected, bool hasRDPTab)
{
    const bool otherServer = server.id != m_server.id;
    const bool connectionChanged = isConnected != m_isConnected;
    const bool looksDifferent = server != m_server || hasRDPTab != m_hasRDPTab;
    m_server = server;
    m_isConnected = isConnected;
    m_hasRDPTab = hasRDPTab;
    m_monitoringPane->setServer(m_server.connectionProtocol, m_isConnected);
    if (looksDifferent)
        rebuildConnectionPane();
    if ((otherServer || connectionChanged) && m_inView)
        startMonitorIfSupported();
}

void ServerInspector::setSelectedTab(InspectorTab tab)
{
    // The pane's chart starts at all cores each time the tab is shown.
    if (tab == InspectorTab::monitoring && m_selectedTab != tab)
        m_monitoringPane->chart()->setSelectedCore(std::nullopt);
    m_selectedTab = tab;
    m_picker->setCurrentIndex(tab == InspectorTab::monitoring ? 1 : 0);
    m_panes->setCurrentIndex(tab == InspectorTab::monitoring ? 1 : 0);
}

bool ServerInspector::showsCPUHistory() const { return !m_sheet.isNull(); }

CPUHistorySheet *ServerInspector::cpuHistorySheet() const { return m_sheet; }

void ServerInspector::setShowsCPUHistory(bool shows)
{
    if (shows == showsCPUHistory())
        return;
    if (!shows) {
        m_sheet->reject();
        return;
    }
    m_sheet = new CPUHistorySheet(m_monitor, m_server.name, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
    });
    m_sheet->open();
}

InspectorActionButton *ServerInspector::actionButton(int index) const { return m_buttons.value(index); }

double ServerInspector::memoryUsage() const { return m_monitor->metrics().memoryUsage(); }

QString ServerInspector::authenticationLabel(const ServerProfile &server)
{
    switch (server.connectionProtocol) {
    case ConnectionProtocol::ssh:
        return server.usesPrivateKey() ? u"SSH 私钥文件"_s : u"密码 / SSH Agent"_s;
    case ConnectionProtocol::telnet:
        return server.rememberPassword ? u"用户名 / 已保存密码"_s : u"用户名 / 手动输入密码"_s;
    case ConnectionProtocol::rdp:
        return server.rememberPassword ? u"Windows 账号 / 钥匙串"_s : u"Windows 账号 / 手动输入密码"_s;
    }
    return {};
}

void ServerInspector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window minimised and restored neither leaves nor enters the view.
    if (event->spontaneous() || m_inView)
        return;
    m_inView = true;
    if (m_selectedTab == InspectorTab::monitoring)
        m_monitoringPane->chart()->setSelectedCore(std::nullopt);
    startMonitorIfSupported();
}

void ServerInspector::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_inView)
        return;
    m_inView = false;
    m_monitor->stop(false);
}

void ServerInspector::startMonitorIfSupported()
{
    m_monitor->stop(true);
    if (m_server.connectionProtocol != ConnectionProtocol::ssh || !m_isConnected)
        return;
    m_monitor->start(m_server, m_actions.passwordProvider ? m_actions.passwordProvider(m_server) : std::nullopt);
}

void ServerInspector::rebuildConnectionPane()
{
    const ServerProfile &s = m_server;
    const bool ssh = s.connectionProtocol == ConnectionProtocol::ssh;
    const bool telnet = s.connectionProtocol == ConnectionProtocol::telnet;
    const bool rdp = s.connectionProtocol == ConnectionProtocol::rdp;

    auto *pane = new QWidget;
    pane->setObjectName(u"connectionPane"_s);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);

    auto *facts = new InspectorSection(u"连接"_s);
    facts->addRow(u"协议"_s, text(s.connectionProtocol), u"factProtocol"_s);
    facts->addRow(u"主机"_s, s.host, u"factHost"_s);
    facts->addRow(u"端口"_s, QString::number(s.port), u"factPort"_s);
    facts->addRow(u"用户"_s, s.username, u"factUser"_s);
    facts->addRow(u"系统"_s, s.operatingSystem == ServerOperatingSystem::windows ? u"Windows"_s : u"Linux"_s,
                  u"factSystem"_s);
    if (ssh)
        facts->addRow(u"心跳"_s, QString::number(s.keepAliveSeconds) + u" 秒"_s, u"factKeepAlive"_s);
    layout->addWidget(facts);

    auto *auth = new InspectorSection(u"认证"_s);
    auth->addRow(u"方式"_s, authenticationLabel(s), u"factAuthentication"_s);
    if (s.usesPrivateKey()) {
        // A path has no spaces to wrap at: it breaks anywhere rather than overflow.
        auto *key = new WrappingText(s.identityFile);
        key->setObjectName(u"identityFile"_s);
        key->setFont(TextStyle::captionFont(key->font()));
        auth->addWidget(key);
    }
    if (telnet) {
        auto *warning = new QWidget;
        warning->setObjectName(u"telnetWarning"_s);
        auto *row = new QHBoxLayout(warning);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *icon = new QLabel;
        icon->setPixmap(TintedIcon::pixmap(u"exclamationmark.shield"_s, NamedColors::orange(), 12, devicePixelRatioF()));
        row->addWidget(icon);
        auto *text = new QLabel(u"明文连接，仅建议用于可信内网"_s);
        text->setFont(TextStyle::captionFont(text->font()));
        TextColor::set(text, NamedColors::orange());
        row->addWidget(text, 1);
        auth->addWidget(warning);
    }
    layout->addWidget(auth);

    if (ssh && s.tunnelEnabled) {
        auto *tunnel = new InspectorSection(u"SSH 隧道"_s);
        tunnel->setObjectName(u"tunnelSection"_s);
        tunnel->addRow(u"模式"_s, text(s.tunnelMode), u"tunnelMode"_s);
        tunnel->addRow(s.tunnelMode == TunnelMode::remote ? u"远程监听"_s : u"本地入口"_s,
                       u"127.0.0.1:"_s + QString::number(s.tunnelLocalPort), u"tunnelEntry"_s);
        if (s.tunnelMode != TunnelMode::dynamic)
            tunnel->addRow(u"转发目标"_s, hostAndPort(s.tunnelDestinationHost, s.tunnelDestinationPort),
                           u"tunnelTarget"_s);
        layout->addWidget(tunnel);
    }
    if (ssh && s.jumpHostEnabled) {
        auto *jump = new InspectorSection(u"跳板机"_s);
        jump->setObjectName(u"jumpSection"_s);
        const QString user = s.jumpUsername.isEmpty() ? s.username : s.jumpUsername;
        jump->addRow(u"路由"_s, user + u'@' + hostAndPort(s.jumpHost, s.jumpPort), u"jumpRoute"_s);
        layout->addWidget(jump);
    }

    auto *actions = new InspectorSection;
    auto *buttons = new QWidget;
    auto *column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    const InspectorAction list[] = {
        {rdp ? u"打开远程桌面"_s : u"连接服务器"_s,
         rdp ? u"在 Quellmark 的标签页中连接"_s : (telnet ? u"打开 Telnet 会话"_s : u"打开终端会话"_s), u"bolt.fill"_s,
         u"inspectorConnect"_s, &ServerInspectorActions::connect},
        {rdp ? u"Windows 文件传输"_s : u"文件管理"_s,
         rdp ? (m_hasRDPTab ? u"通过专用文件夹双向复制"_s : u"请先打开远程桌面标签"_s) : u"上传、下载和编辑文件"_s,
         u"folder.fill.badge.gearshape"_s, u"inspectorTransfer"_s, &ServerInspectorActions::transfer},
        {u"编辑配置"_s, u"修改地址、认证和隧道"_s, u"slider.horizontal.3"_s, u"inspectorEdit"_s,
         &ServerInspectorActions::edit},
    };
    m_buttons.clear();
    for (const InspectorAction &action : list) {
        auto *button = new InspectorActionButton(action.title, action.subtitle, action.symbol,
                                                 m_buttons.isEmpty() ? InspectorActionButtonStyle::primary
                                                                     : InspectorActionButtonStyle::secondary);
        button->setObjectName(action.objectName);
        const auto call = action.call;
        connect(button, &QAbstractButton::clicked, this, [this, call] {
            if (m_actions.*call)
                (m_actions.*call)(m_server);
        });
        column->addWidget(button);
        m_buttons.append(button);
    }
    m_buttons[1]->setEnabled(ssh || (rdp && m_hasRDPTab));
    actions->addWidget(buttons);
    if (telnet) {
        auto *note = new QLabel(u"Telnet 不支持文件传输。"_s);
        note->setObjectName(u"telnetTransferNote"_s);
        TextStyle::makeCaption(note);
        actions->addWidget(note);
    }
    layout->addWidget(actions);
    layout->addStretch(1);

    QWidget *old = m_connectionScroll->takeWidget();
    m_connectionScroll->setWidget(pane);
    m_connectionPane = pane;
    if (old)
        old->deleteLater();
}
