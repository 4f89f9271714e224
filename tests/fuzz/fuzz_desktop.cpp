// The application's side of the RDP helper's record stream. The input is
// written into a pipe and one record is read. What must hold: a record that
// reads leaves every byte after it in the pipe, and its payload turns into a
// frame or a fingerprint without reading past its end.

#include "FuzzDriver.h"

#include "RDPWire.h"

#include <QImage>
#include <unistd.h>

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "desktop",
        .dictionary = {QByteArray("C\0\0\0\x40", 5), QByteArray("F\0\0\0\x18", 5), QByteArray("S\0\0\0\0", 5),
                       QByteArray("E\0\0\0\x03", 5), QByteArray("\0\0\0\x02", 4), QByteArray("\0\0\x10\0", 4),
                       QByteArray("\xff\xff\xff\xff", 4), "AB:CD:", "0123456789abcdef"},
        .seeds = {QByteArray("S\0\0\0\0", 5) + QByteArray("F\0\0\0\x18\0\0\0\x02\0\0\0\x02", 13) + QByteArray(16, '\x7f'),
                  QByteArray("C\0\0\0\x40", 5) + QByteArray(64, 'A'), QByteArray("E\0\0\0\x06", 5) + "\xe5\xa4\xb1\xe8\xb4\xa5"},
        .maxSize = 60000,
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        const int fd = Fuzz::pipeHolding(input);
        const auto next = RDPWire::next(fd);
        const QByteArray rest = TestSupport::drainPipe(fd);
        if (!next || !*next)
            return;
        const RDPWire::Record &record = **next;
        Fuzz::require(rest == input.mid(5 + record.payload.size()), "nothing past the record is read");
        if (record.type == 'F') {
            if (const auto image = RDPWire::image(record.payload))
                Fuzz::require(qint64(image->width()) * image->height() * 4 + 8 <= record.payload.size(),
                              "a frame fits its payload");
        } else if (record.type == 'C') {
            (void)RDPWire::fingerprint(QString::fromUtf8(record.payload));
        }
    });
}
