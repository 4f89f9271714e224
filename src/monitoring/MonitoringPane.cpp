#include "MonitoringPane.h"

#include "CPUHistoryView.h"
#include "CoalescedRefresh.h"
#include "ElidingLabel.h"
#include "EmptyStateView.h"
#include "InspectorSection.h"
#include "MetricRow.h"
#include "MonitorFormat.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "ServerMonitor.h"
#include "SymbolButton.h"
#include "TextColor.h"
#include "TextStyle.h"
#include "TintedIcon.h"
#include "BusySpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

struct Placeholder {
    const char16_t *title;
    const char16_t *symbol;
    const char16_t *detail;
};

constexpr Placeholder rdpPlaceholder{u"RDP 不支持内置监控", u"display",
                                     u"RDP 将打开远程桌面。CPU、内存和进程监控需要通过 SSH 连接。"};
constexpr Placeholder telnetPlaceholder{u"Telnet 不支持服务器监控", u"chart.xyaxis.line",
                                        u"监控功能需要通过 SSH 安全执行系统命令。"};
constexpr Placeholder offlinePlaceholder{u"尚未连接服务器", u"bolt.slash",
                                         u"连接成功后，这里将显示 CPU、内存和进程实时数据。"};

// A symbol and a caption line in one colour.
QWidget *symbolLine(const QString &symbol, const QColor &color, QLabel **text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(TintedIcon::pixmap(symbol, color, 12, row->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    *text = new PlainTextLabel;
    (*text)->setWordWrap(true);
    (*text)->setFont(TextStyle::captionFont((*text)->font()));
    TextColor::set(*text, color);
    layout->addWidget(*text, 1);
    return row;
}

} // namespace

MonitoringPane::MonitoringPane(ServerMonitor *monitor, std::function<void()> expand, QWidget *parent)
    : QWidget(parent), m_monitor(monitor), m_expandAction(std::move(expand))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);

    m_placeholder = new EmptyStateView;
    m_placeholder->setObjectName(u"monitorPlaceholder"_s);
    layout->addWidget(m_placeholder);

    m_sections = new QWidget;
    m_sections->setObjectName(u"monitorSections"_s);
    auto *sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(16);

    auto *live = new InspectorSection(u"实时状态"_s);
    m_cpu = new MetricRow(u"CPU"_s);
    m_cpu->setObjectName(u"cpuRow"_s);
    live->addWidget(m_cpu);
    m_memory = new MetricRow(u"内存"_s);
    m_memory->setObjectName(u"memoryRow"_s);
    live->addWidget(m_memory);
    m_loading = new QWidget;
    m_loading->setObjectName(u"loadingRow"_s);
    auto *loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->addWidget(new BusySpinner);
    loading->addWidget(new QLabel(u"正在读取服务器状态…"_s));
    loading->addStretch(1);
    live->addWidget(m_loading);
    m_errorRow = symbolLine(u"exclamationmark.triangle"_s, NamedColors::orange(), &m_error);
    m_errorRow->setObjectName(u"errorRow"_s);
    m_error->setObjectName(u"errorLine"_s);
    live->addWidget(m_errorRow);
    m_staleRow = symbolLine(u"clock"_s, TextStyle::secondaryColor(), &m_stale);
    m_staleRow->setObjectName(u"staleRow"_s);
    m_stale->setObjectName(u"staleLine"_s);
    m_staleRow->hide();
    live->addWidget(m_staleRow);
    sections->addWidget(live);

    auto *cores = new InspectorSection;
    auto *chartHeader = new QHBoxLayout;
    chartHeader->addWidget(new QLabel(u"每核 CPU 曲线"_s));
    chartHeader->addStretch(1);
    auto *expandButton = new SymbolButton(u"arrow.up.left.and.arrow.down.right"_s, u"展开每核 CPU 曲线"_s);
    expandButton->setObjectName(u"expandChart"_s);
    // In the accent colour, as a link would be.
    expandButton->setIcon(
        QIcon(TintedIcon::pixmap(expandButton->symbol(), NamedColors::blue(), 14, devicePixelRatioF())));
    m_expand = expandButton;
    connect(m_expand, &QToolButton::clicked, this, [this] {
        if (m_expandAction)
            m_expandAction();
    });
    chartHeader->addWidget(m_expand);
    cores->rows()->addLayout(chartHeader);
    m_chart = new CPUHistoryView(false);
    cores->addWidget(m_chart);
    sections->addWidget(cores);

    auto *hardware = new InspectorSection(u"硬件"_s);
    m_model = hardware->addRow(u"CPU"_s, QString(), u"hardwareModel"_s);
    m_cores = hardware->addRow(u"核心"_s, QString(), u"hardwareCores"_s);
    m_total = hardware->addRow(u"内存"_s, QString(), u"hardwareMemory"_s);
    m_usedRow = new QWidget;
    auto *usedLayout = new QHBoxLayout(m_usedRow);
    usedLayout->setContentsMargins(0, 0, 0, 0);
    usedLayout->addWidget(new QLabel(u"已用"_s));
    m_used = new ElidingLabel(QString(), Qt::ElideRight);
    m_used->setObjectName(u"hardwareUsed"_s);
    m_used->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_used->setColor(TextStyle::secondaryColor());
    usedLayout->addWidget(m_used, 1);
    hardware->addWidget(m_usedRow);
    sections->addWidget(hardware);

    auto *processes = new InspectorSection(u"CPU 占用前五"_s);
    m_noProcesses = new QLabel(u"等待进程数据…"_s);
    m_noProcesses->setObjectName(u"noProcesses"_s);
    TextStyle::setSecondary(m_noProcesses);
    processes->addWidget(m_noProcesses);
    auto *list = new QWidget;
    list->setObjectName(u"processList"_s);
    m_processes = new QVBoxLayout(list);
    m_processes->setContentsMargins(0, 0, 0, 0);
    m_processes->setSpacing(8);
    processes->addWidget(list);
    sections->addWidget(processes);
    sections->addStretch(1);
    layout->addWidget(m_sections);

    // Wakes the pane when the newest figures turn stale.
    m_staleTimer = new QTimer(this);
    m_staleTimer->setSingleShot(true);
    connect(m_staleTimer, &QTimer::timeout, this, &MonitoringPane::refreshStale);
    connect(monitor, &ServerMonitor::lastUpdatedChanged, this, &MonitoringPane::refreshStale);

    m_refresh = new CoalescedRefresh(this, [this] { refresh(); });
    for (auto signal : {&ServerMonitor::metricsChanged, &ServerMonitor::historyChanged})
        connect(monitor, signal, m_refresh, &CoalescedRefresh::request);
    connect(monitor, &ServerMonitor::isLoadingChanged, m_refresh, &CoalescedRefresh::request);
    connect(monitor, &ServerMonitor::errorMessageChanged, m_refresh, &CoalescedRefresh::request);
    refresh();
}

void MonitoringPane::setServer(ConnectionProtocol protocol, bool isConnected)
{
    if (m_protocol == protocol && m_isConnected == isConnected)
        return;
    m_protocol = protocol;
    m_isConnected = isConnected;
    refresh();
}

void MonitoringPane::refresh()
{
    // The protocol decides first: RDP and Telnet never show figures.
    const Placeholder *shown = nullptr;
    if (m_protocol == ConnectionProtocol::rdp)
        shown = &rdpPlaceholder;
    else if (m_protocol == ConnectionProtocol::telnet)
        shown = &telnetPlaceholder;
    else if (!m_isConnected)
        shown = &offlinePlaceholder;
    m_placeholder->setVisible(shown);
    m_sections->setVisible(!shown);
    if (shown) {
        m_placeholder->setSymbol(QString::fromUtf16(shown->symbol));
        m_placeholder->setTitle(QString::fromUtf16(shown->title));
        m_placeholder->setDetail(QString::fromUtf16(shown->detail));
        // The column may be narrower than the line the view would keep
        // whole: it wraps within the column instead of pushing it wider.
        m_placeholder->detailLabel()->setMinimumWidth(0);
        return;
    }

    const ServerMetrics &m = m_monitor->metrics();
    // Before the first sample there is no figure, not a 0.0 %.
    const bool sampled = m_monitor->lastUpdated().has_value();
    m_cpu->setFigure(sampled ? MonitorFormat::shownPercent(m.cpuUsage) : std::nullopt);
    m_memory->setFigure(sampled ? MonitorFormat::memoryPercent(m) : std::nullopt);
    m_loading->setVisible(m_monitor->isLoading());
    m_errorRow->setVisible(m_monitor->errorMessage().has_value());
    m_error->setText(m_monitor->errorMessage().value_or(QString()));
    refreshStale();
    // A monitor that gave up is no longer waiting for anything.
    const bool failed = m_monitor->hasGivenUp();
    m_chart->setFailed(failed);
    m_chart->setData(m_monitor->history().samples(), m.coreUsages);

    m_model->setFullText(m.cpuModel);
    m_cores->setFullText(MonitorFormat::coreCount(m.cpuCores));
    m_total->setFullText(m.memoryTotal != 0 ? MonitorFormat::memory(m.memoryTotal) : u"—"_s);
    m_usedRow->setVisible(m.memoryTotal >= 1);
    m_used->setFullText(MonitorFormat::memory(m.memoryUsed));

    m_noProcesses->setText(failed ? u"没有进程数据。"_s : u"等待进程数据…"_s);
    m_noProcesses->setVisible(m.processes.isEmpty());
    // Rows are made only when a sample has more processes than shown
    // before: a flood of samples costs no widgets.
    while (m_processRows.size() > m.processes.size())
        delete m_processRows.takeLast().entry;
    while (m_processRows.size() < m.processes.size())
        m_processRows.append(addProcessRow());
    for (qsizetype i = 0; i < m.processes.size(); ++i) {
        const ServerProcess &process = m.processes[i];
        const ProcessRow &row = m_processRows[i];
        row.name->setFullText(process.name);
        row.cpu->setText(MonitorFormat::percent(process.cpu));
        row.detail->setText(u"PID "_s + MonitorFormat::processID(process.pid) + u" · 内存 "_s
                            + MonitorFormat::percent(process.memory));
    }
}

void MonitoringPane::setStaleAfter(std::chrono::milliseconds after)
{
    m_staleAfter = after;
    refreshStale();
}

void MonitoringPane::refreshStale()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<QDateTime> &last = m_monitor->lastUpdated();
    const std::optional<QString> note = MonitorFormat::staleNote(last, now, m_staleAfter);
    m_staleRow->setVisible(note.has_value());
    m_stale->setText(note.value_or(QString()));
    m_staleTimer->stop();
    if (last && !note)
        m_staleTimer->start(std::max<qint64>(0, m_staleAfter.count() - last->msecsTo(now)) + 1);
}

MonitoringPane::ProcessRow MonitoringPane::addProcessRow()
{
    ProcessRow row;
    row.entry = new QWidget;
    row.entry->setObjectName(u"processEntry"_s);
    auto *column = new QVBoxLayout(row.entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *line = new QHBoxLayout;
    row.name = new ElidingLabel(QString(), Qt::ElideRight);
    row.name->setObjectName(u"processName"_s);
    line->addWidget(row.name, 1);
    row.cpu = new QLabel;
    row.cpu->setObjectName(u"processCpu"_s);
    row.cpu->setTextFormat(Qt::PlainText);
    row.cpu->setFont(MonitorFormat::monospacedDigits(font()));
    line->addWidget(row.cpu);
    column->addLayout(line);
    row.detail = new QLabel;
    row.detail->setObjectName(u"processDetail"_s);
    row.detail->setTextFormat(Qt::PlainText);
    TextStyle::makeCaption(row.detail);
    column->addWidget(row.detail);
    m_processes->addWidget(row.entry);
    return row;
}
