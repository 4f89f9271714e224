// The inspector, its monitoring pane and the CPU history chart, offscreen,
// with a monitor that records its calls and takes its figures from
// scripted output.

#include "CPUHistorySheet.h"
#include "ColumnFit.h"
#include "CPUHistoryView.h"
#include "CorePicker.h"
#include "ElidingLabel.h"
#include "EmptyStateView.h"
#include "InspectorActionButton.h"
#include "MetricRow.h"
#include "MonitorFormat.h"
#include "MonitoringPane.h"
#include "NamedColors.h"
#include "RecordingMonitor.h"
#include "SegmentedControl.h"
#include "ServerInspector.h"
#include "ServerMetricsParser.h"
#include "TestSupport.h"
#include "WrappingText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QProgressBar>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QWheelEvent>
#include <QToolButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

ServerProfile profile(ConnectionProtocol protocol, const QString &name = u"web"_s)
{
    ServerProfile p;
    p.name = name;
    p.host = u"10.0.0.8"_s;
    p.port = protocol == ConnectionProtocol::rdp ? 3389 : 22;
    p.username = u"deploy"_s;
    p.connectionProtocol = protocol;
    return p;
}

// A window holding one inspector, as the window's column does.
struct Harness {
    explicit Harness(const ServerProfile &server, bool connected = true, bool hasRDPTab = false)
    {
        monitor = new RecordingMonitor;
        ServerInspectorActions actions;
        actions.passwordProvider = [this](const ServerProfile &p) {
            ++passwordAsks;
            return p.usesPrivateKey() ? std::nullopt : std::optional<QString>(u"pw"_s);
        };
        actions.connect = [this](const ServerProfile &p) { called.append(u"connect "_s + p.name); };
        actions.transfer = [this](const ServerProfile &p) { called.append(u"transfer "_s + p.name); };
        actions.edit = [this](const ServerProfile &p) { called.append(u"edit "_s + p.name); };
        inspector = new ServerInspector(server, connected, hasRDPTab, std::move(actions), monitor, &window);
        window.resize(300, 900);
        inspector->resize(300, 900);
    }
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Hands the output to the monitor and lets the views take it in, as
    // the event loop's next turn does.
    void receive(const QString &output)
    {
        monitor->receiveOutput(output);
        settle();
    }
    // A long list of cores comes a portion at a time, a pause apart.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        const auto filling = [this] {
            const QList<CPUHistoryView *> charts = window.findChildren<CPUHistoryView *>();
            return std::any_of(charts.cbegin(), charts.cend(), [](const CPUHistoryView *c) { return c->isFilling(); });
        };
        QTRY_VERIFY(!filling());
        QCoreApplication::sendPostedEvents();
    }
    QString value(const QString &name) const
    {
        auto *label = inspector->connectionPane()->findChild<ElidingLabel *>(name);
        return label ? label->fullText() : u"<none>"_s;
    }
    QWidget window;
    RecordingMonitor *monitor;
    ServerInspector *inspector;
    int passwordAsks = 0;
    QStringList called;
};

QString block(const QString &stats, const QString &rest = {})
{
    return u"__TOVIK_STATS__"_s + stats + u'\n' + rest + u"__TOVIK_END__\n"_s;
}

QString cores(const QList<std::pair<int, double>> &usages)
{
    QString text;
    for (const auto &[id, usage] : usages)
        text += u"__TOVIK_CORE__%1\t%2\n"_s.arg(id).arg(usage);
    return text;
}

ServerMetricsSample sample(const QDateTime &at, double cpu, const QList<CPUCoreUsage> &coreList)
{
    ServerMetricsSample s;
    s.id = QUuid::createUuid();
    s.timestamp = at;
    s.metrics.cpuUsage = cpu;
    s.metrics.coreUsages = coreList;
    return s;
}

// The picker's list as it shows when it opens, closed again.
QStringList pickerItems(const CPUHistoryView &view)
{
    CorePicker *picker = view.corePicker();
    QTest::mouseClick(picker, Qt::LeftButton);
    QStringList items;
    const QAbstractItemModel *model = picker->list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        items.append(model->index(row, 0).data().toString());
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    return items;
}

// Opens the picker, types into its search field and takes the first match
// with Return, as a user does.
void pickByTyping(const CPUHistoryView &view, const QString &typed)
{
    CorePicker *picker = view.corePicker();
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(picker->popup()->isVisible());
    // Letter by letter, with the text an input method would give.
    for (const QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, picker->searchField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    QVERIFY(!picker->popup()->isVisible());
}

QList<CPUCoreUsage> coreRange(int n, double usage = 40)
{
    QList<CPUCoreUsage> list;
    for (int i = 0; i < n; ++i)
        list.append({i, usage});
    return list;
}

} // namespace

Q_DECLARE_METATYPE(ConnectionProtocol)
Q_DECLARE_METATYPE(InspectorTab)

class InspectorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsOnAppearForAConnectedSSHServer_data();
    void startsOnAppearForAConnectedSSHServer();
    void idChangeRestartsSameIdKeepsTheRun();
    void connectionChangeRestarts();
    void hideKeepsTheFiguresShowClearsThem();
    void nothingStartsOutOfView();
    void tabPickerNeitherStartsNorStops();

    void connectionPaneFacts();
    void connectionPaneTunnelAndJump();
    void actionButtons_data();
    void actionButtons();
    void authenticationLabel_data();
    void authenticationLabel();

    void monitoringPlaceholders_data();
    void monitoringPlaceholders();
    void defaultsBeforeTheFirstSample();
    void metricThresholds_data();
    void metricThresholds();
    void memoryRowAndHardware();
    void processesAndLoadingAndError();
    void expandOpensTheSheet();
    void processRowsReused();
    void givenUpBeforeTheFirstSample();
    void placeholdersWrapInTheColumn_data();
    void placeholdersWrapInTheColumn();
    void everyPageFitsTheNarrowestColumn_data();
    void everyPageFitsTheNarrowestColumn();
    void coreChoiceStartsOverWithTheTab();
    void pickerWidthAndWrappedTitles();
    void marksNameTheirValues();

    void timeDomain();
    void coreColours();
    void chipTitleKeepsTheId_data();
    void chipTitleKeepsTheId();
    void gridHeights_data();
    void gridHeights();
    void chartSeriesAndPens();
    void coreFilterByChipAndPicker();
    void chipsKeptAcrossSamples();
    void choiceDroppedWhenTheCoreGoes();
    void waitingForCores();
    void expandedForm();
    void manyCoresDrawnWithinBounds();
    void coresGoneLinesGone();
    void largestCoreIdKeepsItsChip();
    void hostileFiguresKeepThePaneInItsColumn();
    void sameTextNotSetAgain();
    void figuresGoStale();
    void pickerReachesEveryCore();
    void wheelScrollsPastThePicker();
    void manyCoresNoteClearOfTheChart_data();
    void manyCoresNoteClearOfTheChart();
};

void InspectorTests::startsOnAppearForAConnectedSSHServer_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("starts");
    QTest::newRow("SSH, connected") << ConnectionProtocol::ssh << true << true;
    QTest::newRow("SSH, not connected") << ConnectionProtocol::ssh << false << false;
    QTest::newRow("Telnet, connected") << ConnectionProtocol::telnet << true << false;
    QTest::newRow("RDP, connected") << ConnectionProtocol::rdp << true << false;
}

void InspectorTests::startsOnAppearForAConnectedSSHServer()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(bool, connected);
    QFETCH(bool, starts);
    const ServerProfile server = profile(protocol);
    Harness h(server, connected);
    QVERIFY(h.monitor->calls.isEmpty());
    h.show();
    QList<RecordingMonitor::Call> expected{RecordingMonitor::stopped(true)};
    if (starts)
        expected.append(RecordingMonitor::started(server, u"pw"_s));
    QCOMPARE(h.monitor->calls, expected);
    QCOMPARE(h.passwordAsks, starts ? 1 : 0);
    QCOMPARE(h.monitor->metrics(), ServerMetrics());
}

void InspectorTests::idChangeRestartsSameIdKeepsTheRun()
{
    const ServerProfile first = profile(ConnectionProtocol::ssh, u"first"_s);
    Harness h(first);
    h.show();
    h.monitor->calls.clear();
    // Another copy of the same server (another tab of it): the run goes on.
    ServerProfile renamed = first;
    renamed.name = u"renamed"_s;
    h.inspector->setServer(renamed);
    QVERIFY(h.monitor->calls.isEmpty());
    QCOMPARE(h.value(u"factHost"_s), u"10.0.0.8"_s);

    // Another server: cleared at once, then its own run.
    h.receive(block(u"10\t1\t2"_s));
    const ServerProfile second = profile(ConnectionProtocol::ssh, u"second"_s);
    h.inspector->setServer(second);
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(true), RecordingMonitor::started(second, u"pw"_s)}));
    QCOMPARE(h.monitor->metrics(), ServerMetrics());
    QVERIFY(h.monitor->history().isEmpty());

    // A Telnet server after it: stopped and cleared, no run.
    h.monitor->calls.clear();
    h.inspector->setServer(profile(ConnectionProtocol::telnet));
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(true)}));
    // Server and connection changing together restart once.
    h.monitor->calls.clear();
    h.inspector->setInputs(profile(ConnectionProtocol::ssh), false, false);
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(true)}));
}

void InspectorTests::connectionChangeRestarts()
{
    const ServerProfile server = profile(ConnectionProtocol::ssh);
    Harness h(server, false);
    h.show();
    h.monitor->calls.clear();
    h.inspector->setConnected(true);
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(true), RecordingMonitor::started(server, u"pw"_s)}));
    h.monitor->calls.clear();
    h.inspector->setConnected(true); // unchanged
    QVERIFY(h.monitor->calls.isEmpty());
    h.inspector->setConnected(false);
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(true)}));
    // Connected again: asks for the password again.
    h.inspector->setConnected(true);
    QCOMPARE(h.passwordAsks, 2);
}

void InspectorTests::hideKeepsTheFiguresShowClearsThem()
{
    const ServerProfile server = profile(ConnectionProtocol::ssh);
    Harness h(server);
    h.show();
    h.receive(block(u"42\t1\t2"_s));
    h.monitor->calls.clear();
    h.inspector->hide();
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(false)}));
    QCOMPARE(h.monitor->metrics().cpuUsage, 42.0);
    h.monitor->calls.clear();
    h.inspector->show();
    QCOMPARE(h.monitor->calls, QList({RecordingMonitor::stopped(true), RecordingMonitor::started(server, u"pw"_s)}));
    QCOMPARE(h.monitor->metrics(), ServerMetrics());
    // Going with the window ends the run the same way.
    h.monitor->calls.clear();
    const auto log = h.monitor->log;
    delete h.inspector;
    QCOMPARE(*log, QList({RecordingMonitor::stopped(false)}));
}

void InspectorTests::nothingStartsOutOfView()
{
    Harness h(profile(ConnectionProtocol::ssh), false);
    h.inspector->setConnected(true);
    h.inspector->setServer(profile(ConnectionProtocol::ssh, u"other"_s));
    QVERIFY(h.monitor->calls.isEmpty());
}

void InspectorTests::tabPickerNeitherStartsNorStops()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.monitor->calls.clear();
    QCOMPARE(h.inspector->selectedTab(), InspectorTab::connection);
    QTest::mouseClick(h.inspector->tabPicker()->button(1), Qt::LeftButton);
    QCOMPARE(h.inspector->selectedTab(), InspectorTab::monitoring);
    QVERIFY(h.inspector->monitoringPane()->isVisible());
    QTest::mouseClick(h.inspector->tabPicker()->button(0), Qt::LeftButton);
    QCOMPARE(h.inspector->selectedTab(), InspectorTab::connection);
    QVERIFY(h.monitor->calls.isEmpty());
    QCOMPARE(h.inspector->tabPicker()->button(0)->text(), u"连接"_s);
    QCOMPARE(h.inspector->tabPicker()->button(1)->text(), u"监控"_s);
}

void InspectorTests::connectionPaneFacts()
{
    ServerProfile key = profile(ConnectionProtocol::ssh);
    key.identityFile = u"~/.ssh/id_<b>ed25519</b>"_s;
    key.keepAliveSeconds = 45;
    key.operatingSystem = ServerOperatingSystem::windows;
    Harness h(key);
    QCOMPARE(h.value(u"factProtocol"_s), u"SSH"_s);
    QCOMPARE(h.value(u"factPort"_s), u"22"_s);
    QCOMPARE(h.value(u"factUser"_s), u"deploy"_s);
    QCOMPARE(h.value(u"factSystem"_s), u"Windows"_s);
    QCOMPARE(h.value(u"factKeepAlive"_s), u"45 秒"_s);
    QCOMPARE(h.value(u"factAuthentication"_s), u"SSH 私钥文件"_s);
    auto *path = h.inspector->connectionPane()->findChild<WrappingText *>(u"identityFile"_s);
    QVERIFY(path);
    QCOMPARE(path->text(), key.identityFile); // literally, markup and all
    QVERIFY(path->isReadOnly());
    QVERIFY(path->textInteractionFlags() & Qt::TextSelectableByMouse);

    ServerProfile blank = key;
    blank.identityFile = u"  "_s;
    h.inspector->setServer(blank);
    QCOMPARE(h.value(u"factAuthentication"_s), u"密码 / SSH Agent"_s);
    QVERIFY(!h.inspector->connectionPane()->findChild<QWidget *>(u"identityFile"_s));
}

void InspectorTests::connectionPaneTunnelAndJump()
{
    ServerProfile s = profile(ConnectionProtocol::ssh);
    s.tunnelEnabled = true;
    s.tunnelMode = TunnelMode::dynamic;
    s.tunnelLocalPort = 1080;
    s.jumpHostEnabled = true;
    s.jumpHost = u"gate"_s;
    s.jumpPort = 2222;
    Harness h(s);
    QCOMPARE(h.value(u"tunnelMode"_s), u"SOCKS 代理"_s);
    QCOMPARE(h.value(u"tunnelEntry"_s), u"127.0.0.1:1080"_s);
    QCOMPARE(h.value(u"tunnelTarget"_s), u"<none>"_s);
    // An empty jump user is the profile's own.
    QCOMPARE(h.value(u"jumpRoute"_s), u"deploy@gate:2222"_s);

    s.tunnelMode = TunnelMode::remote;
    s.tunnelDestinationHost = u"db"_s;
    s.tunnelDestinationPort = 5432;
    s.jumpUsername = u"ops"_s;
    h.inspector->setServer(s);
    auto *section = h.inspector->connectionPane()->findChild<QWidget *>(u"tunnelSection"_s);
    QVERIFY(section);
    QStringList labels;
    for (QLabel *label : section->findChildren<QLabel *>())
        labels.append(label->text());
    QVERIFY(labels.contains(u"远程监听"_s));
    QCOMPARE(h.value(u"tunnelTarget"_s), u"db:5432"_s);
    QCOMPARE(h.value(u"jumpRoute"_s), u"ops@gate:2222"_s);

    // IPv6 addresses are bracketed, as everywhere a host and port are shown.
    s.tunnelDestinationHost = u"fd00::5"_s;
    s.jumpHost = u"fe80::1"_s;
    s.jumpPort = 22;
    h.inspector->setServer(s);
    QCOMPARE(h.value(u"tunnelTarget"_s), u"[fd00::5]:5432"_s);
    QCOMPARE(h.value(u"jumpRoute"_s), u"ops@[fe80::1]:22"_s);

    // Telnet ignores both flags, shows no keep-alive and warns.
    ServerProfile telnet = s;
    telnet.connectionProtocol = ConnectionProtocol::telnet;
    h.inspector->setServer(telnet);
    QWidget *pane = h.inspector->connectionPane();
    QVERIFY(!pane->findChild<QWidget *>(u"tunnelSection"_s));
    QVERIFY(!pane->findChild<QWidget *>(u"jumpSection"_s));
    QVERIFY(!pane->findChild<ElidingLabel *>(u"factKeepAlive"_s));
    QVERIFY(pane->findChild<QWidget *>(u"telnetWarning"_s));
    QCOMPARE(pane->findChild<QLabel *>(u"telnetTransferNote"_s)->text(), u"Telnet 不支持文件传输。"_s);
}

void InspectorTests::actionButtons_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<bool>("hasRDPTab");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<bool>("transferEnabled");
    QTest::newRow("SSH") << ConnectionProtocol::ssh << false
                         << QStringList{u"连接服务器"_s, u"文件管理"_s, u"编辑配置"_s}
                         << QStringList{u"打开终端会话"_s, u"上传、下载和编辑文件"_s, u"修改地址、认证和隧道"_s} << true;
    QTest::newRow("Telnet") << ConnectionProtocol::telnet << false
                            << QStringList{u"连接服务器"_s, u"文件管理"_s, u"编辑配置"_s}
                            << QStringList{u"打开 Telnet 会话"_s, u"上传、下载和编辑文件"_s, u"修改地址、认证和隧道"_s}
                            << false;
    QTest::newRow("RDP with its tab") << ConnectionProtocol::rdp << true
                                      << QStringList{u"打开远程桌面"_s, u"Windows 文件传输"_s, u"编辑配置"_s}
                                      << QStringList{u"在 Quellmark 的标签页中连接"_s, u"通过专用文件夹双向复制"_s,
                                                     u"修改地址、认证和隧道"_s}
                                      << true;
    QTest::newRow("RDP from the sidebar") << ConnectionProtocol::rdp << false
                                          << QStringList{u"打开远程桌面"_s, u"Windows 文件传输"_s, u"编辑配置"_s}
                                          << QStringList{u"在 Quellmark 的标签页中连接"_s, u"请先打开远程桌面标签"_s,
                                                         u"修改地址、认证和隧道"_s}
                                          << false;
}

void InspectorTests::actionButtons()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(bool, hasRDPTab);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, subtitles);
    QFETCH(bool, transferEnabled);
    Harness h(profile(protocol), false, hasRDPTab);
    h.show();
    for (int i = 0; i < 3; ++i) {
        InspectorActionButton *b = h.inspector->actionButton(i);
        QCOMPARE(b->title(), titles[i]);
        QCOMPARE(b->subtitle(), subtitles[i]);
        QCOMPARE(b->style(), i == 0 ? InspectorActionButtonStyle::primary : InspectorActionButtonStyle::secondary);
        QCOMPARE(b->systemImage(),
                 QStringList({u"bolt.fill"_s, u"folder.fill.badge.gearshape"_s, u"slider.horizontal.3"_s})[i]);
    }
    InspectorActionButton *transfer = h.inspector->actionButton(1);
    QCOMPARE(transfer->isEnabled(), transferEnabled);
    QCOMPARE(transfer->drawnOpacity(), transferEnabled ? 1.0 : 0.45);
    QTest::mouseClick(h.inspector->actionButton(0), Qt::LeftButton);
    QTest::mouseClick(transfer, Qt::LeftButton);
    QTest::mouseClick(h.inspector->actionButton(2), Qt::LeftButton);
    QStringList expected{u"connect web"_s};
    if (transferEnabled)
        expected.append(u"transfer web"_s);
    expected.append(u"edit web"_s);
    QCOMPARE(h.called, expected);
}

void InspectorTests::authenticationLabel_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("label");
    QTest::newRow("Telnet, remembered") << ConnectionProtocol::telnet << true << u"用户名 / 已保存密码"_s;
    QTest::newRow("Telnet") << ConnectionProtocol::telnet << false << u"用户名 / 手动输入密码"_s;
    QTest::newRow("RDP, remembered") << ConnectionProtocol::rdp << true << u"Windows 账号 / 钥匙串"_s;
    QTest::newRow("RDP") << ConnectionProtocol::rdp << false << u"Windows 账号 / 手动输入密码"_s;
    QTest::newRow("SSH, remembered") << ConnectionProtocol::ssh << true << u"密码 / SSH Agent"_s;
}

void InspectorTests::authenticationLabel()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(bool, remember);
    QFETCH(QString, label);
    ServerProfile p = profile(protocol);
    p.rememberPassword = remember;
    QCOMPARE(ServerInspector::authenticationLabel(p), label);
}

void InspectorTests::monitoringPlaceholders_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("RDP, connected") << ConnectionProtocol::rdp << true << u"RDP 不支持内置监控"_s << u"display"_s;
    QTest::newRow("Telnet, connected") << ConnectionProtocol::telnet << true << u"Telnet 不支持服务器监控"_s
                                       << u"chart.xyaxis.line"_s;
    QTest::newRow("SSH, not connected") << ConnectionProtocol::ssh << false << u"尚未连接服务器"_s << u"bolt.slash"_s;
    QTest::newRow("SSH, connected") << ConnectionProtocol::ssh << true << QString() << QString();
}

void InspectorTests::monitoringPlaceholders()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(bool, connected);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    Harness h(profile(protocol), connected);
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    QCOMPARE(pane->placeholder()->isVisible(), !title.isEmpty());
    QCOMPARE(pane->sections()->isVisible(), title.isEmpty());
    if (!title.isEmpty()) {
        QCOMPARE(pane->placeholder()->title(), title);
        QCOMPARE(pane->placeholder()->symbol(), symbol);
    }
}

void InspectorTests::defaultsBeforeTheFirstSample()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    // No figure yet is no 0.0 %.
    QCOMPARE(pane->cpuRow()->value(), u"—"_s);
    QCOMPARE(pane->cpuRow()->barValue(), 0);
    QCOMPARE(pane->memoryRow()->value(), u"—"_s);
    QCOMPARE(pane->memoryRow()->barValue(), 0);
    QCOMPARE(pane->memoryRow()->tint(), NamedColors::green());
    QVERIFY(!pane->staleLine()->isVisibleTo(pane));
    QVERIFY(pane->chart()->placeholder()->isVisible());
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareModel"_s)->fullText(), u"—"_s);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareCores"_s)->fullText(), u"—"_s);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareMemory"_s)->fullText(), u"—"_s);
    QVERIFY(!pane->findChild<ElidingLabel *>(u"hardwareUsed"_s)->isVisible());
    QVERIFY(pane->findChild<QLabel *>(u"noProcesses"_s)->isVisible());
    QCOMPARE(pane->findChild<QLabel *>(u"noProcesses"_s)->text(), u"等待进程数据…"_s);
}

void InspectorTests::metricThresholds_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QColor>("tint");
    QTest::newRow("65") << u"65"_s << u"65.0%"_s << 650 << NamedColors::green();
    QTest::newRow("65.5") << u"65.5"_s << u"65.5%"_s << 655 << NamedColors::orange();
    QTest::newRow("85") << u"85"_s << u"85.0%"_s << 850 << NamedColors::orange();
    QTest::newRow("85.2") << u"85.2"_s << u"85.2%"_s << 852 << NamedColors::red();
    QTest::newRow("130, not clamped by the parser") << u"130"_s << u"130.0%"_s << 1000 << NamedColors::red();
    // A figure that cannot be a share of anything reads "—", over an empty
    // bar and with no point in the chart: no full red bar beside a "—".
    QTest::newRow("negative") << u"-4"_s << u"—"_s << 0 << NamedColors::green();
    QTest::newRow("negative zero") << u"-0"_s << u"0.0%"_s << 0 << NamedColors::green();
    QTest::newRow("not a number") << u"nan"_s << u"—"_s << 0 << NamedColors::green();
    QTest::newRow("infinite") << u"inf"_s << u"—"_s << 0 << NamedColors::green();
    QTest::newRow("minus infinite") << u"-inf"_s << u"—"_s << 0 << NamedColors::green();
    QTest::newRow("1e308") << u"1e308"_s << u"—"_s << 0 << NamedColors::green();
    QTest::newRow("2^53 times 100") << u"900719925474099072"_s << u"—"_s << 0 << NamedColors::green();
}

void InspectorTests::metricThresholds()
{
    QFETCH(QString, cpu);
    QFETCH(QString, text);
    QFETCH(int, bar);
    QFETCH(QColor, tint);
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.receive(block(cpu + u"\t1\t2"_s, cores({{0, 10}})));
    MonitoringPane *pane = h.inspector->monitoringPane();
    QCOMPARE(pane->cpuRow()->value(), text);
    QCOMPARE(pane->cpuRow()->barValue(), bar);
    QCOMPARE(pane->cpuRow()->tint(), tint);
    QCOMPARE(pane->cpuRow()->bar()->accessibleName(), u"CPU 占用"_s);
    QCOMPARE(pane->cpuRow()->bar()->accessibleDescription(), text);
    // A total written "—" is no point of the chart; 130 is one at the top.
    QLineSeries *total = pane->chart()->totalSeries();
    QCOMPARE(total->count(), text == u"—"_s ? 0 : 1);
    if (total->count() == 1)
        QCOMPARE(total->at(0).y(), std::min(bar / 10.0, 100.0));
    QCOMPARE(pane->chart()->findChild<QLabel *>(u"totalValue"_s)->text(), text);
}

void InspectorTests::memoryRowAndHardware()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    MonitoringPane *pane = h.inspector->monitoringPane();
    // No total: 0.0% over an empty bar, "—", no "已用".
    h.receive(block(u"1\t2048\t0"_s));
    QCOMPARE(pane->memoryRow()->value(), u"0.0%"_s);
    QCOMPARE(pane->memoryRow()->barValue(), 0);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareMemory"_s)->fullText(), u"—"_s);
    QVERIFY(!pane->findChild<QWidget *>(u"hardwareUsed"_s)->isVisibleTo(pane));
    QCOMPARE(h.inspector->memoryUsage(), 0.0);
    // More used than there is: the sample contradicts itself, "—" over an
    // empty bar rather than 150 %.
    h.receive(u"__TOVIK_META__Xeon <b>Gold</b>\t8\n"_s + block(u"1\t3072\t2048"_s));
    QCOMPARE(pane->memoryRow()->value(), u"—"_s);
    QCOMPARE(pane->memoryRow()->barValue(), 0);
    QCOMPARE(pane->memoryRow()->tint(), NamedColors::green());
    QCOMPARE(pane->memoryRow()->bar()->accessibleDescription(), u"—"_s);
    QCOMPARE(h.inspector->memoryUsage(), 150.0);
    // All of it in use is a full red bar.
    h.receive(block(u"1\t2048\t2048"_s));
    QCOMPARE(pane->memoryRow()->value(), u"100.0%"_s);
    QCOMPARE(pane->memoryRow()->barValue(), 1000);
    QCOMPARE(pane->memoryRow()->tint(), NamedColors::red());
    h.receive(u"__TOVIK_META__Xeon <b>Gold</b>\t8\n"_s + block(u"1\t3072\t2048"_s));
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareModel"_s)->fullText(), u"Xeon <b>Gold</b>"_s);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareCores"_s)->fullText(), u"8 核"_s);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareMemory"_s)->fullText(), u"2.0 MiB"_s);
    QVERIFY(pane->findChild<QWidget *>(u"hardwareUsed"_s)->isVisibleTo(pane));
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareUsed"_s)->fullText(), u"3.0 MiB"_s);
    // A realistic server.
    h.receive(block(u"1\t8388608\t16777216"_s));
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareMemory"_s)->fullText(), u"16.0 GiB"_s);
    QCOMPARE(pane->memoryRow()->value(), u"50.0%"_s);
}

void InspectorTests::processesAndLoadingAndError()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    QVERIFY(!pane->loadingRow()->isVisibleTo(pane));
    const QString longName(200, u'x');
    h.receive(block(u"1\t1\t2"_s, u"__TOVIK_PROC__1234\tpostgres\t12.34\t2.5\n__TOVIK_PROC__7\t"_s
                                                     + longName + u"\t1\t0.1\n"_s));
    const QList<QWidget *> entries = pane->findChildren<QWidget *>(u"processEntry"_s);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->findChild<ElidingLabel *>(u"processName"_s)->fullText(), u"postgres"_s);
    QCOMPARE(entries[0]->findChild<QLabel *>(u"processCpu"_s)->text(), u"12.3%"_s);
    QCOMPARE(entries[0]->findChild<QLabel *>(u"processDetail"_s)->text(), u"PID 1234 · 内存 2.5%"_s);
    // The long name stays on one line, cut to the row.
    auto *longLabel = entries[1]->findChild<ElidingLabel *>(u"processName"_s);
    QTRY_VERIFY(longLabel->height() < 2 * longLabel->fontMetrics().height());
    QTRY_VERIFY(longLabel->width() < pane->width());
    QCOMPARE(longLabel->fullText(), longName);
    QVERIFY(!pane->findChild<QLabel *>(u"noProcesses"_s)->isVisibleTo(pane));

    // The loading row and the error line follow their own fields.
    auto *monitor = static_cast<ServerMonitor *>(h.monitor);
    monitor->setClientProgram(u"/nonexistent/ssh"_s);
    monitor->ServerMonitor::start(profile(ConnectionProtocol::ssh), std::nullopt);
    h.settle();
    QVERIFY(pane->errorLine()->isVisibleTo(pane));
    QVERIFY(!pane->errorLine()->text().isEmpty());
    QVERIFY(!pane->loadingRow()->isVisibleTo(pane));
    QCOMPARE(pane->errorLine()->textFormat(), Qt::PlainText);
}

void InspectorTests::expandOpensTheSheet()
{
    const ServerProfile server = profile(ConnectionProtocol::ssh, u"db & <cache>"_s);
    Harness h(server);
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    h.receive(block(u"20\t1\t2"_s, cores({{0, 10}, {1, 30}})));
    h.monitor->calls.clear();
    QToolButton *expand = h.inspector->monitoringPane()->expandButton();
    QCOMPARE(expand->toolTip(), u"展开每核 CPU 曲线"_s);
    QCOMPARE(expand->accessibleName(), u"展开每核 CPU 曲线"_s);
    QTest::mouseClick(expand, Qt::LeftButton);
    QVERIFY(h.inspector->showsCPUHistory());
    CPUHistorySheet *sheet = h.inspector->cpuHistorySheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->size(), QSize(860, 660));
    QVERIFY(sheet->chart()->isExpanded());
    QCOMPARE(sheet->findChild<ElidingLabel *>(u"sheetServerName"_s)->fullText(), server.name);
    QCOMPARE(sheet->chart()->totalSeries()->count(), 1);
    // It follows the monitor live.
    h.receive(block(u"25\t1\t2"_s, cores({{0, 10}, {1, 30}})));
    QCOMPARE(sheet->chart()->totalSeries()->count(), 2);
    // Nothing else changed: the tab, the pane's own chart choice, the run.
    QCOMPARE(h.inspector->selectedTab(), InspectorTab::monitoring);
    QVERIFY(h.monitor->calls.isEmpty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!h.inspector->showsCPUHistory());

    QTest::mouseClick(expand, Qt::LeftButton);
    QTest::mouseClick(h.inspector->cpuHistorySheet()->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!h.inspector->showsCPUHistory());
    QVERIFY(h.monitor->calls.isEmpty());
}

// A flood of samples in one read refreshes the rows once, and a sample with
// as many processes as the last makes no widgets.
void InspectorTests::processRowsReused()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    h.receive(block(u"1\t1\t2"_s, u"__TOVIK_PROC__1\tinit\t1\t1\n"_s));
    int rebuilt = 0;
    const auto countRebuilds = [&] {
        for (QWidget *entry : pane->findChildren<QWidget *>(u"processEntry"_s))
            connect(entry, &QObject::destroyed, [&rebuilt] { ++rebuilt; });
    };
    countRebuilds();
    QString flood;
    for (int i = 0; i < 20; ++i)
        flood += block(QString::number(i + 2) + u"\t1\t2"_s, u"__TOVIK_PROC__1\tinit\t1\t1\n"_s);
    h.receive(flood);
    QCOMPARE(rebuilt, 0);
    QCOMPARE(pane->cpuRow()->value(), u"21.0%"_s);
    // Fewer processes: the rows left over go; more: rows are added.
    h.receive(block(u"3\t1\t2"_s, QString()));
    QCOMPARE(rebuilt, 1);
    QVERIFY(pane->findChildren<QWidget *>(u"processEntry"_s).isEmpty());
    h.receive(block(u"4\t1\t2"_s, u"__TOVIK_PROC__1\tinit\t1\t1\n__TOVIK_PROC__2\tcron\t1\t1\n"_s));
    const QList<QWidget *> entries = pane->findChildren<QWidget *>(u"processEntry"_s);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[1]->findChild<ElidingLabel *>(u"processName"_s)->fullText(), u"cron"_s);
}

// A monitor that gave up says so in every section, not "waiting".
void InspectorTests::givenUpBeforeTheFirstSample()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    QCOMPARE(pane->chart()->findChild<QLabel *>(u"coreCount"_s)->text(), QString());
    auto *monitor = static_cast<ServerMonitor *>(h.monitor);
    monitor->setClientProgram(u"/nonexistent/ssh"_s);
    monitor->ServerMonitor::start(profile(ConnectionProtocol::ssh), std::nullopt);
    h.settle();
    QVERIFY(pane->errorLine()->isVisibleTo(pane));
    QCOMPARE(pane->chart()->placeholder()->title(), u"没有每核数据"_s);
    QCOMPARE(pane->chart()->placeholder()->detail(), u"监控已停止，未收到采样。"_s);
    QCOMPARE(pane->findChild<QLabel *>(u"noProcesses"_s)->text(), u"没有进程数据。"_s);
    QCOMPARE(pane->chart()->findChild<QLabel *>(u"coreCount"_s)->text(), QString());
    // The sheet's chart says the same.
    QTest::mouseClick(pane->expandButton(), Qt::LeftButton);
    QVERIFY(h.inspector->cpuHistorySheet());
    QCOMPARE(h.inspector->cpuHistorySheet()->chart()->placeholder()->title(), u"没有每核数据"_s);
    h.inspector->setShowsCPUHistory(false);
}

void InspectorTests::placeholdersWrapInTheColumn_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<int>("width");
    for (int width : {240, 300, 420}) {
        const QByteArray w = QByteArray::number(width);
        QTest::newRow("RDP " + w) << ConnectionProtocol::rdp << width;
        QTest::newRow("Telnet " + w) << ConnectionProtocol::telnet << width;
        QTest::newRow("not connected " + w) << ConnectionProtocol::ssh << width;
    }
}

// Every line of the placeholder lies inside the column, whatever its width.
void InspectorTests::placeholdersWrapInTheColumn()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(int, width);
    Harness h(profile(protocol), protocol != ConnectionProtocol::ssh);
    h.window.resize(width, 700);
    h.inspector->resize(width, 700);
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    EmptyStateView *placeholder = h.inspector->monitoringPane()->placeholder();
    QTRY_VERIFY(placeholder->isVisible());
    for (QLabel *label : {placeholder->titleLabel(), placeholder->detailLabel()}) {
        const QRect shown(label->mapTo(h.inspector, QPoint(0, 0)), label->size());
        QVERIFY2(shown.left() >= 0 && shown.right() < width,
                 qPrintable(label->text() + u" at "_s + QString::number(shown.left()) + u".."_s
                            + QString::number(shown.right())));
        // The whole text fits the label's own width on its lines.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                               Qt::TextWordWrap | Qt::AlignCenter, label->text());
        QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                 qPrintable(label->text() + u" needs "_s + QString::number(needed.width()) + u'x'
                            + QString::number(needed.height()) + u" has "_s + QString::number(label->width()) + u'x'
                            + QString::number(label->height()) + u" hfw "_s
                            + QString::number(label->heightForWidth(label->width()))));
    }
}

enum class MonitorState { none, figures, loading, failed };

void InspectorTests::everyPageFitsTheNarrowestColumn_data()
{
    QTest::addColumn<ServerProfile>("server");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("hasRDPTab");
    QTest::addColumn<InspectorTab>("tab");
    QTest::addColumn<int>("state");

    ServerProfile ssh = profile(ConnectionProtocol::ssh, u"生产环境数据库主节点-上海-浦东-机房A-第三排机柜"_s);
    ssh.host = u"very-long-host-name.internal.example-corporation.cn"_s;
    ssh.username = u"administrator-of-everything"_s;
    ssh.identityFile = u"/home/administrator/.ssh/keys/production/id_ed25519_production_database_primary"_s;
    ssh.tunnelEnabled = true;
    ssh.tunnelMode = TunnelMode::remote;
    ssh.tunnelLocalPort = 65535;
    ssh.tunnelDestinationHost = u"fdab:cdef:1234:5678:9abc:def0:1234:5678"_s;
    ssh.tunnelDestinationPort = 65535;
    ssh.jumpHostEnabled = true;
    ssh.jumpHost = u"bastion-gateway.internal.example-corporation.cn"_s;
    ssh.jumpPort = 65535;
    ServerProfile telnet = profile(ConnectionProtocol::telnet, u"核心交换机"_s);
    ServerProfile rdp = profile(ConnectionProtocol::rdp, u"财务部 Windows 桌面"_s);
    rdp.operatingSystem = ServerOperatingSystem::windows;
    rdp.rememberPassword = true;

    const auto row = [](const char *name, const ServerProfile &server, bool connected, bool tab, InspectorTab shown,
                        MonitorState state) {
        QTest::newRow(name) << server << connected << tab << shown << int(state);
    };
    row("SSH facts, key, tunnel and jump", ssh, true, false, InspectorTab::connection, MonitorState::none);
    row("Telnet facts and warnings", telnet, true, false, InspectorTab::connection, MonitorState::none);
    row("RDP facts without a tab", rdp, true, false, InspectorTab::connection, MonitorState::none);
    row("RDP facts with a tab", rdp, true, true, InspectorTab::connection, MonitorState::none);
    row("monitor not connected", ssh, false, false, InspectorTab::monitoring, MonitorState::none);
    row("monitor of RDP", rdp, true, true, InspectorTab::monitoring, MonitorState::none);
    row("monitor of Telnet", telnet, true, false, InspectorTab::monitoring, MonitorState::none);
    row("monitor before the first sample", ssh, true, false, InspectorTab::monitoring, MonitorState::loading);
    row("monitor with figures", ssh, true, false, InspectorTab::monitoring, MonitorState::figures);
    row("monitor that gave up", ssh, true, false, InspectorTab::monitoring, MonitorState::failed);
}

// At the column's minimum width every page shows all it holds: long texts
// wrap or end in "…", nothing reaches past the right edge.
void InspectorTests::everyPageFitsTheNarrowestColumn()
{
    QFETCH(ServerProfile, server);
    QFETCH(bool, connected);
    QFETCH(bool, hasRDPTab);
    QFETCH(InspectorTab, tab);
    QFETCH(int, state);
    constexpr int columnWidth = 240;
    Harness h(server, connected, hasRDPTab);
    h.window.resize(columnWidth, 600);
    h.inspector->resize(columnWidth, 600);
    h.show();
    h.inspector->setSelectedTab(tab);
    switch (MonitorState(state)) {
    case MonitorState::none:
        break;
    case MonitorState::loading: {
        // A stand-in ssh that waits before its first sample.
        qputenv("QM_FAKE_SSH", "late");
        auto *monitor = static_cast<ServerMonitor *>(h.monitor);
        monitor->setClientProgram(TestSupport::sourceDir() + u"/tests/monitoring/fake-ssh"_s);
        monitor->ServerMonitor::start(server, std::nullopt);
        QTRY_VERIFY(h.inspector->monitoringPane()->loadingRow()->isVisibleTo(h.inspector));
        break;
    }
    case MonitorState::figures: {
        QString processes;
        for (int i = 0; i < 5; ++i)
            processes += u"__TOVIK_PROC__%1	/usr/lib/jvm/java-17-openjdk-amd64/bin/java-Xmx64g-%2	%3	99.9\n"_s
                             .arg(4194304 - i)
                             .arg(i)
                             .arg(100.0 - i);
        QList<std::pair<int, double>> many;
        for (int i = 0; i < 16; ++i)
            many.append({i, 100.0 - i});
        const QString meta = u"__TOVIK_META__Intel(R) Xeon(R) Platinum 8380H CPU @ 2.90GHz with a long name\t128\n"_s;
        for (double cpu : {100.0, 99.9})
            h.receive(meta + block(QString::number(cpu) + u"\t1071644672\t1073741824"_s, cores(many) + processes));
        break;
    }
    case MonitorState::failed: {
        auto *monitor = static_cast<ServerMonitor *>(h.monitor);
        monitor->setClientProgram(u"/nonexistent/ssh"_s);
        monitor->ServerMonitor::start(server, std::nullopt);
        break;
    }
    }
    h.settle();
    QCoreApplication::processEvents(); // the layouts take the new texts in
    const QStringList overflows = ColumnFit::overflows(h.inspector);
    QVERIFY2(overflows.isEmpty(), qPrintable(overflows.join(u'\n')));
}

// The pane's chart starts at all cores each time its tab is shown.
void InspectorTests::coreChoiceStartsOverWithTheTab()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    h.receive(block(u"20\t1\t2"_s, cores({{0, 10}, {1, 30}})));
    CPUHistoryView *chart = h.inspector->monitoringPane()->chart();
    chart->setSelectedCore(1);
    QTest::mouseClick(h.inspector->tabPicker()->button(0), Qt::LeftButton);
    QCOMPARE(chart->selectedCore(), std::optional<std::int64_t>(1));
    QTest::mouseClick(h.inspector->tabPicker()->button(1), Qt::LeftButton);
    QCOMPARE(chart->selectedCore(), std::nullopt);
    QCOMPARE(chart->chips().size(), 2);
}

void InspectorTests::pickerWidthAndWrappedTitles()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.window.resize(900, 900);
    h.inspector->resize(900, 900);
    h.show();
    QCOMPARE(h.inspector->tabPicker()->width(), 132);
    QCOMPARE(h.inspector->tabPicker()->maximumWidth(), 132);

    // A title longer than its button wraps: the button grows, nothing is cut.
    InspectorActionButton button(u"连接服务器并打开一个新的终端会话以便执行维护命令"_s, u"打开终端会话"_s, u"bolt.fill"_s,
                                 InspectorActionButtonStyle::secondary);
    QVERIFY(button.hasHeightForWidth());
    const int oneLine = button.heightForWidth(1200);
    QCOMPARE(oneLine, InspectorActionButton::minimumHeight);
    QVERIFY(button.heightForWidth(180) > oneLine);
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    auto *inColumn = new InspectorActionButton(button.title(), button.subtitle(), button.systemImage(),
                                               InspectorActionButtonStyle::primary);
    layout->addWidget(inColumn);
    layout->addStretch(1);
    column.resize(180, 400);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QTRY_VERIFY(inColumn->height() >= inColumn->heightForWidth(inColumn->width()));
    QVERIFY(inColumn->height() > oneLine);
}

void InspectorTests::marksNameTheirValues()
{
    CPUHistoryView view(false);
    QCOMPARE(view.timeAxis()->titleText(), u"时间"_s);
    QVERIFY(!view.timeAxis()->isTitleVisible());
    QCOMPARE(view.usageAxis()->titleText(), u"占用率"_s);
    QVERIFY(!view.usageAxis()->isTitleVisible());
    const QDateTime at(QDate(2026, 1, 2), QTime(12, 0, 3));
    const QString text = CPUHistoryView::markText(u"CPU 3"_s, at, 42.04);
    QVERIFY2(text.startsWith(u"核心：CPU 3 · 时间："_s), qPrintable(text));
    QVERIFY2(text.contains(u"03"_s) && text.endsWith(u" · 占用率：42.0%"_s), qPrintable(text));
}

void InspectorTests::timeDomain()
{
    const QDateTime t = QDateTime::currentDateTime();
    const auto empty = CPUHistoryView::timeDomain({}, t);
    QCOMPARE(empty, std::pair(t, t.addSecs(10)));
    const auto one = CPUHistoryView::timeDomain({sample(t, 1, {})}, t.addSecs(99));
    QCOMPARE(one, std::pair(t, t.addSecs(10)));
    const auto shortSpan = CPUHistoryView::timeDomain({sample(t.addSecs(-60), 1, {}), sample(t, 1, {})}, t);
    QCOMPARE(shortSpan, std::pair(t.addSecs(-60), t));
    const auto longSpan = CPUHistoryView::timeDomain({sample(t.addSecs(-400), 1, {}), sample(t, 1, {})}, t);
    QCOMPARE(longSpan, std::pair(t.addSecs(-300), t));
}

void InspectorTests::coreColours()
{
    const double hues[] = {0.57, 0.188, 0.806, 0.424, 0.042};
    for (int id = 0; id < 5; ++id) {
        const QColor c = CPUHistoryView::coreColor(id);
        QVERIFY2(std::abs(c.hsvHueF() - hues[id]) < 0.002, qPrintable(QString::number(id)));
        QVERIFY(std::abs(c.hsvSaturationF() - 0.75) < 0.005);
        QVERIFY(std::abs(c.valueF() - 0.82) < 0.005);
    }
}

void InspectorTests::chipTitleKeepsTheId_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("room"); // the chip's room is as wide as this text
    QTest::addColumn<QString>("shown");
    QTest::newRow("room for the name") << qint64(3) << u"CPU 3"_s << u"CPU 3"_s;
    QTest::newRow("five digits in a compact chip") << qint64(12345) << u"12345"_s << u"12345"_s;
    QTest::newRow("seven digits") << qint64(1048575) << u"CPU 10485"_s << u"1048575"_s;
}

// Where "CPU 12345" does not fit, the prefix goes, not the digits that tell
// one core from another.
void InspectorTests::chipTitleKeepsTheId()
{
    QFETCH(qint64, id);
    QFETCH(QString, room);
    QFETCH(QString, shown);
    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(MonitorFormat::coreTitle(id, metrics, metrics.horizontalAdvance(room)), shown);
    // With less room than the id needs, it is shortened, never dropped.
    const QString cut = MonitorFormat::coreTitle(id, metrics, metrics.horizontalAdvance(u"123"_s));
    QVERIFY2(cut.endsWith(u'\u2026') || cut == QString::number(id), qPrintable(cut));
}

void InspectorTests::gridHeights_data()
{
    QTest::addColumn<int>("chips");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<int>("height");
    QTest::newRow("0") << 0 << false << 0;
    QTest::newRow("1") << 1 << false << 30;
    QTest::newRow("2") << 2 << false << 30;
    QTest::newRow("3") << 3 << false << 60;
    QTest::newRow("6") << 6 << false << 90;
    QTest::newRow("7") << 7 << false << 112;
    QTest::newRow("64") << 64 << false << 112;
    QTest::newRow("expanded, 1") << 1 << true << 160;
    QTest::newRow("expanded, 64") << 64 << true << 160;
}

void InspectorTests::gridHeights()
{
    QFETCH(int, chips);
    QFETCH(bool, expanded);
    QFETCH(int, height);
    QCOMPARE(CPUHistoryView::gridHeight(chips, expanded), height);
}

void InspectorTests::chartSeriesAndPens()
{
    CPUHistoryView view(false);
    view.resize(280, 500);
    view.show();
    const QDateTime t = QDateTime::currentDateTime();
    // Core 1 is missing from the middle sample: no point there.
    const QList<ServerMetricsSample> samples{sample(t.addSecs(-6), 10, {{0, 5}, {1, 15}}),
                                             sample(t.addSecs(-3), 150, {{0, 6}}),
                                             sample(t, std::nan(""), {{0, 7}, {1, 17}})};
    view.setData(samples, {{0, 7}, {1, 17}});
    QCOMPARE(view.usageAxis()->min(), 0.0);
    QCOMPARE(view.usageAxis()->max(), 100.0);
    QCOMPARE(view.usageAxis()->tickCount(), 5);
    QCOMPARE(view.timeAxis()->tickCount(), 3);
    QCOMPARE(view.timeAxis()->min(), t.addSecs(-6));
    QCOMPARE(view.timeAxis()->max(), t.addSecs(4));
    QVERIFY(!view.chart()->legend()->isVisible());

    QCOMPARE(view.coreSeries(0)->count(), 3);
    QCOMPARE(view.coreSeries(1)->count(), 2);
    QCOMPARE(view.coreSeries(1)->at(1), QPointF(double(t.toMSecsSinceEpoch()), 17));
    QCOMPARE(view.coreSeries(0)->pen().color(), CPUHistoryView::coreColor(0));
    QCOMPARE(view.coreSeries(0)->pen().widthF(), 1.2);
    QCOMPARE(view.coreSeries(0)->pen().capStyle(), Qt::FlatCap);
    QCOMPARE(view.coreSeries(0)->pen().joinStyle(), Qt::MiterJoin);
    // The total: red, thick, round; the not-a-number sample is left out.
    QLineSeries *total = view.totalSeries();
    QCOMPARE(total->count(), 2);
    // Drawn within the chart's range.
    QCOMPARE(total->at(1).y(), 100.0);
    QCOMPARE(total->pen().color(), NamedColors::red());
    QCOMPARE(total->pen().widthF(), 3.5);
    QCOMPARE(total->pen().capStyle(), Qt::RoundCap);
    QCOMPARE(total->pen().joinStyle(), Qt::RoundJoin);
    QCOMPARE(view.chart()->series().last(), total);
    // The legend writes the newest total as it is, "—" for no number.
    QCOMPARE(view.findChild<QLabel *>(u"totalValue"_s)->text(), u"—"_s);
    view.setData(samples.mid(0, 2), {{0, 6}});
    QCOMPARE(view.findChild<QLabel *>(u"totalValue"_s)->text(), u"150.0%"_s);
    QVERIFY(!view.coreSeries(1) || view.coreSeries(1)->count() == 1);
    QCOMPARE(view.chart()->series().last(), total);
    QCOMPARE(view.findChild<QLabel *>(u"coreCount"_s)->text(), u"1 个逻辑核心"_s);
    QCOMPARE(view.chartView()->accessibleName(),
             u"CPU 总体及每核使用率，红色粗线为总体，最近五分钟，纵轴零到百分之百"_s);
}

// A sample with the same cores updates the chips in place: a chip held
// down while a sample comes still filters when it is let go.
void InspectorTests::chipsKeptAcrossSamples()
{
    CPUHistoryView view(false);
    view.resize(280, 600);
    view.show();
    const QDateTime t = QDateTime::currentDateTime();
    const QList<CPUCoreUsage> before = coreRange(4, 10);
    view.setData({sample(t, 10, before)}, before);
    const QList<QWidget *> chips = view.chips();
    int destroyed = 0;
    for (QWidget *chip : chips)
        connect(chip, &QObject::destroyed, [&destroyed] { ++destroyed; });
    QTest::mousePress(chips.at(1), Qt::LeftButton);
    const QList<CPUCoreUsage> after = coreRange(4, 77);
    view.setData({sample(t, 10, before), sample(t.addSecs(3), 20, after)}, after);
    QCOMPARE(destroyed, 0);
    QCOMPARE(view.chips(), chips);
    QCOMPARE(chips.at(1)->accessibleName(), u"CPU 1，使用率 77%，点击筛选曲线"_s);
    QTest::mouseRelease(chips.at(1), Qt::LeftButton);
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(1));
    // Narrowed to one core, the chip left shows that core.
    QCOMPARE(view.chips().size(), 1);
    QCOMPARE(view.chips().first()->accessibleName(), u"CPU 1，使用率 77%，点击筛选曲线"_s);
    QCOMPARE(view.chipArea()->height(), 30);
}

void InspectorTests::coreFilterByChipAndPicker()
{
    CPUHistoryView view(false);
    view.resize(280, 600);
    view.show();
    const QDateTime t = QDateTime::currentDateTime();
    const QList<CPUCoreUsage> eight = coreRange(8, 42.7);
    view.setData({sample(t.addSecs(-3), 50, eight), sample(t, 60, eight)}, eight);
    QCOMPARE(view.chips().size(), 8);
    QCOMPARE(view.chipArea()->height(), 112);
    QCOMPARE(view.corePicker()->text(), u"全部核心"_s);
    QCOMPARE(view.corePicker()->accessibleName(), u"选择 CPU 核心"_s);
    QCOMPARE(pickerItems(view), QStringList({u"全部核心"_s, u"CPU 0"_s, u"CPU 1"_s, u"CPU 2"_s, u"CPU 3"_s, u"CPU 4"_s, u"CPU 5"_s,
                                 u"CPU 6"_s, u"CPU 7"_s}));
    QCOMPARE(view.chips().at(3)->accessibleName(), u"CPU 3，使用率 42%，点击筛选曲线"_s);

    QTest::mouseClick(view.chips().at(2), Qt::LeftButton);
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(2));
    QCOMPARE(view.allCoreSeries().size(), 1);
    QCOMPARE(view.coreSeries(2)->pen().widthF(), 2.0);
    QCOMPARE(view.chips().size(), 1);
    QCOMPARE(view.chipArea()->height(), 30);
    QCOMPARE(view.corePicker()->text(), u"CPU 2"_s);
    QCOMPARE(view.totalSeries()->count(), 2);
    // The picker still lists every core.
    QCOMPARE(pickerItems(view).size(), 9);

    QTest::mouseClick(view.chips().at(0), Qt::LeftButton);
    QCOMPARE(view.selectedCore(), std::nullopt);
    QCOMPARE(view.allCoreSeries().size(), 8);
    QCOMPARE(view.coreSeries(5)->pen().widthF(), 1.2);
    QCOMPARE(view.chips().size(), 8);
    QCOMPARE(view.chipArea()->height(), 112);

    pickByTyping(view, u"5"_s);
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(5));
    QCOMPARE(view.corePicker()->text(), u"CPU 5"_s);
    pickByTyping(view, u"全部"_s);
    QCOMPARE(view.selectedCore(), std::nullopt);
}

void InspectorTests::choiceDroppedWhenTheCoreGoes()
{
    CPUHistoryView view(false);
    view.show();
    const QDateTime t = QDateTime::currentDateTime();
    // Ids with gaps: colours and lists follow the ids.
    const QList<CPUCoreUsage> gaps{{0, 1}, {2, 2}, {5, 3}};
    view.setData({sample(t, 1, gaps)}, gaps);
    QCOMPARE(pickerItems(view), QStringList({u"全部核心"_s, u"CPU 0"_s, u"CPU 2"_s, u"CPU 5"_s}));
    QCOMPARE(view.coreSeries(5)->pen().color(), CPUHistoryView::coreColor(5));
    view.setSelectedCore(5);
    // Same ids again: the choice stays.
    view.setData({sample(t, 1, gaps), sample(t.addSecs(3), 1, gaps)}, gaps);
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(5));
    // The chosen core gone from the newest sample: all cores again.
    const QList<CPUCoreUsage> without{{0, 1}, {2, 2}};
    view.setData({sample(t, 1, gaps), sample(t.addSecs(3), 1, without)}, without);
    QCOMPARE(view.selectedCore(), std::nullopt);
    QCOMPARE(view.chips().size(), 2);
    // A core that went while the list was open is no choice.
    view.setSelectedCore(0);
    QTest::mouseClick(view.corePicker(), Qt::LeftButton);
    const QList<CPUCoreUsage> fewer{{0, 1}};
    view.setData({sample(t.addSecs(6), 1, fewer)}, fewer);
    QListView *list = view.corePicker()->list();
    const QModelIndex two = list->model()->index(2, 0);
    QCOMPARE(two.data().toString(), u"CPU 2"_s);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(two).center());
    QCOMPARE(view.selectedCore(), std::nullopt);
    QCOMPARE(view.corePicker()->text(), u"全部核心"_s);
}

void InspectorTests::waitingForCores()
{
    CPUHistoryView view(false);
    view.show();
    const QDateTime t = QDateTime::currentDateTime();
    view.setData({sample(t, 30, {})}, {});
    QVERIFY(view.placeholder()->isVisible());
    QCOMPARE(view.placeholder()->height(), 160);
    QCOMPARE(view.placeholder()->title(), u"等待每核数据"_s);
    QCOMPARE(view.placeholder()->detail(), u"首次采样完成后显示各核心使用率。"_s);
    QVERIFY(!view.chartView()->isVisible());
    // No list yet is no count of 0 cores.
    QCOMPARE(view.findChild<QLabel *>(u"coreCount"_s)->text(), QString());
    QCOMPARE(pickerItems(view), QStringList{u"全部核心"_s});
    // Cores without samples: the legend reads 0.0%.
    view.setData({}, coreRange(2));
    QVERIFY(!view.placeholder()->isVisible());
    QCOMPARE(view.findChild<QLabel *>(u"totalValue"_s)->text(), u"0.0%"_s);
}

void InspectorTests::expandedForm()
{
    CPUHistoryView view(true);
    view.resize(800, 600);
    view.show();
    const QDateTime t = QDateTime::currentDateTime();
    view.setData({sample(t, 30, coreRange(1))}, coreRange(1));
    QCOMPARE(view.chartView()->height(), 300);
    QCOMPARE(view.timeAxis()->tickCount(), 6);
    QCOMPARE(view.chipArea()->height(), 160);
    QVERIFY(view.chips().first()->width() >= 110);
}

// Thousands of cores, with other ids in every sample: a bounded number of
// lines, handed from id to id, for the newest sample's ids only, and a note
// that says how many are left out; the picker still offers every core.
void InspectorTests::manyCoresDrawnWithinBounds()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    CPUHistoryView *chart = h.inspector->monitoringPane()->chart();
    const auto manyCores = [](int first) {
        QList<std::pair<int, double>> list;
        for (int i = 0; i < 4096; ++i)
            list.append({first + i, 10});
        return cores(list);
    };
    const qsizetype limit = CPUHistoryView::drawnCoreLimit;
    h.receive(block(u"10\t1\t2"_s, manyCores(0)));
    QCOMPARE(chart->allCoreSeries().size(), limit);
    QCOMPARE(chart->chart()->series().size(), limit + 1);
    QCOMPARE(chart->chart()->series().last(), chart->totalSeries());
    QVERIFY(chart->coreSeries(limit - 1));
    QVERIFY(!chart->coreSeries(limit));
    QCOMPARE(chart->chips().size(), limit);
    QVERIFY(chart->undrawnNote()->isVisibleTo(chart));
    QCOMPARE(chart->undrawnNote()->text(), u"曲线只画前 128 个核心，另外 3968 个可在“全部核心”中搜索选择。"_s);
    QCOMPARE(pickerItems(*chart).size(), 4097);
    QCOMPARE(chart->findChild<QLabel *>(u"coreCount"_s)->text(), u"4096 个逻辑核心"_s);

    const QList<QAbstractSeries *> lines = chart->chart()->series();
    h.receive(block(u"20\t1\t2"_s, manyCores(4096)));
    QCOMPARE(chart->chart()->series(), lines);
    QVERIFY(!chart->coreSeries(0));
    QCOMPARE(chart->coreSeries(4096)->name(), u"CPU 4096"_s);
    QCOMPARE(chart->coreSeries(4096)->pen().color(), CPUHistoryView::coreColor(4096));
    QCOMPARE(chart->coreSeries(4096)->count(), 1);
    QCOMPARE(chart->totalSeries()->count(), 2);

    // A core beyond the drawn ones, chosen in the picker: its line alone.
    pickByTyping(*chart, u"8095"_s);
    QCOMPARE(chart->selectedCore(), std::optional<std::int64_t>(4096 + 3999));
    QCOMPARE(chart->allCoreSeries().size(), 1);
    QCOMPARE(chart->coreSeries(4096 + 3999)->count(), 1);
    QCOMPARE(chart->chips().size(), 1);
    QVERIFY(!chart->undrawnNote()->isVisibleTo(chart));

    // Back to all: the chips come again a portion at a time, each in its
    // own cell of the grid, row by row.
    pickByTyping(*chart, u"全部核心"_s);
    h.settle();
    QCOMPARE(chart->chips().size(), limit);
    const auto *grid = qobject_cast<QGridLayout *>(chart->chipArea()->widget()->layout());
    QVERIFY(grid);
    const auto cell = [grid](QWidget *chip) {
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(chip), &row, &column, &rows, &columns);
        return std::pair(row, column);
    };
    const QList<QWidget *> chips = chart->chips();
    const int perRow = int(std::count_if(chips.cbegin(), chips.cend(), [&](QWidget *c) { return cell(c).first == 0; }));
    QVERIFY(perRow >= 1);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        QCOMPARE(cell(chips[i]), std::pair(int(i / perRow), int(i % perRow)));
        QVERIFY(chips[i]->isVisibleTo(chart));
    }
}

// The chart comes with its first lines, hidden: a first sample of a few
// cores fills them and makes none. A monitor cleared for the next server
// leaves no line drawn, and the next server's lines are the same ones again.
void InspectorTests::coresGoneLinesGone()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    CPUHistoryView *chart = h.inspector->monitoringPane()->chart();
    const QList<QAbstractSeries *> lines = chart->chart()->series();
    QVERIFY(lines.size() > 3);
    QCOMPARE(lines.last(), chart->totalSeries());
    for (QAbstractSeries *line : lines)
        QVERIFY(!line->isVisible() || line == chart->totalSeries());
    h.receive(block(u"10\t1\t2"_s, cores({{0, 1}, {1, 2}, {2, 3}})));
    QCOMPARE(chart->chart()->series(), lines);
    QCOMPARE(chart->allCoreSeries().size(), 3);
    QCOMPARE(std::count_if(lines.cbegin(), lines.cend(), [](QAbstractSeries *l) { return l->isVisible(); }), 4);
    h.monitor->stop(true);
    h.settle();
    QVERIFY(chart->placeholder()->isVisible());
    QVERIFY(chart->allCoreSeries().isEmpty());
    QCOMPARE(chart->totalSeries()->count(), 0);
    for (QAbstractSeries *line : lines) {
        if (line != chart->totalSeries()) {
            QVERIFY(!line->isVisible());
            QCOMPARE(static_cast<QLineSeries *>(line)->count(), 0);
        }
    }
    h.receive(block(u"30\t1\t2"_s, cores({{0, 5}, {1, 6}})));
    QCOMPARE(chart->chart()->series(), lines);
    QCOMPARE(chart->chart()->series().last(), chart->totalSeries());
    QCOMPARE(chart->totalSeries()->count(), 1);
    QCOMPARE(chart->coreSeries(1)->count(), 1);
    QVERIFY(chart->coreSeries(1)->isVisible());
    QVERIFY(!lines.at(2)->isVisible());
}

// The largest id there is asks for no wider chip than a real one.
void InspectorTests::largestCoreIdKeepsItsChip()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    CPUHistoryView *chart = h.inspector->monitoringPane()->chart();
    h.receive(block(u"10\t1\t2"_s, u"__TOVIK_CORE__1000\t50\n__TOVIK_CORE__9223372036854775807\t50\n"_s));
    QCOMPARE(chart->chips().size(), 2);
    QCOMPARE(chart->chips().at(1)->accessibleName(), u"CPU 9223372036854775807，使用率 50%，点击筛选曲线"_s);
    QCOMPARE_LE(chart->chips().at(1)->sizeHint().width(), chart->chips().at(0)->sizeHint().width());
}

// Figures out of every range read "—" and ask for no more room than
// ordinary ones.
void InspectorTests::hostileFiguresKeepThePaneInItsColumn()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    h.receive(u"__TOVIK_META__Xeon\t8\n"_s
              + block(u"12.5\t1024\t2048"_s, cores({{0, 10}}) + u"__TOVIK_PROC__1234\tinit\t1.5\t2.5\n"_s));
    const int ordinary = pane->minimumSizeHint().width();
    h.receive(u"__TOVIK_META__Xeon\t9223372036854775807\n"_s
              + block(u"1e308\t-7\t9007199254740991"_s,
                      cores({{0, 10}}) + u"__TOVIK_PROC__9223372036854775807\tinit\t1e308\tnan\n"_s));
    QCOMPARE(pane->cpuRow()->value(), u"—"_s);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareCores"_s)->fullText(), u"—"_s);
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareUsed"_s)->fullText(), u"—"_s);
    QCOMPARE(pane->findChild<QLabel *>(u"processCpu"_s)->text(), u"—"_s);
    QCOMPARE(pane->findChild<QLabel *>(u"processDetail"_s)->text(), u"PID — · 内存 —"_s);
    QCOMPARE(pane->chart()->findChild<QLabel *>(u"totalValue"_s)->text(), u"—"_s);
    QCOMPARE_LE(pane->minimumSizeHint().width(), ordinary);
    // A negative total: the memory row reads "—", its bar stays empty.
    h.receive(block(u"1\t1024\t-2048"_s));
    QCOMPARE(pane->findChild<ElidingLabel *>(u"hardwareMemory"_s)->fullText(), u"—"_s);
}

// A model of a megabyte is cut when read, and a label whose text did not
// change is not set again on the next sample.
void InspectorTests::sameTextNotSetAgain()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    auto *model = pane->findChild<ElidingLabel *>(u"hardwareModel"_s);
    h.receive(u"__TOVIK_META__"_s + QString(990'000, u'x') + u"\t8\n"_s
              + block(u"1\t1\t2"_s, u"__TOVIK_PROC__1\tinit\t1\t1\n"_s));
    QCOMPARE(model->fullText().size(), ServerMetricsParser::textLimit);
    struct Counter : QObject {
        int sets = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            sets += event->type() == QEvent::ToolTipChange;
            return false;
        }
    } counter;
    auto *name = pane->findChild<ElidingLabel *>(u"processName"_s);
    model->installEventFilter(&counter);
    name->installEventFilter(&counter);
    h.receive(block(u"2\t1\t2"_s, u"__TOVIK_PROC__1\tinit\t3\t1\n"_s));
    QCOMPARE(pane->cpuRow()->value(), u"2.0%"_s);
    QCOMPARE(counter.sets, 0);
    h.receive(block(u"3\t1\t2"_s, u"__TOVIK_PROC__1\tcron\t3\t1\n"_s));
    QCOMPARE(name->fullText(), u"cron"_s);
    QCOMPARE(counter.sets, 1);
}

// No sample for a while: the figures stay and a line says since when they
// are old, until the next sample.
void InspectorTests::figuresGoStale()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    MonitoringPane *pane = h.inspector->monitoringPane();
    constexpr auto wait = std::chrono::milliseconds(1500);
    pane->setStaleAfter(wait);
    h.receive(block(u"12.5\t1024\t2048"_s));
    const QDateTime at = *h.monitor->lastUpdated();
    // Checked while the sample is younger than the wait.
    if (at.msecsTo(QDateTime::currentDateTimeUtc()) < wait.count())
        QVERIFY(!pane->staleLine()->isVisibleTo(pane));
    QTRY_VERIFY(pane->staleLine()->isVisibleTo(pane));
    QCOMPARE(pane->staleLine()->text(), u"自 "_s + at.toLocalTime().toString(u"HH:mm:ss"_s)
                                            + u" 起没有新采样，以上为当时的数据。"_s);
    QCOMPARE(pane->staleLine()->textFormat(), Qt::PlainText);
    QCOMPARE(pane->cpuRow()->value(), u"12.5%"_s);
    QCOMPARE(pane->memoryRow()->value(), u"50.0%"_s);

    h.receive(block(u"13\t1024\t2048"_s));
    const QDateTime next = *h.monitor->lastUpdated();
    if (next.msecsTo(QDateTime::currentDateTimeUtc()) < wait.count())
        QVERIFY(!pane->staleLine()->isVisibleTo(pane));
    QTRY_VERIFY(pane->staleLine()->isVisibleTo(pane));
    // Cleared for the next server: nothing to be old.
    h.monitor->stop(true);
    h.settle();
    QVERIFY(!pane->staleLine()->isVisibleTo(pane));
    QCOMPARE(pane->cpuRow()->value(), u"—"_s);
}

// Thousands of cores: the picker's list stays on the screen and reaches
// every core, by scrolling, by typing and by keys.
void InspectorTests::pickerReachesEveryCore()
{
    CPUHistoryView view(true);
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<CPUCoreUsage> many = coreRange(4096);
    view.setData({sample(QDateTime::currentDateTime(), 10, many)}, many);
    CorePicker *picker = view.corePicker();
    QFrame *popup = picker->popup();
    QListView *list = picker->list();
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(popup->isVisible());
    QVERIFY(picker->screen()->availableGeometry().contains(popup->frameGeometry()));
    QCOMPARE(list->model()->rowCount(), 4097);
    QCOMPARE(list->currentIndex().data().toString(), u"全部核心"_s);
    QVERIFY(picker->searchField()->hasFocus());

    // The last core, scrolled to and clicked.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    const QModelIndex last = list->model()->index(4096, 0);
    QCOMPARE(last.data().toString(), u"CPU 4095"_s);
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(last)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(last).center());
    QVERIFY(!popup->isVisible());
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(4095));
    QCOMPARE(picker->text(), u"CPU 4095"_s);

    // Typing narrows the list to the numbers that hold the digits; the
    // arrows move in it from the search field; Return takes the highlighted.
    QTest::mouseClick(picker, Qt::LeftButton);
    QCOMPARE(list->currentIndex().data().toString(), u"CPU 4095"_s);
    QVERIFY(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    QTest::keyClicks(picker->searchField(), u"cpu 12"_s);
    int holding12 = 0;
    for (int id = 0; id < 4096; ++id)
        holding12 += QString::number(id).contains(u"12"_s);
    QCOMPARE(list->model()->rowCount(), holding12);
    QCOMPARE(list->model()->index(0, 0).data().toString(), u"CPU 12"_s);
    QCOMPARE(list->model()->index(1, 0).data().toString(), u"CPU 112"_s);
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(112));

    // Escape, and Return on no match, change nothing.
    QTest::mouseClick(picker, Qt::LeftButton);
    QTest::keyClicks(picker->searchField(), u"7"_s);
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(112));
    QTest::mouseClick(picker, Qt::LeftButton);
    QTest::keyClicks(picker->searchField(), u"99999"_s);
    QCOMPARE(list->model()->rowCount(), 0);
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    QCOMPARE(view.selectedCore(), std::optional<std::int64_t>(112));
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    QVERIFY(!popup->isVisible());

    // By keyboard alone: Space on the focused picker opens it, Home goes
    // from the chosen core back to "全部核心".
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    QVERIFY(popup->isVisible());
    QTest::keyClick(picker->searchField(), Qt::Key_Home);
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    QCOMPARE(view.selectedCore(), std::nullopt);
    QVERIFY(!popup->isVisible());
}

// The wheel over the picker scrolls the inspector on and leaves the
// choice alone, focused or not.
void InspectorTests::wheelScrollsPastThePicker()
{
    Harness h(profile(ConnectionProtocol::ssh));
    h.window.resize(300, 400);
    h.inspector->resize(300, 400);
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    h.receive(block(u"10\t1\t2"_s, cores({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}})));
    CPUHistoryView *chart = h.inspector->monitoringPane()->chart();
    chart->setSelectedCore(3);
    CorePicker *picker = chart->corePicker();
    QScrollArea *area = nullptr;
    for (QWidget *w = picker->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea *>(w);
    QVERIFY(area);
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    for (const bool focused : {false, true}) {
        if (focused)
            picker->setFocus();
        bar->setValue(0);
        // Through the window, as the window system sends it: the widget
        // under the pointer first, then its parents while none takes it.
        const QPoint at = picker->rect().center();
        QCOMPARE(h.window.childAt(picker->mapTo(&h.window, at)), picker);
        QWheelEvent wheel(picker->mapTo(&h.window, at), picker->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent() would make it one of the program's own, which goes to
        // the receiver alone.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(h.window.windowHandle(), &wheel);
        QVERIFY2(bar->value() > 0, focused ? "focused" : "not focused");
        QCOMPARE(chart->selectedCore(), std::optional<std::int64_t>(3));
        QCOMPARE(picker->text(), u"CPU 3"_s);
    }
}

void InspectorTests::manyCoresNoteClearOfTheChart_data()
{
    QTest::addColumn<bool>("expanded");
    QTest::newRow("pane") << false;
    QTest::newRow("sheet") << true;
}

// The note about the cores without a line stands whole between the chart
// and the chips, in the pane and in the sheet.
void InspectorTests::manyCoresNoteClearOfTheChart()
{
    QFETCH(bool, expanded);
    Harness h(profile(ConnectionProtocol::ssh));
    h.show();
    h.inspector->setSelectedTab(InspectorTab::monitoring);
    h.receive(block(u"10\t1\t2"_s, cores([] {
                        QList<std::pair<int, double>> list;
                        for (int i = 0; i < 4096; ++i)
                            list.append({i, 10});
                        return list;
                    }())));
    CPUHistoryView *chart = h.inspector->monitoringPane()->chart();
    if (expanded) {
        QTest::mouseClick(h.inspector->monitoringPane()->expandButton(), Qt::LeftButton);
        QVERIFY(h.inspector->cpuHistorySheet());
        chart = h.inspector->cpuHistorySheet()->chart();
        QVERIFY(QTest::qWaitForWindowExposed(h.inspector->cpuHistorySheet()));
        h.settle();
    }
    QLabel *note = chart->undrawnNote();
    QTRY_VERIFY(note->isVisible());
    const auto inChart = [chart](QWidget *w) { return QRect(w->mapTo(chart, QPoint(0, 0)), w->size()); };
    QVERIFY(!inChart(note).intersects(inChart(chart->chartView())));
    QVERIFY(!inChart(note).intersects(inChart(chart->chipArea())));
    QCOMPARE_GE(note->height(), note->heightForWidth(note->width()));
    QVERIFY(chart->rect().contains(inChart(chart->chipArea())));
    if (expanded)
        h.inspector->setShowsCPUHistory(false);
}

QTEST_MAIN(InspectorTests)
#include "InspectorTests.moc"
