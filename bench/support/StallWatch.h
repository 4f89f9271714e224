#pragma once
// A tick every millisecond on the GUI thread: the longest gap between two
// is the longest time the window could not answer, and the thread's own CPU
// time in that gap tells a stall of ours from the scheduler's or another
// program's.

#include "ThreadCpuClock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <vector>

struct StallWatch {
    explicit StallWatch(QObject *context)
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, context, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = threadCpuMs();
            gaps.push_back((now - last) / 1e6);
            busy.push_back(cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
    }
    void start()
    {
        lastCpu = threadCpuMs();
        clock.start();
        ticker.start();
    }
    void stop()
    {
        ticker.stop();
        std::sort(gaps.begin(), gaps.end());
        std::sort(busy.begin(), busy.end());
    }
    double longest() const { return gaps.empty() ? 0 : gaps.back(); }
    double p99() const { return gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100]; }
    double longestBusy() const { return busy.empty() ? 0 : busy.back(); }
    double p99Busy() const { return busy.empty() ? 0 : busy[busy.size() * 99 / 100]; }
    // Gaps longer than a frame.
    long long over(double ms) const { return std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; }); }

    QElapsedTimer clock;
    QTimer ticker;
    std::vector<double> gaps, busy;
    qint64 last = 0;
    double lastCpu = 0;
};
