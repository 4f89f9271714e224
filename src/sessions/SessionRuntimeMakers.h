#pragma once
// How a TerminalSession gets its runtimes and the RDP shared folder. The
// standard makers are the real terminal runtime, an RDP placeholder that
// fails at once until the desktop subsystem supplies its own runtime, and a
// folder step that says the same. Tests put fakes here.

#include "SessionRuntime.h"

#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

class QSettings;
class TerminalSession;

// A maker that gives nothing makes the connect fail with the sentence for
// a terminal process that could not start.
struct SessionRuntimeMakers {
    std::function<SessionRuntime *(TerminalSession &session)> terminal;
    std::function<RemoteDesktopRuntime *(TerminalSession &session, const std::optional<QString> &helperPath,
                                         QSettings *defaults)>
        remoteDesktop;
    // Makes or checks the profile's shared transfer folder; the error is its sentence.
    std::function<std::expected<void, QString>(const QUuid &profileID)> prepareSharedFolder;

    static SessionRuntimeMakers standard();
};

// The sentence of the RDP placeholder.
QString missingRemoteDesktopEngineMessage();

