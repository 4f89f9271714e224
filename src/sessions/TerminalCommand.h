#pragma once
// The child process of a terminal tab: its absolute executable path and its
// arguments, for SSH ("/usr/bin/ssh" with the interactive options of
// SSHArguments and the login marker), Telnet ("/usr/bin/nc -v -- HOST
// PORT": nc only carries the bytes; the terminal view answers the Telnet
// negotiation, which nc -t would refuse whole and still put on the screen)
// and RDP ("/usr/bin/false": an RDP tab runs no terminal child).
//
// A start directory that StartDirectory accepts (Linux SSH, absolute, no
// control, format or newline characters) makes ssh allocate a terminal ("-t" first) and run
//   cd -- 'DIR' && exec "${SHELL:-/bin/sh}" -l
// on the server; any other directory is ignored without a word.

#include "ClientPrograms.h"
#include "SSHArguments.h"
#include "SSHLoginMarker.h"
#include "ServerProfile.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

struct TerminalCommandLine {
    QString executable;
    QStringList arguments;
    bool operator==(const TerminalCommandLine &) const = default;
};

// What a session calls to build the child of each start. The error is the
// Chinese sentence that fails the connection; nothing is started then.
using TerminalCommandMaker = std::function<std::expected<TerminalCommandLine, QString>(
    const ServerProfile &profile, const std::optional<SSHLoginMarker> &marker,
    const std::optional<QString> &directory)>;

namespace TerminalCommand {

std::expected<TerminalCommandLine, QString> interactive(const ServerProfile &profile,
                                                        const std::optional<SSHLoginMarker> &marker,
                                                        const std::optional<QString> &directory);

// The same with an explicit host-key trust, for tests and callers that
// already asked.
std::expected<TerminalCommandLine, QString> interactive(const ServerProfile &profile,
                                                        const std::optional<SSHLoginMarker> &marker,
                                                        const std::optional<QString> &directory,
                                                        const SSHArguments::HostTrust &trust);

// Text in single quotes for a POSIX shell, each ' written as '\''
// (ShellQuote::singleQuoted).
QString shellQuoted(const QString &text);

inline constexpr auto &sshProgram = ClientPrograms::ssh;
inline constexpr auto &telnetProgram = ClientPrograms::nc;
inline constexpr char touchProgram[] = "/usr/bin/touch";
inline constexpr char rdpPlaceholderProgram[] = "/usr/bin/false";

} // namespace TerminalCommand
