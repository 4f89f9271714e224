// A ProxyCommand that asks the askpass socket itself, in the target's
// words, writes what it got back to a file and then carries the connection
// (it becomes nc, under the same pid: ssh's own child).
//   remote-socket-proxy GOT-FILE USER HOST PORT

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    std::string got = "(not connected)";
    const char *path = std::getenv("QUELLMARK_ASKPASS_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (path && std::strlen(path) < sizeof address.sun_path && fd >= 0) {
        std::strcpy(address.sun_path, path);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            const std::string question = std::string(argv[2]) + "@" + argv[3] + "'s password: ";
            (void)!::write(fd, question.data(), question.size());
            ::shutdown(fd, SHUT_WR);
            got.clear();
            char buffer[512];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                got.append(buffer, std::size_t(n));
        }
        ::close(fd);
    }
    if (FILE *file = std::fopen(argv[1], "w")) {
        std::fwrite(got.data(), 1, got.size(), file);
        std::fclose(file);
    }
    ::execl("/usr/bin/nc", "nc", argv[3], argv[4], static_cast<char *>(nullptr));
    return 127;
}
