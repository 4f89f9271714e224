#include "RemoteDesktopMakers.h"

#include "RDPDesktopRuntime.h"
#include "RDPSharedFolder.h"

namespace RemoteDesktopMakers {

SessionRuntimeMakers install(SessionRuntimeMakers makers, const std::optional<QString> &helperPath,
                             QSettings *defaults)
{
    makers.remoteDesktop = [helperPath, defaults](TerminalSession &session, const std::optional<QString> &path,
                                                  QSettings *store) -> RemoteDesktopRuntime * {
        return new RDPDesktopRuntime(session, path ? path : helperPath, store ? store : defaults);
    };
    makers.prepareSharedFolder = [](const QUuid &profileID) -> std::expected<void, QString> {
        const auto prepared = RDPSharedFolder::prepare(profileID);
        if (!prepared)
            return std::unexpected(prepared.error().description());
        return {};
    };
    return makers;
}

} // namespace RemoteDesktopMakers
