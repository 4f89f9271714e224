#pragma once
// The enlarged per-core chart as a window-modal sheet of 860 × 660: the
// title "每核 CPU 使用率", the server's name and "关闭" (also Escape) over an
// expanded CPUHistoryView that follows the monitor live.

#include <QDialog>

class CPUHistoryView;
class QPushButton;
class ServerMonitor;

class CPUHistorySheet : public QDialog {
    Q_OBJECT
public:
    CPUHistorySheet(ServerMonitor *monitor, const QString &serverName, QWidget *parent = nullptr);

    CPUHistoryView *chart() const { return m_chart; }
    QPushButton *closeButton() const { return m_close; }

private:
    void refresh();

    ServerMonitor *m_monitor;
    CPUHistoryView *m_chart;
    QPushButton *m_close;
};
