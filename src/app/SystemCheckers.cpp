#include "ConnectionFlow.h"

#include "HostKeyStore.h"
#include "SSHPortProbe.h"
#include "SSHPrivateKeyFile.h"

ConnectionCheckers ConnectionCheckers::system()
{
    ConnectionCheckers checkers;
    checkers.privateKeyProblem = &SSHPrivateKeyFile::validationError;
    checkers.probePort = [](const QString &host, std::int64_t port, QObject *context, Done done) {
        SSHPortProbe::problem(host, port, context,
                              [done = std::move(done)](const std::optional<QString> &problem) { done(problem); });
    };
    checkers.checkHostKey = [](const ServerProfile &profile, QObject *context, HostKeyDone done) {
        HostKeyStore::check(profile, context, std::move(done));
    };
    checkers.trust = &HostKeyStore::trust;
    return checkers;
}
