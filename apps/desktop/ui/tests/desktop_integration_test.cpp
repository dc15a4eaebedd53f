// Desktop notifications and the tray on the private session bus: the real D-Bus notifier and
// the real tray icon talk to the fake notification server and StatusNotifierWatcher there.
#include <QAction>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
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
#include "shared/util/json_util.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::FakeDesktopHost;
using testing::waitUntil;

// One row of the table. A frame goes to the listener with the window active or not and its sender
// muted or not. An empty `expected` means that the frame must stay silent, which the loop proves
// with a marker notification; a filled one is compared with the title and body the fake server
// received, and that notification is then clicked.
struct Frame {
    const char* name;
    Json frame;
    bool foreground;
    bool muted;
    std::optional<std::pair<QString, QString>> expected;  // title, body
};

// The id and the timestamp are constants, so frames built here differ in type and payload alone.
// The row whose payload is not a map builds its JSON by hand and carries neither of the two.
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

    // The window and its service outlive the rows, because the click handler of each row's
    // listener refers to them. A plain QWidget starts hidden, and the rows with a notification
    // hide it again before their click.
    QWidget window;
    window.resize(400, 300);
    WindowManagerServiceImpl windowService(std::make_shared<QtWindowControl>(&window));
    for (const Frame& row : rows) {
        SCOPED_TRACE(row.name);
        // The host is shared by the rows, so its record is emptied first. The size and front()
        // checks below then speak about this row alone.
        host.notifications().clearShown();
        MemoryPreferencesStore prefs;
        ConversationFlagsService flags(prefs);
        if (row.muted) flags.mute(QStringLiteral("anna"), QDateTime::currentDateTimeUtc().addDays(1));
        DesktopNotificationService service(std::make_shared<DbusDesktopNotifier>());
        bool foreground = row.foreground;
        // The listener asks for the window state through a callback when it needs it. The click
        // handler starts the asynchronous show and does not wait for it, so the test has to poll
        // for the window further down.
        NotificationListener listener(service, flags, [&] { return foreground; },
                                      [&] { startDetached(windowService.show(), QStringLiteral("showing window")); });
        listener.handleFrame(row.frame);
        if (!row.expected) {
            // A marker notification after it shows the frame raised none of its own.
            listener.handleFrame(frame("support_reply", Json::object()));
            // An absence cannot be waited for, but a later event can. The support reply notifies
            // even in the foreground, so the marker works for the rows with an active window too.
            // Had a muted message slipped through, "Neue Nachricht" would come first and the count
            // would be 2.
            ASSERT_TRUE(waitUntil([&] { return !host.notifications().shown().isEmpty(); }));
            EXPECT_EQ(host.notifications().shown().front().summary, QStringLiteral("brenvoly Support"));
            EXPECT_EQ(host.notifications().shown().size(), 1);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !host.notifications().shown().isEmpty(); }));
        // Keeps the event loop running a little longer, so that a second notification raised by
        // the same frame would arrive before the count is checked.
        QTest::qWait(50);
        ASSERT_EQ(host.notifications().shown().size(), 1);
        const auto shown = host.notifications().shown().front();
        EXPECT_EQ(shown.summary, row.expected->first);
        EXPECT_EQ(shown.body, row.expected->second);
        EXPECT_EQ(shown.appName, QStringLiteral("Brenvoly Shell"));

        // A click on the notification shows the hidden window.
        window.hide();
        // The click travels from the server back over the bus under the id the server handed out,
        // and from the notifier to the listener's click handler. The hide before it matters: an
        // earlier row left the window visible, and without it the check would pass with no click
        // at all.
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
        // The check holds a reference to `enabled` and is asked again for later frames. That is
        // why the same listener starts to notify once the variable changes, without being set up
        // anew.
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
        // One notification, and it is the support reply: the three frames handled while
        // notifications were off were dropped, not kept back and delivered after the switch.
        EXPECT_EQ(host.notifications().shown().size(), 1);
        EXPECT_EQ(host.notifications().shown().front().summary, QStringLiteral("brenvoly Support"));
    }
}

// Texts from peers and the server reach the desktop as text: escaped for a server that renders
// body markup, as they are for one that does not, and cut to what a notification shows.
TEST(DesktopNotifications, PeerTextsReachTheDesktopEscapedAndCut) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FakeDesktopHost host;
    ASSERT_TRUE(host.ok());
    // The text already holds character references, so escaping has to change their ampersand as
    // well: "&#47;" must arrive as "&amp;#47;". Otherwise a server that renders markup would show
    // a slash where the sender wrote the five characters.
    const QString img = QStringLiteral("<img src=\"file:&#47;&#47;&#47;dev&#47;zero\">");
    const QString link = QStringLiteral("<a href=\"https://example.com\">klick</a> & <b>fett</b>");
    const QString huge = QString(1024 * 1024, QLatin1Char('x'));
    const qsizetype titleMax = DbusDesktopNotifier::kMaxTitleLength;
    const qsizetype bodyMax = DbusDesktopNotifier::kMaxBodyLength;
    // The ampersand has to be replaced first. "<b>" then becomes "&lt;b&gt;"; in the other order
    // the "&" of the fresh "&lt;" would be escaped again, to "&amp;lt;". The parameter is a copy
    // because replace() edits the string in place.
    auto escaped = [](QString t) {
        return t.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    };
    // Holds the texts as a reader should see them, after the cut but before escaping. The loop
    // escapes them itself for the markup pass, so one row serves both passes.
    struct Row {
        const char* name;
        Json frame;
        QString title;  // as sent
        QString body;
    };
    // The ellipsis counts towards the limit: the expected title of the 1 MiB broadcast is titleMax
    // - 1 letters plus one "…", which is exactly titleMax characters, and the body follows the
    // same rule. In the last row "&amp;" is part of the sender's name and has to survive as those
    // five characters.
    const std::vector<Row> rows = {
        {"broadcast with markup", frame("system_broadcast", Json{{"title", json::toStd(link)}, {"message", json::toStd(img)}}),
         link, img},
        {"broadcast of 1 MiB", frame("system_broadcast", Json{{"title", json::toStd(huge)}, {"message", json::toStd(huge)}}),
         QString(titleMax - 1, QLatin1Char('x')) + QChar(0x2026), QString(bodyMax - 1, QLatin1Char('x')) + QChar(0x2026)},
        {"session ended for a reason with markup", frame("session_terminated", Json{{"reason", json::toStd(img)}}),
         QStringLiteral("Sitzung beendet"), img},
        {"message from a user named with markup",
         frame("encrypted_message", Json{{"from", "<b>x</b>&amp;<i>@brenvoly.de"}}), QStringLiteral("Neue Nachricht"),
         QStringLiteral("Von <b>x</b>&amp;<i>")},
    };
    // One pass per kind of server. The capabilities are set before this pass creates and
    // initialises its own notifier, so nothing learned from the server in the first pass carries
    // over to the second.
    for (const bool markup : {true, false}) {
        host.notifications().setCapabilities(markup ? QStringList{"body", "body-markup", "actions"}
                                                    : QStringList{"body", "actions"});
        MemoryPreferencesStore prefs;
        ConversationFlagsService flags(prefs);
        auto notifier = std::make_shared<DbusDesktopNotifier>();
        DesktopNotificationService service(notifier);
        NotificationListener listener(service, flags, [] { return false; }, [] {});
        // Set up, the notifier knows whether the server renders markup.
        QCoro::waitFor(service.initialize());
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (markup ? " (body-markup)" : " (plain)"));
            host.notifications().clearShown();
            listener.handleFrame(row.frame);
            ASSERT_TRUE(waitUntil([&] { return !host.notifications().shown().isEmpty(); }));
            const auto shown = host.notifications().shown().front();
            EXPECT_EQ(shown.summary, markup ? escaped(row.title) : row.title);
            EXPECT_EQ(shown.body, markup ? escaped(row.body) : row.body);
            // A check that does not depend on the helper above: with markup on, no raw "<" may be
            // left in either text. In the plain pass the condition is false from the start,
            // because there the brackets have to arrive unchanged.
            EXPECT_FALSE(markup && (shown.body.contains('<') || shown.summary.contains('<')));
        }
    }
}

// A click callback lives as long as its notification: it goes when the server reports the
// notification closed, and a server that never does so keeps only the newest ones.
TEST(DesktopNotifications, ClickCallbacksGoWithTheirNotifications) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FakeDesktopHost host;
    ASSERT_TRUE(host.ok());
    auto notifier = std::make_shared<DbusDesktopNotifier>();
    DesktopNotificationService service(notifier);
    QStringList clicked;
    for (const char* name : {"a", "b", "c"}) {
        // The callback copies the pointer `name` instead of referring to the loop variable, which
        // is gone by the time a click arrives. The pointer leads to a string literal, and that
        // lives as long as the program.
        QCoro::waitFor(service.showNotification(QString::fromUtf8(name), QString(), [&clicked, name] {
            clicked << QString::fromUtf8(name);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return host.notifications().shown().size() == 3; }));
    EXPECT_EQ(service.pendingClickCallbacks(), 3);
    const auto shown = host.notifications().shown();
    // The server closes the first notification, "a". The report comes back over the bus, so the
    // drop from 3 callbacks to 2 is awaited. Only after that is it certain that the click on "a"
    // below finds its callback removed.
    host.notifications().close(shown.at(0).id);
    ASSERT_TRUE(waitUntil([&] { return service.pendingClickCallbacks() == 2; }));
    host.notifications().click(shown.at(0).id);  // closed: nothing runs
    host.notifications().click(shown.at(1).id);
    // The click on the closed "a" was sent before the one on "b". Waiting for a first entry and
    // then 50 ms more gives a wrong "a" the time to show up, and the comparison with exactly one
    // "b" would catch it.
    ASSERT_TRUE(waitUntil([&] { return !clicked.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(clicked, QStringList{"b"});

    // No close ever reported: the oldest are forgotten.
    host.notifications().clearShown();
    // Fifty more than the service keeps, and none of them is closed, so the limit itself has to
    // bring the number down.
    const int many = DesktopNotificationService::kMaxClickCallbacks + 50;
    for (int i = 0; i < many; ++i) QCoro::waitFor(service.showNotification(QStringLiteral("n"), QString(), [] {}));
    ASSERT_TRUE(waitUntil([&] { return host.notifications().shown().size() == many; }));
    EXPECT_TRUE(waitUntil([&] { return service.pendingClickCallbacks() <= DesktopNotificationService::kMaxClickCallbacks; }));
    // The lower bound guards the other direction: going over the limit must drop the surplus and
    // not the whole store, or recent notifications would lose their click.
    EXPECT_GE(service.pendingClickCallbacks(), DesktopNotificationService::kMaxClickCallbacks - 2);
}

// Records what the tray service asks of the icon.
class RecordingTrayIcon : public TrayIcon {
public:
    // The bodies of these coroutines await nothing, and a QCoro task starts running when it is
    // called. The fields are therefore filled by the time the call returns, and the test can read
    // them right after initialize().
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
        // Replaces the whole menu. The test looks up entries in this latest list, so the ids it
        // passes back to the service belong to the menu now in force.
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
    // A plain pointer that the icon does not own. The test checks that it is the tray service and
    // then calls it in place of a real icon to imitate clicks.
    TrayListener* listener = nullptr;
};

TEST(TrayService, MenuEntriesAndTheirActions) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto icon = std::make_shared<RecordingTrayIcon>();
    // The icon is shared so that the test can still read what was recorded, while the window
    // service belongs to the tray service alone.
    TrayService tray(icon, std::make_unique<WindowManagerServiceImpl>(std::make_shared<QtWindowControl>(&window)));
    QCoro::waitFor(tray.initialize());
    ASSERT_TRUE(tray.initialized());
    EXPECT_EQ(icon->toolTip, QStringLiteral("Brenvoly Shell"));
    EXPECT_EQ(icon->iconSets, 2);
    // A PNG file starts with the byte 0x89 followed by the letters "PNG", so this shows that the
    // icon is handed over as an encoded image and not as raw pixels.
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
    // Finds the entry by its key but reports its id, which is what the listener takes. The short
    // wait lets work that the click started asynchronously run before the caller looks at the
    // window.
    auto click = [&](const QString& key) {
        for (const TrayMenuItem& item : icon->menu) {
            if (item.key == key) icon->listener->onTrayMenuItemClicked(item.id);
        }
        QTest::qWait(20);
    };
    // "Quit" hides; a left click shows again.
    click(QStringLiteral("quit"));
    // "Quit" must leave the window in existence, merely hidden: the left click that follows brings
    // the same window back.
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    icon->listener->onTrayIconMouseDown();
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    // "Always on Top" twice restores the state.
    const bool before = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    click(QStringLiteral("always_on_top"));
    // Compares with the state found at the start instead of a fixed value, so the check holds
    // whichever way the window begins: the first click must differ from it, the second must equal
    // it. Qt hides a window whose flags are changed, hence the check afterwards that it is
    // visible.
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
    // Asked after the fake host is up, because Qt finds a StatusNotifierItem tray through the
    // watcher on the session bus.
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
    // The item registers over D-Bus, so it reaches the watcher some time after initialize() has
    // returned. Activating it before that would find no item.
    ASSERT_TRUE(waitUntil([&] { return !host->watcher().registeredItems().isEmpty(); }));
    ASSERT_NE(icon->menu(), nullptr);
    QStringList labels;
    // Separators become empty strings, which gives the real QMenu the same list form that the
    // recorded menu has in the test above.
    for (QAction* a : icon->menu()->actions()) labels << (a->isSeparator() ? QString() : a->text());
    EXPECT_EQ(labels, (QStringList{"Open Brenvoly Shell", "", "Online", "Away", "Busy", "Offline", "", "Always on Top", "",
                                   "Quit"}));
    // A left click on the item shows the hidden window; "Quit" hides it again.
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(host->activateItem());
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    // The last action is "Quit", as the list of labels has just confirmed.
    icon->menu()->actions().last()->trigger();
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
}

// A right click on the item opens the menu the panel shows for it, not a second one of ours; a
// pop-up asked for while the menu is open does not open it again.
TEST(TrayService, ARightClickOpensTheMenuOnce) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        GTEST_SKIP() << "the offscreen platform offers no StatusNotifierItem tray (xcb under Xvfb does)";
    }
    auto host = std::make_unique<FakeDesktopHost>();
    ASSERT_TRUE(host->ok());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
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
    // Both spies are attached before the right click, so that nothing it triggers is missed: one
    // counts how often our own menu opens, the other records what the icon was told.
    QSignalSpy opened(icon->menu(), &QMenu::aboutToShow);
    QSignalSpy activations(icon->icon(), &QSystemTrayIcon::activated);
    ASSERT_TRUE(host->contextMenuItem());
    ASSERT_TRUE(waitUntil([&] { return !activations.isEmpty(); }));
    // The activation has arrived by now. The extra time would let a menu of our own open in answer
    // to it, so a count of zero afterwards means something.
    QTest::qWait(100);
    EXPECT_EQ(activations.front().at(0).value<QSystemTrayIcon::ActivationReason>(), QSystemTrayIcon::Context);
    EXPECT_EQ(opened.count(), 0);  // the panel shows the exported menu

    // Asked for directly (the panel offers no menu of its own): one pop-up, however often asked.
    icon->popUpContextMenu();
    icon->popUpContextMenu();
    // The second request comes while the menu from the first is still on screen and must leave it
    // alone. The call returns with the menu open, which is why the test can go on and count.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(icon->menu()->isVisible());
    // Closes the pop-up, so that it does not stay open while the icon and the window are taken
    // down.
    icon->menu()->hide();
}

}  // namespace
}  // namespace brenvoly
