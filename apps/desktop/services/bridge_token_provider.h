#pragma once
// The token provider of the REST services: the token of the bridge's live login, read at every
// request, so nothing is sent while nobody is logged in.
#include <QPointer>

#include "desktop/services/websocket_bridge_service.h"
#include "shared/api/api_client.h"

namespace brenvoly {

inline ApiClient::TokenProvider bridgeTokenProvider(WebSocketBridgeService& bridge) {
    QPointer<WebSocketBridgeService> guarded(&bridge);
    return [guarded]() -> std::optional<QString> {
        if (!guarded) {
            return std::nullopt;
        }
        return guarded->token();
    };
}

}  // namespace brenvoly
