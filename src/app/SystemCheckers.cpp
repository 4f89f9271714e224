#include "ConnectionFlow.h"

#include "HostKeyStore.h"
#include "SSHConfigResolver.h"
#include "SSHPortProbe.h"
#include "SSHPrivateKeyFile.h"

namespace {

// ssh connects where the user's configuration sends the host (a Host alias
// with its HostName): the checks look there too. Without ssh's word, the
// profile's own address.
void withSSHAddress(const QString &host, std::int64_t port, QObject *context,
                    std::function<void(const QString &, std::int64_t)> done)
{
    auto *resolver =
        new SSHConfigResolver({QStringLiteral("-p"), QString::number(port), QStringLiteral("--"), host}, context);
    QObject::connect(resolver, &SSHConfigResolver::resolved, context,
                     [resolver, host, port, done = std::move(done)](const std::optional<QString> &config) {
                         resolver->deleteLater();
                         const auto address = config ? SSHConfigResolver::address(*config) : std::nullopt;
                         if (address)
                             done(address->host, address->port);
                         else
                             done(host, port);
                     });
}

} // namespace

ConnectionCheckers ConnectionCheckers::system()
{
    ConnectionCheckers checkers;
    checkers.privateKeyProblem = &SSHPrivateKeyFile::validationError;
    checkers.probePort = [](const QString &host, std::int64_t port, QObject *context, Done done) {
        withSSHAddress(host, port, context, [context, done = std::move(done)](const QString &address, std::int64_t at) {
            SSHPortProbe::problem(address, at, context,
                                  [done](const std::optional<QString> &problem) { done(problem); });
        });
    };
    checkers.checkHostKey = [](const ServerProfile &profile, QObject *context, HostKeyDone done) {
        withSSHAddress(profile.host, profile.port, context,
                       [profile, context, done = std::move(done)](const QString &address, std::int64_t at) {
                           HostKeyStore::check(profile, address, at, context, done);
                       });
    };
    checkers.trust = &HostKeyStore::trust;
    return checkers;
}
