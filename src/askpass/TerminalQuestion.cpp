#include "TerminalQuestion.h"

#include "FileDescriptor.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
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

namespace {

// shown() with every run of white space as one blank, none at either end.
std::string folded(std::string_view text)
{
    std::string line;
    bool blank = false;
    for (const char c : shown(text)) {
        if (c == '\n' || c == '\t' || c == ' ') {
            blank = !line.empty();
            continue;
        }
        if (blank)
            line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

// Columns, counted as markedLine() promises: a UTF-8 lead byte or ASCII
// starts a character.
std::size_t columnsOf(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            columns += 1;
        else if (byte >= 0xc0)
            columns += 2;
    }
    return columns;
}

// The end of text that fits in columns, starting at a character.
std::string_view endFitting(std::string_view text, std::size_t columns)
{
    std::size_t start = text.size();
    std::size_t used = 0;
    while (start > 0) {
        std::size_t at = start - 1;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            --at;
        const std::size_t width = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 2;
        if (used + width > columns)
            break;
        used += width;
        start = at;
    }
    return text.substr(start);
}

} // namespace

std::string markedLine(std::string_view mark, std::string_view question, std::size_t columns)
{
    const std::string label = " " + folded(mark) + " ";
    const std::string text = folded(question);
    // A blank on either side of the question; each row keeps a column
    // free, for a wide character that a terminal moves to the next row.
    const std::size_t used = columnsOf(label) + 2;
    const std::size_t room = markedRows * (columns > 1 ? columns - 1 : 1);
    const std::size_t left = room > used ? room - used : 0;
    std::string line = "\r\n\x1b[7m" + label + "\x1b[0m ";
    if (columnsOf(text) <= left)
        line += text;
    else if (left > 2)
        line += "\xe2\x80\xa6" + std::string(endFitting(text, left - 2)); // "…", counted two wide
    return line + ' ';
}

std::optional<std::string> ask(std::string_view question, bool echo, std::string_view mark)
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
    std::string text;
    if (mark.empty()) {
        text = shown(question);
    } else {
        winsize size{};
        const bool sized = ::ioctl(tty.get(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
        text = markedLine(mark, question, sized ? size.ws_col : 80);
    }
    if (set && writeAll(tty.get(), text)) {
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
