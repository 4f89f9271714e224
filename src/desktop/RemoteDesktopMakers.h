#pragma once
// Gives the sessions their remote-desktop side: RDP tabs run an
// RDPDesktopRuntime, and switching sharing on prepares the profile's
// transfer folder. The helper location and the pin store can be fixed
// here for tests; otherwise the session's own arguments hold.

#include "SessionRuntimeMakers.h"

#include <QString>
#include <optional>

class QSettings;

namespace RemoteDesktopMakers {

SessionRuntimeMakers install(SessionRuntimeMakers makers, const std::optional<QString> &helperPath = std::nullopt,
                             QSettings *defaults = nullptr);

} // namespace RemoteDesktopMakers
