// The monitor's samples are whatever the server prints. What must hold:
// no crash and no undefined conversion (the sanitizers see those), no
// figure that the views turn into integers out of its range, and no sample
// that makes the views build more rows than a real machine needs: at most
// five processes and a bounded number of cores, whether the text comes
// whole or in the monitor's pieces.

#include "FuzzDriver.h"

#include "ServerMetricsParser.h"
#include "ServerMonitor.h"

#include <cmath>

namespace {

QByteArray repeatedRecord(const char *marker, const char *fields, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray(marker) + QByteArray::number(i) + fields;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "monitor",
        .dictionary = {"__TOVIK_META__", "__TOVIK_STATS__", "__TOVIK_CORE__", "__TOVIK_PROC__", "__TOVIK_END__", "\t", "\n",
                       "\r\n", "nan", "inf", "-inf", "1e308", "0x1p1024", "9223372036854775807", "-9223372036854775808",
                       "\xe4\xb8\xad", "\xcc\x81"},
        .seeds = {"__TOVIK_META__Intel(R) Xeon\t8\n__TOVIK_STATS__12.5\t1048576\t16777216\n__TOVIK_CORE__0\t3.0\n"
                  "__TOVIK_CORE__1\tnan\n__TOVIK_PROC__42\tbash -c \xe4\xb8\xad\t1.5\t0.2\n__TOVIK_END__\n",
                  "__TOVIK_STATS__12,5\t8388608\t16777216\r\n__TOVIK_CORE__0\t1e400\r\n__TOVIK_END__\r\n",
                  // Hostile blocks: thousands of processes, more cores than
                  // any machine, a letter with endless combining marks.
                  "__TOVIK_STATS__1\t1\t2\n" + repeatedRecord("__TOVIK_PROC__", "\tp\t1\t1\n", 3000) + "__TOVIK_END__\n",
                  "__TOVIK_STATS__1\t1\t2\n" + repeatedRecord("__TOVIK_CORE__", "\t1\n", 4097) + "__TOVIK_END__\n",
                  "__TOVIK_STATS__1\t1\t2\n" + repeatedRecord("__TOVIK_CORE__", "\t1\n", 4096) + "__TOVIK_END__\n",
                  "a" + QByteArray("\xcc\x81").repeated(60000) + "\n__TOVIK_STATS__1\t1\t2\n__TOVIK_END__\n"},
        .maxSize = 160 * 1024,
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        const QString text = QString::fromUtf8(input);
        if (const auto metrics = ServerMetricsParser::parseLatest(text)) {
            Fuzz::require(metrics->processes.size() <= ServerMetricsParser::processLimit, "at most five processes");
            Fuzz::require(metrics->coreUsages.size() <= ServerMetricsParser::coreLimit, "a bounded number of cores");
            Fuzz::require(metrics->cpuModel.size() <= ServerMetricsParser::textLimit, "a bounded model");
            for (const ServerProcess &process : metrics->processes)
                Fuzz::require(process.name.size() <= ServerMetricsParser::textLimit, "bounded process names");
            for (const CPUCoreUsage &core : metrics->coreUsages)
                Fuzz::require(std::isfinite(core.usage) && core.usage >= 0 && core.usage <= 100,
                              "a core's usage is within 0 ... 100");
        }
        // The same text as the monitor receives it, in pieces.
        ServerMonitor monitor;
        // Every block is parsed: none waits for a timer that never runs here.
        monitor.setMinimumSampleInterval(std::chrono::milliseconds(0));
        for (qsizetype at = 0; at < text.size(); at += 4096) {
            monitor.receiveOutput(text.mid(at, 4096));
            Fuzz::require(monitor.metrics().processes.size() <= ServerMetricsParser::processLimit,
                          "the monitor shows at most five processes");
        }
    });
}
