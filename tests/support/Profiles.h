#pragma once
// Profiles the tests start from: a plain password profile by name and
// address, everything else at its default. Profiles of a fixture sshd's
// test account are TestSupport::profileFor (FixtureHostKey.h).

#include "ServerProfile.h"

namespace TestSupport {

inline ServerProfile profileNamed(const QString &name, const QString &host = QStringLiteral("10.0.0.1"),
                                  const QString &user = QStringLiteral("root"))
{
    ServerProfile p;
    p.name = name;
    p.host = host;
    p.username = user;
    return p;
}

// The same with "记住密码" on.
inline ServerProfile rememberingProfile(const QString &name, const QString &host = QStringLiteral("10.0.0.1"),
                                        const QString &user = QStringLiteral("root"))
{
    ServerProfile p = profileNamed(name, host, user);
    p.rememberPassword = true;
    return p;
}

} // namespace TestSupport
