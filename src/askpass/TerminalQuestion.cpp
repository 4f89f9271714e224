#include "TerminalQuestion.h"

#include "FileDescriptor.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace TerminalQuestion {

namespace {

constexpr std::size_t lineLimit = 1024;

// The terminal whose settings a signal must put back before the program ends.
volatile sig_atomic_t restoreFd = -1;
struct termios saved;

void restoreAndEnd(int signal)
{
    if (restoreFd >= 0)
        ::tcsetattr(restoreFd, TCSAFLUSH, &saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

std::string shown(std::string_view question)
{
    std::string text;
    text.reserve(question.size());
    for (std::size_t i = 0; i < question.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(question[i]);
        if (c == '\r') {
            if (i + 1 < question.size() && question[i + 1] == '\n')
                continue;
            text += '\n';
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) {
            // C1 controls in UTF-8 (U+0080..U+009F) are as bad as ESC.
            if (c == 0xc2 && i + 1 < question.size() && static_cast<unsigned char>(question[i + 1]) >= 0x80
                && static_cast<unsigned char>(question[i + 1]) <= 0x9f) {
                ++i;
                continue;
            }
            text += char(c);
        }
    }
    return text;
}

std::optional<std::string> ask(std::string_view question, bool echo)
{
    FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty)
        return std::nullopt;
    if (::tcgetattr(tty.get(), &saved) != 0)
        return std::nullopt;
    struct termios reading = saved;
    reading.c_lflag |= ICANON;
    if (echo)
        reading.c_lflag |= ECHO;
    else
        reading.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
    restoreFd = tty.get();
    for (int signal : endingSignals)
        ::signal(signal, restoreAndEnd);
    std::optional<std::string> line;
    // Echo goes off before the question shows, so nothing typed after it
    // is ever echoed; what was typed before it is dropped.
    const bool set = ::tcsetattr(tty.get(), TCSAFLUSH, &reading) == 0;
    if (set && writeAll(tty.get(), shown(question))) {
        std::string typed;
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(tty.get(), &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (c == '\n' || c == '\r') {
                line = std::move(typed);
                break;
            }
            if (typed.size() < lineLimit)
                typed += c;
        }
        ::explicit_bzero(typed.data(), typed.size());
        // The line feed the hidden line did not show.
        if (!echo)
            writeAll(tty.get(), "\n");
    }
    if (set)
        ::tcsetattr(tty.get(), TCSAFLUSH, &saved);
    restoreFd = -1;
    for (int signal : endingSignals)
        ::signal(signal, SIG_DFL);
    return line;
}

} // namespace TerminalQuestion
