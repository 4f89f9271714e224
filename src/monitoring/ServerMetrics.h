#pragma once
// The figures of one monitor sample, as the views show them: memory in
// bytes, CPU in percent. The whole-machine and per-process CPU figures are
// kept as the server printed them (not clamped, possibly not finite: every
// view checks std::isfinite before it draws or converts one); a core's
// usage is always finite and within 0 ... 100.

#include <QList>
#include <QString>
#include <cstdint>

struct ServerProcess {
    std::int64_t pid = 0;
    QString name;
    double cpu = 0;
    double memory = 0;
    bool operator==(const ServerProcess &) const = default;
};

struct CPUCoreUsage {
    std::int64_t id = 0;
    double usage = 0;
    bool operator==(const CPUCoreUsage &) const = default;
};

struct ServerMetrics {
    // Shown while the server has not reported its processor model.
    static constexpr char16_t unknownModel[] = u"\u2014";

    QString cpuModel = QString::fromUtf16(unknownModel);
    std::int64_t cpuCores = 0; // 0: not reported
    double cpuUsage = 0;
    std::int64_t memoryUsed = 0;
    std::int64_t memoryTotal = 0;
    QList<ServerProcess> processes;   // busiest first, as printed
    QList<CPUCoreUsage> coreUsages;   // one per core, by id ascending

    bool operator==(const ServerMetrics &) const = default;

    // Used memory in percent of the total; 0 while the total is below 1.
    // Not clamped: a used figure above the total gives more than 100.
    double memoryUsage() const;
};
