#pragma once
// Turns an OpenSSH client configuration text into profiles: Host blocks
// with HostName, Port, User, IdentityFile and ProxyJump; everything else is
// ignored. Pure: reads no file and touches no state.

#include "ServerProfile.h"

#include <QList>
#include <QString>

namespace SSHConfigParser {

// Profiles in the order of their Host lines. Wildcard blocks ("*", "?"),
// and blocks whose host, user or jump fields the profile validator refuses
// (or whose ProxyJump names no host), are left out.
QList<ServerProfile> parse(const QString &text, const QString &group);

} // namespace SSHConfigParser
