#include "ServerMetrics.h"

double ServerMetrics::memoryUsage() const
{
    if (memoryTotal < 1)
        return 0;
    return double(memoryUsed) / double(memoryTotal) * 100;
}
