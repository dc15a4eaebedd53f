#pragma once
// The account calls' server, from the server settings the App runs with.
#include "desktop/ui/app_services.h"
#include "desktop/config/server_settings.h"
#include "desktop/services/auth_api.h"

namespace brenvoly {

inline AuthServer authServerOf(const AppServices& services) {
    const ServerSettings& server = services.get<ServerSettings>();
    AuthServer out;
    out.origin = QStringLiteral("https://") + server.hostWithPort();
    out.http = server.http();
    return out;
}

}  // namespace brenvoly
