/*
 * Maps each connection state to the fixed text used in log lines. The switch has no default, so a
 * compiler can warn about an unhandled new state; a value outside the enum ends in
 * "ConnectionState.unknown".
 */
#include "websocket_client/connection_state.h"

namespace brenvoly {

QString toString(ConnectionState state) {
    switch (state) {
    case ConnectionState::disconnected:
        return QStringLiteral("ConnectionState.disconnected");
    case ConnectionState::connecting:
        return QStringLiteral("ConnectionState.connecting");
    case ConnectionState::authenticating:
        return QStringLiteral("ConnectionState.authenticating");
    case ConnectionState::authenticated:
        return QStringLiteral("ConnectionState.authenticated");
    case ConnectionState::error:
        return QStringLiteral("ConnectionState.error");
    }
    return QStringLiteral("ConnectionState.unknown");
}

}  // namespace brenvoly
