#pragma once
// What the tables of ssh command lines share: a profile with one edit
// applied, and the options every such command line starts and ends with.

#include "ServerProfile.h"

#include <QStringList>
#include <QtTest>
#include <functional>
#include <optional>

using ProfileEdit = std::function<void(ServerProfile &)>;
Q_DECLARE_METATYPE(ProfileEdit)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace ArgumentFixture {

inline ServerProfile profile(const ProfileEdit &edit = {})
{
    ServerProfile p;
    p.host = QStringLiteral("db.example");
    p.username = QStringLiteral("ops");
    p.port = 2222;
    if (edit)
        edit(p);
    return p;
}

inline const QStringList base{QStringLiteral("-p"), QStringLiteral("2222"), QStringLiteral("-o"),
                              QStringLiteral("ServerAliveInterval=30"), QStringLiteral("-o"),
                              QStringLiteral("ServerAliveCountMax=3"), QStringLiteral("-o"),
                              QStringLiteral("ConnectTimeout=12")};
inline const QStringList destination{QStringLiteral("--"), QStringLiteral("ops@db.example")};

} // namespace ArgumentFixture
