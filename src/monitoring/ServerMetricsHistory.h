#pragma once
// The recent samples of one monitor run, oldest first. After every append
// no sample is more than five minutes older than the appended one's time,
// and at most 120 remain.

#include "ServerMetrics.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

struct ServerMetricsSample {
    QUuid id;
    QDateTime timestamp;
    ServerMetrics metrics;
};

class ServerMetricsHistory {
public:
    static constexpr qint64 windowSeconds = 300;
    static constexpr qsizetype maximumSamples = 120;

    const QList<ServerMetricsSample> &samples() const { return m_samples; }
    bool isEmpty() const { return m_samples.isEmpty(); }

    void append(const ServerMetrics &metrics, const QDateTime &timestamp);

private:
    QList<ServerMetricsSample> m_samples;
};
