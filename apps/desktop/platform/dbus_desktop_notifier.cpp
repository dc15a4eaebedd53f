#include "desktop/platform/dbus_desktop_notifier.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <stdexcept>

#include "shared/util/bounded_text.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Notifications the App still knows by identifier; older ones are forgotten when a server never
// reports them closed.
constexpr qsizetype kMaxKnown = 100;
}  // namespace

QString DbusDesktopNotifier::notificationText(const QString& text, qsizetype maxLength, bool markup) {
    // At most `maxLength` units with the "…".
    QString out = text.size() > maxLength ? boundedText(text, std::max<qsizetype>(maxLength - 1, 0)) : text;
    if (!markup) return out;
    // Notification markup is a small XML subset: escaping these three makes any text literal.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

DbusDesktopNotifier::DbusDesktopNotifier() = default;
DbusDesktopNotifier::~DbusDesktopNotifier() = default;

QCoro::Task<void> DbusDesktopNotifier::setUp(QString applicationName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw std::runtime_error("no session bus");
    }
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(kService).value()) {
        throw std::runtime_error("no notification service on the session bus");
    }
    if (!subscribed_) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
        subscribed_ = true;
    }
    applicationName_ = applicationName;
    // Servers that announce "body-markup" render tags in the texts; when the answer does not
    // come, the texts are escaped as for such a server.
    QPointer<DbusDesktopNotifier> self(this);
    auto* capabilities = new QDBusPendingCallWatcher(
        bus.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"))), this);
    const auto answered =
        co_await waitForSignal(capabilities, &QDBusPendingCallWatcher::finished, std::chrono::milliseconds(2000));
    if (!self) co_return;
    markup_ = true;
    if (answered) {
        QDBusPendingReply<QStringList> reply = *capabilities;
        if (!reply.isError()) markup_ = reply.value().contains(QStringLiteral("body-markup"));
    }
    capabilities->deleteLater();
    ready_ = true;
    co_return;
}

void DbusDesktopNotifier::show(const QString& title, const QString& body) {
    show(QString(), title, body);
}

void DbusDesktopNotifier::show(const QString& identifier, const QString& title, const QString& body) {
    if (!ready_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The "default" action is the click on the notification itself, not a button.
    const QStringList actions = identifier.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), QString()};
    // Title and body come from peers and the server: cut to a length a notification can show and
    // escaped for the server's markup.
    call << applicationName_ << 0u << QString() << notificationText(title, kMaxTitleLength, markup_)
         << notificationText(body, kMaxBodyLength, markup_) << actions << QVariantMap() << -1;
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    if (identifier.isEmpty()) return;
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) {
            remember(reply.value(), identifier);
        } else if (closedHandler_) {
            closedHandler_(identifier);  // never shown: nothing will report it
        }
        w->deleteLater();
    });
}

void DbusDesktopNotifier::onActionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    const auto it = identifiers_.constFind(id);
    if (it == identifiers_.constEnd()) return;
    if (clickHandler_) clickHandler_(it.value());
}

void DbusDesktopNotifier::remember(uint id, const QString& identifier) {
    if (closedUnknown_.removeOne(id)) {
        // Closed already (the server may close at once, e.g. while the user does not want to be
        // disturbed): nothing will report it again.
        if (closedHandler_) closedHandler_(identifier);
        return;
    }
    if (!identifiers_.contains(id)) order_.append(id);
    identifiers_.insert(id, identifier);
    while (order_.size() > kMaxKnown) {
        const QString old = identifiers_.take(order_.takeFirst());
        if (closedHandler_ && !old.isEmpty()) closedHandler_(old);
    }
}

void DbusDesktopNotifier::onClosed(uint id, uint) {
    const auto it = identifiers_.find(id);
    if (it == identifiers_.end()) {
        closedUnknown_.append(id);
        while (closedUnknown_.size() > kMaxKnown) closedUnknown_.removeFirst();
        return;
    }
    const QString identifier = it.value();
    identifiers_.erase(it);
    order_.removeOne(id);
    if (closedHandler_) closedHandler_(identifier);
}

}  // namespace brenvoly
