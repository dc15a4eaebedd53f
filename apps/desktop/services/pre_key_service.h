#pragma once
// The app's pre-key service: publishes the public keys and fetches peers' bundles over the
// process's WebSocket bridge.
#include "desktop/services/websocket_bridge_service.h"
#include "shared/encryption/pre_key_service_base.h"

namespace brenvoly {

class PreKeyService : public PreKeyServiceBase {
public:
    // `bridge` must outlive the service.
    explicit PreKeyService(WebSocketBridgeService& bridge) : PreKeyServiceBase(bridge) {}
};

}  // namespace brenvoly
