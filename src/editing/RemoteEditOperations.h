#pragma once
// The two operations the editor sheet is handed by whoever opens it, bound
// to its server, password and path: read the file's text as it is now on
// the server, and write a text over it. In the program they call
// RemoteEditTransport; tests hand in fakes. Each calls its completion
// exactly once, later from the event loop; a cancelled token ends the call
// with the cancellation.

#include "CancellationToken.h"
#include "RemoteEditError.h"

#include <QString>
#include <functional>

using RemoteEditReadLatest
    = std::function<void(const CancellationToken &, std::function<void(const RemoteEditResult<QString> &)>)>;
using RemoteEditUpload = std::function<void(const QString &text, const CancellationToken &,
                                            std::function<void(const RemoteEditResult<void> &)>)>;
