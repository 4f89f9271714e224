#pragma once
// Trusts a fixture sshd's host key through the program's own known_hosts, so
// ssh never asks its yes/no question. Only for tests that link the catalogue.

#include "HostKeyStore.h"
#include "TestSupport.h"

namespace TestSupport {

inline bool trustHostKey(const Sshd &sshd)
{
    const QStringList fields = sshd.hostKeyPublic.split(u' ');
    if (fields.size() < 2)
        return false;
    const QString line = QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(sshd.port).arg(fields[0], fields[1]);
    const auto record = HostKeyStore::parseScan(line.toUtf8(), 0, QStringLiteral("127.0.0.1"), sshd.port);
    return record && HostKeyStore::trust(*record).has_value();
}

} // namespace TestSupport
