#pragma once
// The status dot's kind for a connection state.

#include "ConnectionState.h"
#include "StatusDot.h"

inline StatusDot::Kind statusDotKind(const ConnectionState &state)
{
    switch (state.kind) {
    case ConnectionState::Kind::connecting: return StatusDot::Kind::connecting;
    case ConnectionState::Kind::connected: return StatusDot::Kind::connected;
    case ConnectionState::Kind::disconnected: return StatusDot::Kind::disconnected;
    case ConnectionState::Kind::failed: return StatusDot::Kind::failed;
    }
    return StatusDot::Kind::disconnected;
}
