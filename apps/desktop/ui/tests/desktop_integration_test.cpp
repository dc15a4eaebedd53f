// Desktop notifications and the tray on the private session bus: the real D-Bus notifier and
// the real tray icon talk to the fake notification server and StatusNotifierWatcher there.
#include <QAction>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "desktop/notifications/notification_listener.h"
#include "desktop/platform/dbus_desktop_notifier.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/qt_tray_icon.h"
#include "desktop/platform/qt_window_control.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/desktop_notification_service.h"
#include "desktop/services/tray_service.h"
#include "desktop/services/window_manager_service.h"
#include "support/fake_desktop_host.h"
#include "shared/util/async.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::FakeDesktopHost;
using testing::waitUntil;

struct Frame {
    const char* name;
    Json frame;
    bool foreground;
    bool muted;
    std::optional<std::pair<QString, QString>> expected;  // title, body
};

Json frame(const char* type, Json payload) {
    return Json{{"type", type}, {"payload", payload}, {"id", "x"}, {"timestamp", "2026-01-01T00:00:00.000Z"}};
}

TEST(DesktopNotifications, FramesRaiseThePartsTextsAndAClickShowsTheWindow) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FakeDesktopHost host;
    ASSERT_TRUE(host.ok());
    const QString anna = QStringLiteral("Von anna");
    const std::vector<Frame> rows = {
        {"message in the background", frame("encrypted_message", Json{{"from", "anna@brenvoly.de/phone"}}), false, false,
         std::pair{QStringLiteral("Neue Nachricht"), anna}},
        {"message while the window is active", frame("encrypted_message", Json{{"from", "anna@brenvoly.de"}}), true,
         false, std::nullopt},
        {"message of a muted conversation", frame("encrypted_message", Json{{"from", "anna@brenvoly.de"}}), false, true,
         std::nullopt},
        {"call from a muted user", frame("call_invite", Json{{"from", "anna"}, {"isVideo", false}}), false, true,
         std::pair{QStringLiteral("Eingehender Anruf"), anna}},
        {"video call", frame("call_invite", Json{{"from", "anna"}, {"isVideo", true}}), false, false,
         std::pair{QStringLiteral("Eingehender Videoanruf"), anna}},
        {"isVideo as text", frame("call_invite", Json{{"from", "anna"}, {"isVideo", "true"}}), false, false,
         std::pair{QStringLiteral("Eingehender Anruf"), anna}},
        {"no sender", frame("encrypted_message", Json::object()), false, false, std::nullopt},
        {"sender starting with @", frame("encrypted_message", Json{{"from", "@brenvoly.de"}}), false, false, std::nullopt},
        {"broadcast with an empty payload, in the foreground", frame("system_broadcast", Json::object()), true, false,
         std::pair{QStringLiteral("brenvoly"), QString()}},
        {"support reply", frame("support_reply", Json::object()), true, false,
         std::pair{QStringLiteral("brenvoly Support"), QStringLiteral("Neue Antwort auf deine Support-Anfrage")}},
        {"session ended by an administrator", frame("session_terminated", Json{{"reason", "kicked"}}), true, false,
         std::pair{QStringLiteral("Sitzung beendet"), QStringLiteral("Deine Sitzung wurde von einem Administrator beendet.")}},
        {"account banned", frame("session_terminated", Json{{"reason", "banned"}}), true, false,
         std::pair{QStringLiteral("Sitzung beendet"), QStringLiteral("Dein Konto wurde gesperrt.")}},
        {"other reason", frame("session_terminated", Json{{"reason", "timeout"}}), true, false,
         std::pair{QStringLiteral("Sitzung beendet"), QStringLiteral("timeout")}},
        {"payload not a map", Json{{"type", "system_broadcast"}, {"payload", "x"}}, true, false, std::nullopt},
        {"other frame type", frame("typing", Json{{"from", "anna"}}), false, false, std::nullopt},
    };

    QWidget window;
    window.resize(400, 300);
    WindowManagerServiceImpl windowService(std::make_shared<QtWindowControl>(&window));
    for (const Frame& row : rows) {
        SCOPED_TRACE(row.name);
        host.notifications().clearShown();
        MemoryPreferencesStore prefs;
        ConversationFlagsService flags(prefs);
        if (row.muted) flags.mute(QStringLiteral("anna"), QDateTime::currentDateTimeUtc().addDays(1));
        DesktopNotificationService service(std::make_shared<DbusDesktopNotifier>());
        bool foreground = row.foreground;
        NotificationListener listener(service, flags, [&] { return foreground; },
                                      [&] { startDetached(windowService.show(), QStringLiteral("showing window")); });
        listener.handleFrame(row.frame);
        if (!row.expected) {
            // A marker notification after it shows the frame raised none of its own.
            listener.handleFrame(frame("support_reply", Json::object()));
            ASSERT_TRUE(waitUntil([&] { return !host.notifications().shown().isEmpty(); }));
            EXPECT_EQ(host.notifications().shown().front().summary, QStringLiteral("brenvoly Support"));
            EXPECT_EQ(host.notifications().shown().size(), 1);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !host.notifications().shown().isEmpty(); }));
        QTest::qWait(50);
        ASSERT_EQ(host.notifications().shown().size(), 1);
        const auto shown = host.notifications().shown().front();
        EXPECT_EQ(shown.summary, row.expected->first);
        EXPECT_EQ(shown.body, row.expected->second);
        EXPECT_EQ(shown.appName, QStringLiteral("Brenvoly Shell"));

        // A click on the notification shows the hidden window.
        window.hide();
        host.notifications().click(shown.id);
        EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    }

    // The user switched notifications off: none is shown, whatever the frame. (On the same host:
    // the fake owns the notification bus name, so one test holds it at a time.)
    {
        SCOPED_TRACE("switched off");
        host.notifications().clearShown();
        MemoryPreferencesStore prefs;
        ConversationFlagsService flags(prefs);
        DesktopNotificationService service(std::make_shared<DbusDesktopNotifier>());
        NotificationListener listener(service, flags, [] { return false; }, [] {});
        bool enabled = false;
        listener.setEnabledCheck([&] { return enabled; });
        for (const Json& f : {frame("encrypted_message", Json{{"from", "anna"}}), frame("call_invite", Json{{"from", "anna"}}),
                              frame("system_broadcast", Json{{"title", "t"}, {"message", "m"}})}) {
            listener.handleFrame(f);
        }
        // Switched on again, the next frame shows; it is the only one.
        enabled = true;
        listener.handleFrame(frame("support_reply", Json::object()));
        ASSERT_TRUE(waitUntil([&] { return !host.notifications().shown().isEmpty(); }));
        QTest::qWait(50);
        EXPECT_EQ(host.notifications().shown().size(), 1);
        EXPECT_EQ(host.notifications().shown().front().summary, QStringLiteral("brenvoly Support"));
    }
}

// Records what the tray service asks of the icon.
class RecordingTrayIcon : public TrayIcon {
public:
    QCoro::Task<void> setUp(QString t) override {
        toolTip = t;
        co_return;
    }
    QCoro::Task<void> setIcon(QByteArray png) override {
        iconBytes = png;
        ++iconSets;
        co_return;
    }
    QCoro::Task<void> setToolTip(QString t) override {
        toolTip = t;
        co_return;
    }
    QCoro::Task<void> setContextMenu(QList<TrayMenuItem> items) override {
        menu = items;
        co_return;
    }
    void popUpContextMenu() override { ++popUps; }
    void setListener(TrayListener* l) override { listener = l; }
    QByteArray iconBytes;
    int iconSets = 0;
    QString toolTip;
    QList<TrayMenuItem> menu;
    int popUps = 0;
    TrayListener* listener = nullptr;
};

TEST(TrayService, MenuEntriesAndTheirActions) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto icon = std::make_shared<RecordingTrayIcon>();
    TrayService tray(icon, std::make_unique<WindowManagerServiceImpl>(std::make_shared<QtWindowControl>(&window)));
    QCoro::waitFor(tray.initialize());
    ASSERT_TRUE(tray.initialized());
    EXPECT_EQ(icon->toolTip, QStringLiteral("Brenvoly Shell"));
    EXPECT_EQ(icon->iconSets, 2);
    EXPECT_TRUE(icon->iconBytes.startsWith("\x89PNG"));
    ASSERT_EQ(icon->listener, &tray);
    QStringList keys;
    QStringList labels;
    for (const TrayMenuItem& item : icon->menu) {
        keys << item.key;
        labels << item.label;
    }
    EXPECT_EQ(keys, (QStringList{"show", "", "status_online", "status_away", "status_busy", "status_offline", "",
                                 "always_on_top", "", "quit"}));
    EXPECT_EQ(labels, (QStringList{"Open Brenvoly Shell", "", "Online", "Away", "Busy", "Offline", "", "Always on Top", "",
                                   "Quit"}));
    auto click = [&](const QString& key) {
        for (const TrayMenuItem& item : icon->menu) {
            if (item.key == key) icon->listener->onTrayMenuItemClicked(item.id);
        }
        QTest::qWait(20);
    };
    // "Quit" hides; a left click shows again.
    click(QStringLiteral("quit"));
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    icon->listener->onTrayIconMouseDown();
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    // "Always on Top" twice restores the state.
    const bool before = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    click(QStringLiteral("always_on_top"));
    EXPECT_TRUE(waitUntil([&] { return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) != before; }));
    click(QStringLiteral("always_on_top"));
    EXPECT_TRUE(waitUntil([&] { return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == before; }));
    EXPECT_TRUE(window.isVisible());
    // The status items change nothing; the right button opens the menu.
    for (const char* key : {"status_online", "status_away", "status_busy", "status_offline"}) click(QString::fromUtf8(key));
    EXPECT_TRUE(window.isVisible());
    icon->listener->onTrayIconRightMouseDown();
    EXPECT_EQ(icon->popUps, 1);
}

TEST(TrayService, RegistersAtTheWatcherAndActsOnItsClicks) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // The offscreen platform never offers a tray: skip before taking the host's bus names, which
    // the notification test beside this one needs when both run at once.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        GTEST_SKIP() << "the offscreen platform offers no StatusNotifierItem tray (xcb under Xvfb does)";
    }
    auto host = std::make_unique<FakeDesktopHost>();
    ASSERT_TRUE(host->ok());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // The offscreen platform offers no StatusNotifierItem tray; xcb under Xvfb does
        // (QT_QPA_PLATFORM=xcb xvfb-run dbus-run-session desktop_ui_tests).
        GTEST_SKIP() << "this platform plugin offers no StatusNotifierItem tray (xcb under Xvfb does)";
    }
    QWidget window;
    window.resize(400, 300);
    auto icon = std::make_shared<QtTrayIcon>();
    TrayService tray(icon, std::make_unique<WindowManagerServiceImpl>(std::make_shared<QtWindowControl>(&window)));
    QCoro::waitFor(tray.initialize());
    ASSERT_TRUE(tray.initialized());
    ASSERT_TRUE(waitUntil([&] { return !host->watcher().registeredItems().isEmpty(); }));
    ASSERT_NE(icon->menu(), nullptr);
    QStringList labels;
    for (QAction* a : icon->menu()->actions()) labels << (a->isSeparator() ? QString() : a->text());
    EXPECT_EQ(labels, (QStringList{"Open Brenvoly Shell", "", "Online", "Away", "Busy", "Offline", "", "Always on Top", "",
                                   "Quit"}));
    // A left click on the item shows the hidden window; "Quit" hides it again.
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(host->activateItem());
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    icon->menu()->actions().last()->trigger();
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
}

}  // namespace
}  // namespace brenvoly
