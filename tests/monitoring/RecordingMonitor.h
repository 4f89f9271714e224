#pragma once
// A monitor that records what the inspector asks of it and starts nothing;
// its figures come from receiveOutput(), as a run's would.

#include "ServerMonitor.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class RecordingMonitor : public ServerMonitor {
public:
    // The tests hand over one block after another: each is a sample.
    RecordingMonitor() { setMinimumSampleInterval(std::chrono::milliseconds(0)); }

    struct Call {
        bool isStart = false;
        bool clearMetrics = false;            // stop
        QUuid server;                         // start
        std::optional<QString> password;      // start
        bool operator==(const Call &) const = default;
    };

    void start(const ServerProfile &server, const std::optional<QString> &password) override
    {
        calls.append({true, false, server.id, password});
    }
    void stop(bool clearMetrics) override
    {
        calls.append({false, clearMetrics, {}, {}});
        ServerMonitor::stop(clearMetrics);
    }

    static Call started(const ServerProfile &server, const std::optional<QString> &password = std::nullopt)
    {
        return {true, false, server.id, password};
    }
    static Call stopped(bool clearMetrics) { return {false, clearMetrics, {}, {}}; }

    // Outlives the monitor, for a test that deletes it.
    std::shared_ptr<QList<Call>> log = std::make_shared<QList<Call>>();
    QList<Call> &calls = *log;
};
