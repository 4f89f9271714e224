#include "TerminalCommand.h"

#include "ProfileValidator.h"
#include "ShellQuote.h"
#include "StartDirectory.h"

using namespace Qt::StringLiterals;

namespace TerminalCommand {

QString shellQuoted(const QString &text)
{
    return ShellQuote::singleQuoted(text);
}

std::expected<TerminalCommandLine, QString> interactive(const ServerProfile &profile,
                                                        const std::optional<SSHLoginMarker> &marker,
                                                        const std::optional<QString> &directory)
{
    if (profile.connectionProtocol != ConnectionProtocol::ssh)
        return interactive(profile, marker, directory, {});
    return interactive(profile, marker, directory, SSHArguments::hostTrust(profile));
}

std::expected<TerminalCommandLine, QString> interactive(const ServerProfile &profile,
                                                        const std::optional<SSHLoginMarker> &marker,
                                                        const std::optional<QString> &directory,
                                                        const SSHArguments::HostTrust &trust)
{
    switch (profile.connectionProtocol) {
    case ConnectionProtocol::rdp:
        return TerminalCommandLine{QString::fromLatin1(rdpPlaceholderProgram), {}};
    case ConnectionProtocol::telnet:
        if (auto problem = ProfileValidator::commandLineProblem(profile))
            return std::unexpected(*problem);
        return TerminalCommandLine{QString::fromLatin1(telnetProgram),
                                   {u"-v"_s, u"--"_s, profile.host, QString::number(profile.port)}};
    case ConnectionProtocol::ssh:
        break;
    }

    auto options = SSHArguments::make(profile, false, trust);
    if (!options)
        return std::unexpected(options.error());

    QStringList arguments;
    const bool withDirectory = directory && StartDirectory::isAccepted(profile, *directory);
    if (withDirectory)
        arguments << u"-t"_s;
    if (marker) {
        if (!SSHLoginMarker::isShellSafePath(marker->readyFilePath()))
            return std::unexpected(u"本机登录状态文件的路径含有不安全的字符，已停止连接。"_s);
        arguments << u"-o"_s << u"PermitLocalCommand=yes"_s << u"-o"_s
                  << u"LocalCommand="_s + QString::fromLatin1(touchProgram) + u' ' + marker->readyFilePath()
                  << u"-o"_s << u"ControlPath=none"_s;
    }
    arguments << *options;
    if (withDirectory)
        arguments << u"cd -- "_s + shellQuoted(*directory) + u" && exec \"${SHELL:-/bin/sh}\" -l"_s;
    return TerminalCommandLine{QString::fromLatin1(sshProgram), arguments};
}

} // namespace TerminalCommand
