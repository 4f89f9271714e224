#pragma once
// The inspector column: the shown server's facts and actions ("连接") and
// its live monitor ("监控"), and the enlarged per-core chart in a sheet.
// It owns one ServerMonitor for its whole life and alone starts and stops
// it, on four events only:
//   - it comes into view: stop and clear, then start for a connected SSH
//     server (asking the password provider once);
//   - the shown server's id changes, or whether a tab of it is connected
//     changes, while it is in view: the same;
//   - it leaves the view (or goes): stop, keeping the last figures.
// The same server under a new profile copy (same id) keeps its run. The
// window supplies everything it acts on; its buttons only call the
// window's functions with the shown server.

#include "ServerProfile.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class CPUHistorySheet;
class InspectorActionButton;
class MonitoringPane;
class QScrollArea;
class QStackedWidget;
class SegmentedControl;
class ServerMonitor;

enum class InspectorTab { connection, monitoring };

// What the inspector's buttons run. `connect` is the "连接" button's action,
// named as the window knows it; it has nothing to do with QObject::connect.
struct ServerInspectorActions {
    std::function<std::optional<QString>(const ServerProfile &)> passwordProvider;
    std::function<void(const ServerProfile &)> connect;
    std::function<void(const ServerProfile &)> transfer;
    std::function<void(const ServerProfile &)> edit;
};

class ServerInspector : public QWidget {
    Q_OBJECT
public:
    // monitor: a monitor of the caller's (the inspector takes it), or a
    // new idle one.
    ServerInspector(const ServerProfile &server, bool isConnected, bool hasRDPTab, ServerInspectorActions actions,
                    ServerMonitor *monitor = nullptr, QWidget *parent = nullptr);
    ~ServerInspector() override;

    // All three at once: one restart when the id or the connection changed.
    void setInputs(const ServerProfile &server, bool isConnected, bool hasRDPTab);
    void setServer(const ServerProfile &server) { setInputs(server, m_isConnected, m_hasRDPTab); }
    void setConnected(bool isConnected) { setInputs(m_server, isConnected, m_hasRDPTab); }
    void setHasRDPTab(bool hasRDPTab) { setInputs(m_server, m_isConnected, hasRDPTab); }

    const ServerProfile &server() const { return m_server; }
    bool isConnected() const { return m_isConnected; }
    bool hasRDPTab() const { return m_hasRDPTab; }
    ServerMonitor *monitor() const { return m_monitor; }

    InspectorTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(InspectorTab tab);
    bool showsCPUHistory() const;
    void setShowsCPUHistory(bool shows);
    CPUHistorySheet *cpuHistorySheet() const;

    SegmentedControl *tabPicker() const { return m_picker; }
    MonitoringPane *monitoringPane() const { return m_monitoringPane; }
    QWidget *connectionPane() const { return m_connectionPane; }
    InspectorActionButton *actionButton(int index) const;

    // The memory in use, in percent of the total; 0 while the total is
    // below 1, not clamped.
    double memoryUsage() const;
    // The text of the row "方式".
    static QString authenticationLabel(const ServerProfile &server);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startMonitorIfSupported();
    void rebuildConnectionPane();

    ServerProfile m_server;
    bool m_isConnected;
    bool m_hasRDPTab;
    ServerInspectorActions m_actions;
    ServerMonitor *m_monitor;
    InspectorTab m_selectedTab = InspectorTab::connection;
    bool m_inView = false;

    SegmentedControl *m_picker;
    QStackedWidget *m_panes;
    QScrollArea *m_connectionScroll;
    QWidget *m_connectionPane = nullptr;
    MonitoringPane *m_monitoringPane;
    QList<InspectorActionButton *> m_buttons;
    QPointer<CPUHistorySheet> m_sheet;
};
