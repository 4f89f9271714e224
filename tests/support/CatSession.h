#pragma once
// A real terminal session whose child is /bin/cat, so its view has a process
// and something to keep; Telnet, so no login-marker folder is made that
// other tests would see. Not yet connected.
//
//     TestSupport::CatSession cat;
//     cat.session.connect();

#include "Profiles.h"
#include "TerminalCommand.h"
#include "TerminalSession.h"

namespace TestSupport {

struct CatSession {
    static ServerProfile profile()
    {
        ServerProfile telnet = profileNamed(QStringLiteral("web"), QStringLiteral("127.0.0.1"));
        telnet.connectionProtocol = ConnectionProtocol::telnet;
        return telnet;
    }
    static std::expected<TerminalCommandLine, QString> cat(const ServerProfile &, const std::optional<SSHLoginMarker> &,
                                                           const std::optional<QString> &)
    {
        return TerminalCommandLine{QStringLiteral("/bin/cat"), {}};
    }

    TerminalSession session{profile(), std::nullopt, std::nullopt, &CatSession::cat};
};

} // namespace TestSupport
