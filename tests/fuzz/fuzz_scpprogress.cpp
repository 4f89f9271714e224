// scp's progress meter, read from its pty, and the upload session's word
// of how much has arrived. What must hold: a figure is a fraction from 0
// to 1, never NaN or out of range; an arrived count is never negative.

#include "FuzzDriver.h"

#include "ScpCommand.h"
#include "TransferStaging.h"

#include <cmath>

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "scpprogress",
        .dictionary = {"%", " 100%", "99999999999999999999%", "-5%", "1e9%", "\r", "ETA", "KB/s", "\xef\xbc\x85", "\xd9\xa5",
                       {"qm-arrived\0", 11}, {"\0-1\0", 4}, "9223372036854775808"},
        .seeds = {"big.iso                 45%  460MB 115.2MB/s   00:04 ETA", "a.txt 100% 12 0.1KB/s 00:00",
                  {"motd\nqm-arrived\0" "3000\0qm-arrived\0" "x\0", 34}},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        if (const auto value = ScpCommand::progressIn(QString::fromUtf8(input)))
            Fuzz::require(std::isfinite(*value) && *value >= 0.0 && *value <= 1.0, "progress is a fraction");
        if (const auto arrived = TransferStaging::arrivedFrom(input))
            Fuzz::require(*arrived >= 0, "an arrived count is not negative");
    });
}
