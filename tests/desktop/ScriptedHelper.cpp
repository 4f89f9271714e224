// A stand-in for QuellmarkRDP in the runtime's tests. Started as the real
// helper is (no arguments, the application's fixed environment), it first
// notes what it was given (environment, open descriptors, signal state,
// pid), then follows $HOME/scripted-helper/script line by line:
//   read            reads one input line and appends it to "input"
//   drain           reads lines until the input ends
//   C|E text        a text record
//   S               an empty S record
//   hex T HEX       a record of type T with the payload given in hex
//   raw HEX         bytes as they are (for cut and malformed streams)
//   F W H B G R X   a W x H frame of one BGRX colour (hex bytes)
//   flood           empty S records without end (until a write fails)
//   sleep MS | hold | exit N
// Plain C++, so it opens nothing of its own before looking.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string folder;

void append(const std::string &name, const std::string &text)
{
    const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void writeAll(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(3);
        done += std::size_t(n);
    }
}

std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

void record(char type, const std::string &payload) { writeAll(type + be32(std::uint32_t(payload.size())) + payload); }

std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// One line of input, or false at its end.
bool readLine(std::string &line)
{
    line.clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        line += c;
        if (c == '\n')
            return true;
    }
}

std::string statusLines()
{
    std::ifstream status("/proc/self/status");
    std::string line, kept;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
            kept += line + "\n";
    }
    return kept;
}

} // namespace

int main()
{
    // Descriptors first, before anything here opens one.
    std::string fds;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                continue;
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            std::string kind = n > 0 ? std::string(target, std::size_t(n)) : "?";
            if (kind.rfind("pipe:", 0) == 0)
                kind = "pipe";
            fds += std::string(entry->d_name) + " " + kind + "\n";
        }
        ::closedir(dir);
    }
    const char *home = std::getenv("HOME");
    folder = std::string(home ? home : "/nonexistent") + "/scripted-helper";
    std::string environment;
    for (char **e = environ; *e; ++e)
        environment += std::string(*e) + "\n";
    append("env", environment);
    append("fds", fds);
    append("signals", statusLines());
    append("pid", std::to_string(::getpid()) + "\n");

    std::ifstream script(folder + "/script");
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "read") {
            std::string input;
            if (!readLine(input))
                return 4;
            append("input", input);
        } else if (command == "drain") {
            std::string input;
            while (readLine(input))
                append("input", input);
        } else if (command == "C" || command == "E") {
            record(command[0], line.size() > 2 ? line.substr(2) : std::string());
        } else if (command == "S") {
            record('S', {});
        } else if (command == "hex") {
            std::string type, hex;
            words >> type >> hex;
            record(type[0], fromHex(hex));
        } else if (command == "raw") {
            std::string hex;
            words >> hex;
            writeAll(fromHex(hex));
        } else if (command == "F") {
            std::uint32_t width = 0, height = 0;
            std::string b, g, r, x;
            words >> width >> height >> b >> g >> r >> x;
            const std::string pixel = fromHex(b + g + r + x);
            std::string payload = be32(width) + be32(height);
            payload.reserve(payload.size() + std::size_t(width) * height * 4);
            for (std::uint32_t i = 0; i < width * height; ++i)
                payload += pixel;
            record('F', payload);
        } else if (command == "flood") {
            for (;;)
                record('S', {});
        } else if (command == "sleep") {
            int ms = 0;
            words >> ms;
            ::usleep(useconds_t(ms) * 1000);
        } else if (command == "hold") {
            for (;;)
                ::pause();
        } else if (command == "exit") {
            int status = 0;
            words >> status;
            return status;
        }
    }
    return 0;
}
