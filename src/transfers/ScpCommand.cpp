#include "ScpCommand.h"

#include "ProfileValidator.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ScpCommand {

QString remoteOperand(const ServerProfile &profile, const QString &path)
{
    return profile.username + u'@' + SSHArguments::bracketedHost(profile.host) + u':' + path;
}

std::expected<QStringList, QString> arguments(const ServerProfile &profile, const Batch &batch)
{
    // Asked afresh for every batch: a key trusted a moment ago counts.
    return arguments(profile, batch, SSHArguments::hostTrust(profile));
}

std::expected<QStringList, QString> arguments(const ServerProfile &profile, const Batch &batch,
                                              const SSHArguments::HostTrust &trust)
{
    if (auto problem = ProfileValidator::commandLineProblem(profile))
        return std::unexpected(*problem);
    QStringList args{u"-P"_s, QString::number(profile.port), u"-o"_s,
                     u"ConnectTimeout=%1"_s.arg(connectTimeoutSeconds)};
    // A link that goes silent ends the copy with ssh's reason instead of
    // holding the row for ever.
    args << SSHArguments::keepAliveOptions(profile);
    if (batch.recursive)
        args << u"-r"_s;
    args << SSHArguments::identityArguments(profile, true);
    args << SSHArguments::jumpArguments(profile, true);
    args << SSHArguments::hostKeyOptions(true, trust);
    args << u"--"_s;
    if (batch.direction == TransferDirection::download) {
        for (const QString &path : batch.remotePaths)
            args << remoteOperand(profile, path);
        args << batch.localDestination;
    } else {
        args << batch.localPaths;
        args << remoteOperand(profile, batch.remoteDestination);
    }
    return args;
}

QString escapedRemoteSource(const QString &path)
{
    static const QString special = u"\\*?[]{}"_s;
    QString escaped;
    escaped.reserve(path.size());
    for (const QChar c : path) {
        if (special.contains(c))
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

std::optional<double> progressIn(const QString &chunk)
{
    static const QRegularExpression percent(u"([0-9]{1,3})%"_s);
    std::optional<double> last;
    for (auto it = percent.globalMatch(chunk); it.hasNext();)
        last = std::min(1.0, it.next().captured(1).toInt() / 100.0);
    return last;
}

} // namespace ScpCommand
