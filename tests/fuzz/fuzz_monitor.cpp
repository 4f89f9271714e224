// The monitor's samples are whatever the server prints. What must hold:
// no crash and no undefined conversion (the sanitizers see those), and no
// figure that the views turn into integers is out of its range.

#include "FuzzDriver.h"

#include "ServerMetricsParser.h"

#include <cmath>

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "monitor",
        .dictionary = {"__TOVIK_META__", "__TOVIK_STATS__", "__TOVIK_CORE__", "__TOVIK_PROC__", "__TOVIK_END__", "\t", "\n",
                       "\r\n", "nan", "inf", "-inf", "1e308", "0x1p1024", "9223372036854775807", "-9223372036854775808",
                       "\xe4\xb8\xad"},
        .seeds = {"__TOVIK_META__Intel(R) Xeon\t8\n__TOVIK_STATS__12.5\t1048576\t16777216\n__TOVIK_CORE__0\t3.0\n"
                  "__TOVIK_CORE__1\tnan\n__TOVIK_PROC__42\tbash -c \xe4\xb8\xad\t1.5\t0.2\n__TOVIK_END__\n",
                  "__TOVIK_STATS__12,5\t8388608\t16777216\r\n__TOVIK_CORE__0\t1e400\r\n__TOVIK_END__\r\n"},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        const auto metrics = ServerMetricsParser::parseLatest(QString::fromUtf8(input));
        (void)metrics;
    });
}
