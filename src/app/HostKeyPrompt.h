#pragma once
// One pending host-key decision of the window: the key the scan found, the
// trusted one it replaces (none for a host seen for the first time) and what
// the request does once the user has trusted the key.

#include "HostKeyStore.h"
#include "ServerProfile.h"

#include <QUuid>
#include <functional>
#include <optional>

struct HostKeyPrompt {
    QUuid id = QUuid::createUuid();
    ServerProfile server;
    std::optional<HostKeyRecord> previous;
    HostKeyRecord current;
    std::function<void()> onTrusted;
};
