#pragma once
// What a run of the App is configured with beyond its platform plugins: the server and the
// durations. The product uses the defaults (the build settings); tests pass a loopback server
// and short durations.
#include <chrono>
#include <QDateTime>
#include <functional>

#include "desktop/config/server_settings.h"
#include "desktop/providers/chat_state.h"
#include "desktop/services/session_service.h"

namespace brenvoly {

struct AppOptions {
    ServerSettings server = ServerSettings::configured();
    ChatTimings timings = {};
    std::chrono::milliseconds loginWait = SessionService::kDefaultLoginWait;
    // Waits between reconnects of the WebSocket client (empty: the client's defaults).
    QList<std::chrono::milliseconds> reconnectWaits = {};
    std::chrono::milliseconds presenceRepeat{500};
    // How long a peer's key bundle is awaited.
    std::chrono::milliseconds bundleWait{5000};
    // The clock of the parental-control PIN window (empty: the steady clock).
    std::function<std::chrono::steady_clock::time_point()> parentalClock = {};
    // One minute of the ghost-mode screen's reappearance timer.
    std::chrono::milliseconds ghostModeMinute{60000};
    // The clock of the undo-send window (empty: the system clock).
    std::function<QDateTime()> recallClock = {};
};

}  // namespace brenvoly
