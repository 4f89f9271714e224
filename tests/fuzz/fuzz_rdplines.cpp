// The helper's two kinds of input line: the connect line (once) and the
// session's input lines. The first input byte picks which; then the line.
// What must hold: a line is either refused or gives fields within their
// limits, and the line reader never takes a byte past the line's end from
// its descriptor.

#include "FuzzDriver.h"

#include "ConnectLine.h"
#include "InputLine.h"
#include "LineReader.h"

#include <unistd.h>

namespace {

void connectLine(const QByteArray &input)
{
    // The reader hands the parser one line, up to and with its line feed.
    const qsizetype feed = input.indexOf('\n');
    const QByteArray line = feed < 0 ? input : input.left(feed + 1);
    const auto parsed = qmrdp::parse_connect_line(std::string_view(line.constData(), size_t(line.size())));
    if (parsed) {
        Fuzz::require(parsed->port >= 1 && parsed->port <= 65535, "a connect line's port is a port");
        Fuzz::require(line.simplified().split(' ').value(0) == "C", "only a C line is accepted");
        const auto user = qmrdp::split_user(parsed->user.view());
        (void)user;
    }
}

void inputLine(const QByteArray &line)
{
    (void)qmrdp::parse_input_line(std::string_view(line.constData(), size_t(line.size())));
}

// Writes the input into a pipe and reads one line: what is left in the pipe
// must be exactly what follows the first line feed.
void lineReader(const QByteArray &bytes)
{
    const QByteArray data = bytes.left(60000); // fits a pipe's buffer
    const int fd = Fuzz::pipeHolding(data);
    static char buffer[qmrdp::kLineBufferSize];
    const ssize_t length = qmrdp::read_line(fd, buffer, sizeof buffer);
    const QByteArray rest = TestSupport::drainPipe(fd);
    const qsizetype feed = data.indexOf('\n');
    if (length >= 0) {
        Fuzz::require(feed >= 0 && length == feed + 1, "a line is read up to its line feed");
        Fuzz::require(QByteArray(buffer, length) == data.left(length), "the line is read as written");
        Fuzz::require(rest == data.mid(length), "nothing past the line is taken from the descriptor");
    }
}

} // namespace

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "rdplines",
        .dictionary = {"C ", "K ", "U ", "M ", " ", "\n", "\r\n", "-", "=", "==", "cWE=", "MTI3LjAuMC4x", "3389",
                       "65536", "4294967296", "/", "+", "\0", "\x80", "T 1\n", "T 0\n"},
        .seeds = {"0C MTI3LjAuMC4x 3389 cW10ZXN0 UmRwLVBhc3Mx -\n", "0C MTI3LjAuMC4x 3389 RE9NXHVzZXI= - L3RtcC9x\n",
                  "1K 30 1\n", "1U 20013 0\n", "1M 4096 100 200\n", "2K 30 1\nK 30 0\n"},
        .maxSize = 20000,
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        if (input.isEmpty())
            return;
        const QByteArray line = input.mid(1);
        // '0', '1' and '2' pick the three kinds.
        switch (quint8(input.at(0)) % 3) {
        case 0: connectLine(line); break;
        case 1: inputLine(line); break;
        default: lineReader(line); break;
        }
    });
}
