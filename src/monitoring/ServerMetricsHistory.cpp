#include "ServerMetricsHistory.h"

void ServerMetricsHistory::append(const ServerMetrics &metrics, const QDateTime &timestamp)
{
    m_samples.append({QUuid::createUuid(), timestamp, metrics});
    // A sample exactly five minutes old stays.
    const QDateTime oldest = timestamp.addSecs(-windowSeconds);
    m_samples.removeIf([&oldest](const ServerMetricsSample &sample) { return sample.timestamp < oldest; });
    if (m_samples.size() > maximumSamples)
        m_samples.remove(0, m_samples.size() - maximumSamples);
}
