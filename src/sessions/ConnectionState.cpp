#include "ConnectionState.h"

using namespace Qt::StringLiterals;

QString debugText(const ConnectionState &state)
{
    switch (state.kind) {
    case ConnectionState::Kind::connecting: return u"connecting"_s;
    case ConnectionState::Kind::connected: return u"connected"_s;
    case ConnectionState::Kind::disconnected: return u"disconnected"_s;
    case ConnectionState::Kind::failed: return u"failed("_s + state.message + u')';
    }
    return {};
}
