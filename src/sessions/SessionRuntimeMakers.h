#pragma once
// How a TerminalSession gets its runtimes and the RDP shared folder. The
// standard makers give the real terminal runtime; the remote-desktop maker
// and the folder step come from the desktop subsystem, which sits above
// this one (without them an RDP tab fails with the missing-engine
// sentence). Tests put fakes here.

#include "SessionRuntime.h"

#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

class QSettings;
class TerminalSession;

// A terminal maker that gives nothing makes the connect fail with the
// sentence for a terminal process that could not start; a missing or empty
// remote-desktop maker with the missing-engine sentence.
struct SessionRuntimeMakers {
    std::function<SessionRuntime *(TerminalSession &session)> terminal;
    std::function<RemoteDesktopRuntime *(TerminalSession &session, const std::optional<QString> &helperPath,
                                         QSettings *defaults)>
        remoteDesktop;
    // Makes or checks the profile's shared transfer folder; the error is its sentence.
    std::function<std::expected<void, QString>(const QUuid &profileID)> prepareSharedFolder;

    static SessionRuntimeMakers standard();
};

// The sentence for an RDP tab without its engine.
QString missingRemoteDesktopEngineMessage();

