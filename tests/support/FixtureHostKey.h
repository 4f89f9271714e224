#pragma once
// Trusts a fixture sshd's host key through the program's own known_hosts, so
// ssh never asks its yes/no question. Only for tests that link the catalogue.

#include "HostKeyStore.h"
#include "TestSupport.h"

namespace TestSupport {

// The sshd's key as a line of a known_hosts file of the test's own.
inline QString knownHostsLine(const Sshd &sshd)
{
    const QStringList key = sshd.hostKeyPublic.split(u' ');
    return QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(sshd.port).arg(key.value(0), key.value(1));
}

inline bool trustHostKey(const Sshd &sshd)
{
    const QStringList fields = sshd.hostKeyPublic.split(u' ');
    if (fields.size() < 2)
        return false;
    const QString line = QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(sshd.port).arg(fields[0], fields[1]);
    const auto record = HostKeyStore::parseScan(line.toUtf8(), 0, QStringLiteral("127.0.0.1"), sshd.port);
    return record && HostKeyStore::trust(*record).has_value();
}

// The test account on a fixture sshd, by password or with the fixture's key.
inline ServerProfile profileFor(const Sshd &sshd, bool withKey)
{
    ServerProfile p;
    p.name = QStringLiteral("loopback");
    p.host = QStringLiteral("127.0.0.1");
    p.port = sshd.port;
    p.username = sshd.user;
    if (withKey)
        p.identityFile = sshd.clientKey;
    return p;
}

} // namespace TestSupport

// For initTestCase: sets target to the shared sshd with its key trusted;
// fails under scripts/test, skips by hand, when it is not running.
#define QM_REQUIRE_TRUSTED_SSHD(target)                                                           \
    do {                                                                                          \
        const auto shared = TestSupport::sharedSshd();                                            \
        QM_REQUIRE_PEER(shared.has_value(),                                                       \
                        "the loopback sshd is not running (run the tests with scripts/test)");    \
        (target) = *shared;                                                                       \
        QVERIFY(TestSupport::trustHostKey(target));                                               \
    } while (0)
