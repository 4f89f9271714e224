#pragma once
// The inspector's "监控" tab. For an SSH server with a connected tab: the
// live CPU and memory bars ("—" until the first sample and for a figure
// that cannot be one), a loading line, an error line and, once no sample
// came for a minute, since when the figures are old; the per-core chart,
// the hardware facts and the five busiest processes, all read from the
// inspector's monitor once per event-loop turn after any change. For an
// RDP or Telnet server, or an SSH server without a connected tab, a
// placeholder that says why.
// Its one action asks the inspector to open the enlarged chart.

#include "MonitorFormat.h"
#include "ServerProfile.h"

#include <QPointer>
#include <QList>
#include <QWidget>
#include <functional>

class CPUHistoryView;
class CoalescedRefresh;
class ElidingLabel;
class EmptyStateView;
class MetricRow;
class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;
class ServerMonitor;

class MonitoringPane : public QWidget {
    Q_OBJECT
public:
    MonitoringPane(ServerMonitor *monitor, std::function<void()> expand, QWidget *parent = nullptr);

    void setServer(ConnectionProtocol protocol, bool isConnected);

    // The parts, for tests.
    EmptyStateView *placeholder() const { return m_placeholder; }
    QWidget *sections() const { return m_sections; }
    MetricRow *cpuRow() const { return m_cpu; }
    MetricRow *memoryRow() const { return m_memory; }
    QWidget *loadingRow() const { return m_loading; }
    QLabel *errorLine() const { return m_error; }
    // "自 … 起没有新采样…" once the newest sample is staleAfter old.
    QLabel *staleLine() const { return m_stale; }
    // Tests wait less than a minute.
    void setStaleAfter(std::chrono::milliseconds after);
    CPUHistoryView *chart() const { return m_chart; }
    QToolButton *expandButton() const { return m_expand; }

private:
    // One process: its name and share on a line, its PID and memory below.
    struct ProcessRow {
        QWidget *entry = nullptr;
        ElidingLabel *name = nullptr;
        QLabel *cpu = nullptr;
        QLabel *detail = nullptr;
    };

    void refresh();
    void refreshStale();
    ProcessRow addProcessRow();

    ServerMonitor *m_monitor;
    CoalescedRefresh *m_refresh;
    std::function<void()> m_expandAction;
    ConnectionProtocol m_protocol = ConnectionProtocol::ssh;
    bool m_isConnected = false;

    EmptyStateView *m_placeholder;
    QWidget *m_sections;
    MetricRow *m_cpu;
    MetricRow *m_memory;
    QWidget *m_loading;
    QLabel *m_error;
    QWidget *m_errorRow;
    QLabel *m_stale;
    QWidget *m_staleRow;
    QTimer *m_staleTimer;
    std::chrono::milliseconds m_staleAfter = MonitorFormat::staleAfter;
    CPUHistoryView *m_chart;
    QToolButton *m_expand;
    ElidingLabel *m_model;
    ElidingLabel *m_cores;
    ElidingLabel *m_total;
    QWidget *m_usedRow;
    ElidingLabel *m_used;
    QLabel *m_noProcesses;
    QVBoxLayout *m_processes;
    QList<ProcessRow> m_processRows;
};
