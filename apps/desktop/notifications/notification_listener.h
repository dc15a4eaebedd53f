#pragma once
// Decides which server frame raises which desktop notification: service broadcasts, support
// replies and the end of the session always; new encrypted messages (unless the conversation is
// muted) and incoming calls only while the window is not the active one in the foreground.
// Every notification shows the window when clicked.
#include <functional>

#include "shared/util/json_util.h"

namespace brenvoly {

class ConversationFlagsService;
class DesktopNotificationService;

class NotificationListener {
public:
    // `inForeground` tells whether the application's last lifecycle state is the active one;
    // `showWindow` is every notification's click callback.
    NotificationListener(DesktopNotificationService& notifications, ConversationFlagsService& flags,
                         std::function<bool()> inForeground, std::function<void()> showWindow);

    // One frame of the bridge's message stream; the notification starts without waiting.
    void handleFrame(const Json& frame);
    // Asked before each notification: while it answers false, nothing is shown (the user's
    // choice in the settings). Without one every notification is shown.
    void setEnabledCheck(std::function<bool()> enabled) { enabled_ = std::move(enabled); }

private:
    void notify(const QString& title, const QString& body);

    DesktopNotificationService& notifications_;
    ConversationFlagsService& flags_;
    std::function<bool()> inForeground_;
    std::function<void()> showWindow_;
    std::function<bool()> enabled_;
};

}  // namespace brenvoly
