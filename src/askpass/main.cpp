// QuellmarkAskpass: the program every ssh of the application calls for its
// questions (SSH_ASKPASS with SSH_ASKPASS_REQUIRE=force). It asks the
// application, over the socket AskpassWire describes, and either prints
// the answer it got, asks the user on the terminal, or gives no answer.
// It talks to no socket that is not ours in a folder of our own.

#include "AskpassWire.h"
#include "FileDescriptor.h"
#include "TerminalQuestion.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool ownedPrivately(const struct stat &info) { return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0; }

// The socket lies in a folder only we may enter and is ours.
bool trustedSocket(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos)
        return false;
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !ownedPrivately(info))
        return false;
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

// The application's reply, or nothing when it could not be asked.
std::string askApplication(std::string_view question)
{
    const char *path = std::getenv(AskpassWire::socketVariable);
    if (!path || !trustedSocket(path))
        return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return {};
    std::strcpy(address.sun_path, path);
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return {};
    // The one listening is ours too.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        return {};
    if (!writeAll(socket.get(), question.substr(0, AskpassWire::questionLimit)))
        return {};
    ::shutdown(socket.get(), SHUT_WR);
    std::string reply;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(socket.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, std::size_t(n));
        if (reply.size() > AskpassWire::replyLimit)
            return {};
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return reply;
}

int printAnswer(std::string &answer)
{
    answer += '\n';
    const bool written = writeAll(STDOUT_FILENO, answer);
    ::explicit_bzero(answer.data(), answer.size());
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view question = argc > 1 ? argv[1] : "";
    std::string reply = askApplication(question);
    const char kind = reply.empty() ? AskpassWire::refused : reply[0];
    switch (kind) {
    case AskpassWire::answer: {
        std::string answer = reply.substr(1);
        ::explicit_bzero(reply.data(), reply.size());
        return printAnswer(answer);
    }
    case AskpassWire::askHidden:
    case AskpassWire::askVisible: {
        const std::string mark = reply.substr(1);
        auto typed = TerminalQuestion::ask(question, kind == AskpassWire::askVisible, mark);
        return typed ? printAnswer(*typed) : 1;
    }
    default:
        return 1;
    }
}
