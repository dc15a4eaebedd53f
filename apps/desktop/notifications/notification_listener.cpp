/*
 * Turns a server frame into at most one desktop notification. A frame passes the shape checks
 * first, then the types shown regardless of the window, then the foreground check, and last the
 * types that name a sender. Whatever gets through ends in one helper, which asks the enabled check
 * and starts the notification detached.
 */
#include "desktop/notifications/notification_listener.h"

#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/desktop_notification_service.h"
#include "shared/util/async.h"

namespace brenvoly {

NotificationListener::NotificationListener(DesktopNotificationService& notifications, ConversationFlagsService& flags,
                                           std::function<bool()> inForeground, std::function<void()> showWindow)
    : notifications_(notifications),
      flags_(flags),
      inForeground_(std::move(inForeground)),
      showWindow_(std::move(showWindow)) {}

void NotificationListener::notify(const QString& title, const QString& body) {
    // Without a check set, notifications are on.
    if (enabled_ && !enabled_()) return;
    startDetached(notifications_.showNotification(title, body, showWindow_), QStringLiteral("showing notification"));
}

void NotificationListener::handleFrame(const Json& frame) {
    if (!frame.is_object()) return;
    const QString type = json::string(frame, "type");
    const auto it = frame.find("payload");
    // Even types that read nothing from the payload, such as support_reply, need an object here.
    if (it == frame.end() || !it->is_object()) return;
    const Json& payload = *it;

    if (type == QLatin1String("system_broadcast")) {
        notify(json::string(payload, "title", QStringLiteral("brenvoly")), json::string(payload, "message"));
        return;
    }
    if (type == QLatin1String("support_reply")) {
        notify(QStringLiteral("brenvoly Support"), QStringLiteral("Neue Antwort auf deine Support-Anfrage"));
        return;
    }
    if (type == QLatin1String("session_terminated")) {
        const QString reason = json::string(payload, "reason");
        QString body;
        // A missing reason counts as a kick; a reason other than the two known words is shown as
        // it came.
        if (reason.isEmpty() || reason == QLatin1String("kicked")) {
            body = QStringLiteral("Deine Sitzung wurde von einem Administrator beendet.");
        } else if (reason == QLatin1String("banned")) {
            body = QStringLiteral("Dein Konto wurde gesperrt.");
        } else {
            body = reason;
        }
        notify(QStringLiteral("Sitzung beendet"), body);
        return;
    }
    // Must stay below the branches above, which notify even while the window is active. An empty
    // callback counts as background.
    if (inForeground_ && inForeground_()) return;
    const QString from = json::string(payload, "from");
    // The part before the first "@": "anna@host/phone" gives "anna", "@host" gives an empty name
    // and the frame is dropped.
    const QString user = from.section(QLatin1Char('@'), 0, 0);
    if (user.isEmpty()) return;
    if (type == QLatin1String("encrypted_message")) {
        // Muting is asked for messages only; a call from a muted conversation still notifies.
        if (flags_.isMuted(user)) return;
        notify(QStringLiteral("Neue Nachricht"), QStringLiteral("Von ") + user);
    } else if (type == QLatin1String("call_invite")) {
        const bool video = json::boolean(payload, "isVideo", false);
        notify(video ? QStringLiteral("Eingehender Videoanruf") : QStringLiteral("Eingehender Anruf"),
               QStringLiteral("Von ") + user);
    }
}

}  // namespace brenvoly
