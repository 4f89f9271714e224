#pragma once
// Runs a view's refresh once at the next turn of the event loop, however
// often it was asked for before: one sample changes several of the
// monitor's fields, and a flood of samples in one read must not rebuild
// the rows once per field and sample.
//
//     m_refresh = new CoalescedRefresh(this, [this] { refresh(); });
//     connect(monitor, &ServerMonitor::metricsChanged, m_refresh, &CoalescedRefresh::request);

#include <QObject>
#include <functional>

class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    CoalescedRefresh(QObject *owner, std::function<void()> refresh);

    void request();
    bool isPending() const { return m_pending; }

private:
    std::function<void()> m_refresh;
    bool m_pending = false;
};
