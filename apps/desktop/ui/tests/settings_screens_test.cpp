// The settings, parental-controls, undo-send and ghost-mode screens in a whole App against the
// loopback test server: real widgets, a real preferences file, the REST API and the frames that
// reach the server.
#include <QAccessible>
#include <QComboBox>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/common/progress_ring.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/parental_control_service.h"
#include "desktop/services/preferences_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/verification_service.h"
#include "desktop/ui/ghost_mode_screen.h"
#include "desktop/ui/inquiry_list.h"
#include "desktop/ui/main_shell.h"
#include "desktop/ui/parental_controls_screen.h"
#include "desktop/ui/settings_kit.h"
#include "desktop/ui/settings_screen.h"
#include "desktop/ui/undo_send_settings_screen.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/json_util.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"
#include "shared/util/bounded_text.h"
#include "list_settling.h"
#include "support/hostile_texts.h"

namespace brenvoly::testing {
namespace {

using std::chrono::steady_clock;

// The dialog on top of the window of `anchor` whose title is `title` (null when none is open).
ui::GlassDialog* dialogTitled(QWidget* anchor, const QString& title) {
    // A null anchor finds nothing, which reads two ways for the callers: waitDialog keeps polling
    // until it gives up, while waitDialogGone succeeds at once.
    if (!anchor) return nullptr;
    for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(anchor->window())) {
        // A finished overlay can still be among the listed ones. Skipping it lets waitDialogGone
        // report a dialog as gone as soon as it has been answered, and keeps a second opening from
        // finding the first dialog again.
        if (o->isFinished()) continue;
        // The overlay's content is either the dialog itself or a widget that holds it. findChild
        // searches descendants and not the widget it is called on, so the cast has to be tried
        // first.
        auto* d = qobject_cast<ui::GlassDialog*>(o->content());
        if (!d) d = o->content()->findChild<ui::GlassDialog*>();
        if (d && d->title() == title) return d;
    }
    return nullptr;
}

// Polls dialogTitled while the event loop runs and keeps the last result in `found`. The outcome
// of waitUntil is dropped on purpose: on a timeout `found` is still null, so callers check the
// pointer before they use it.
ui::GlassDialog* waitDialog(QWidget* anchor, const QString& title) {
    ui::GlassDialog* found = nullptr;
    waitUntil([&] { return (found = dialogTitled(anchor, title)) != nullptr; });
    return found;
}

// This also holds when the dialog was not opened at all. A test that wants to prove a closing
// therefore has to have seen the dialog through waitDialog first.
bool waitDialogGone(QWidget* anchor, const QString& title) {
    return waitUntil([&] { return dialogTitled(anchor, title) == nullptr; });
}

// Searches all descendants for an exact match of the text and returns the first, hidden or not.
// The search is limited to `in`, so passing the dialog instead of the screen keeps equal labels
// elsewhere on the page out of it. Null when no text matches.
QPushButton* button(QWidget* in, const QString& text) {
    for (QPushButton* b : in->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// No snackbar and a snackbar with an empty text both give an empty string. The tests compare with
// a full sentence, so either case counts as "not shown yet".
QString snackbarText(QWidget* anchor) {
    ui::Snackbar* bar = ui::Snackbar::current(anchor);
    return bar ? bar->text() : QString();
}

// The class and accessible name of the focused widget, for a failure message.
std::string focusedText() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "(nothing)";
    return std::string(w->metaObject()->className()) + " \"" + w->accessibleName().toStdString() + "\"";
}

// Shows the App's window and waits until it is the active one, so that the focus and the keys
// act as on a desktop.
[[nodiscard]] bool activate(AppRoot& root) {
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus tests call this before their first key press. It returns false when the window system
    // does not activate the window in time, and the caller has to assert on that.
    root.window().resize(900, 700);
    root.window().show();
    root.window().activateWindow();
    return QTest::qWaitForWindowActive(&root.window());
}

// Gives `w` the focus as Tab would and presses `key` there.
void pressOn(QWidget* w, Qt::Key key) {
    // The assertions end this helper alone; the calling test goes on with a recorded failure. The
    // null check comes first because the next line dereferences `w`.
    ASSERT_NE(w, nullptr);
    w->setFocus(Qt::TabFocusReason);
    // keyClick delivers the key to the widget it is given, focused or not. Without this check a
    // control that refuses the focus would still react to the key, and the test would pass for
    // something a keyboard user cannot do.
    ASSERT_EQ(QApplication::focusWidget(), w);
    QTest::keyClick(w, key);
}

// Lists the statuses in the order in which the server holds the frames, so tests can compare whole
// sequences. A frame without a payload is read as an empty object instead of ending the test with
// an exception.
QStringList presenceStatuses(const TestServer& server, const QString& user) {
    QStringList out;
    for (const Json& f : server.receivedFrames(user, QStringLiteral("presence"))) {
        out.append(json::string(f.value("payload", Json::object()), "status"));
    }
    return out;
}

// Every test gets its own server, settings directory and single account, so nothing stored by one
// reaches the next. The App is created in the test body, not here, because some tests set its
// clock or its minute length and start it again.
class SettingsScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    }

    // The steps depend on each other: the login screen can be used once the App is ready, and
    // tests may count frames or read services only after the login's own set-up is done. A failed
    // step returns from this method but not from the test, so a caller that must stop asks
    // HasFatalFailure.
    void login(AppRoot& root, const QString& user = QStringLiteral("alice"), const QString& pw = QStringLiteral("pw-alice-1")) {
        ASSERT_TRUE(root.waitReady());
        ASSERT_TRUE(root.loginThroughScreen(user, pw));
        ASSERT_TRUE(root.waitLoginSetUp(user));
    }

    // Goes to `path` and polls for a screen of the wanted type, giving null on a timeout. The type
    // alone is looked for, so a screen of that type that is still standing satisfies the wait.
    // Tests that need a newly built screen therefore go to another location first.
    template <class Screen>
    Screen* open(AppRoot& root, const QString& path) {
        root.router().go(path);
        Screen* s = nullptr;
        waitUntil([&] { return (s = root.screen<Screen>()) != nullptr; });
        return s;
    }

    // Logs in, shows the App in its narrowest window and opens the settings with the row `row` built.
    SettingsScreen* openSettingsNarrow(AppRoot& root, const QString& row) {
        login(root);
        // The assertions inside login leave only login. Without this question the method would go
        // on and resize, show and navigate an App that is not logged in.
        if (HasFatalFailure()) return nullptr;
        // The size is set before the settings are opened, so the page and its dialogs are laid out
        // for the narrow window from the start.
        root.window().resize(800, 600);
        root.window().show();
        if (!QTest::qWaitForWindowExposed(&root.window())) return nullptr;
        SettingsScreen* settings = open<SettingsScreen>(root, QStringLiteral("/settings"));
        // The screen can exist before the wanted row does. Waiting here lets the callers activate
        // that row directly without a null check of their own.
        if (!settings || !waitUntil([&] { return settings->row(row) != nullptr; })) return nullptr;
        return settings;
    }

    // The directory and the server are members, while each AppRoot is a local of a test body. The
    // App is therefore destroyed first and does not outlive the server it talks to or the
    // directory its files are in.
    QTemporaryDir dir;
    AppServerEnv env;
};

// ---- Settings: preferences ---------------------------------------------------------------------

struct SwitchCase {
    const char* title;
    // A pointer to the member lets one loop read the same setting from the running service and
    // from the one started later, without a getter for each title.
    bool PreferencesModel::*field;
    bool initial;
};

// The test has two halves. The first flips each switch and compares the service and the screen
// with the opposite of `initial`; the second starts the App again over the same directory and
// expects the same opposites. Each case ends away from its default, so a value that was not
// written to disk shows up as a failure.
TEST_F(SettingsScreensTest, EachPreferenceSwitchIsStoredAndSurvivesARestart) {
    const SwitchCase cases[] = {
        {"Push-Benachrichtigungen", &PreferencesModel::notificationsEnabled, true},
        {"Ton", &PreferencesModel::soundEnabled, true},
        {"Vorschau zeigen", &PreferencesModel::showPreviews, true},
        {"Lesebestätigungen senden", &PreferencesModel::readReceipts, true},
        {"Tipp-Indikatoren anzeigen", &PreferencesModel::typingIndicators, true},
        {"Enter sendet Nachricht", &PreferencesModel::enterSends, true},
        {"Hoher Kontrast", &PreferencesModel::highContrast, false},
        {"Reduzierte Animationen", &PreferencesModel::reducedMotion, false},
        {"Größere Bedienelemente", &PreferencesModel::largerTouchTargets, false},
        {"Näherungs-Radar aktiv", &PreferencesModel::proximityEnabled, true},
    };
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    const PreferencesService& prefs = a.app().services().get<PreferencesService>();
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title);
        // The row is looked up by its title at each use and not kept in a variable, because a
        // change rebuilds the page and a kept pointer would refer to the old content.
        ASSERT_NE(settings->row(title), nullptr);
        EXPECT_EQ(switchOf(settings->row(title))->isOn(), c.initial);
        switchOf(settings->row(title))->click();
        // This is read right after the click without a wait, so the switch has to write to the
        // service before its handler returns. The screen may follow later, which is why the next
        // check polls.
        EXPECT_EQ(prefs.preferences().*c.field, !c.initial);
        // The screen shows the new value once it has rebuilt.
        EXPECT_TRUE(waitUntil([&] { return settings->row(title) && switchOf(settings->row(title))->isOn() == !c.initial; }));
    }
    // The vapor default and the font size through their dialogs.
    settings->row(QStringLiteral("Vapor-Standard-Timer"))->activate();
    ui::GlassDialog* vapor = waitDialog(settings, QStringLiteral("Vapor-Standard-Timer"));
    ASSERT_NE(vapor, nullptr);
    // The entry's object name carries the stored value: choosing vapor_-1 is later read back as
    // vaporDefaultTimer -1 and shown as "Nach Lesen".
    vapor->findChild<SettingsRow*>(QStringLiteral("vapor_-1"))->activate();
    EXPECT_TRUE(waitDialogGone(settings, QStringLiteral("Vapor-Standard-Timer")));
    settings->row(QStringLiteral("Schriftgröße"))->activate();
    ui::GlassDialog* font = waitDialog(settings, QStringLiteral("Schriftgröße"));
    ASSERT_NE(font, nullptr);
    font->findChild<QPushButton*>(QStringLiteral("font_large"))->click();
    EXPECT_TRUE(waitDialogGone(settings, QStringLiteral("Schriftgröße")));
    EXPECT_TRUE(waitUntil([&] {
        return settings->row(QStringLiteral("Vapor-Standard-Timer"))->subtitle() == QStringLiteral("Nach Lesen") &&
               settings->row(QStringLiteral("Schriftgröße"))->subtitle() == QStringLiteral("Groß");
    }));

    // A new start over the same settings file shows and holds every changed value.
    a.restart();
    // The restarted App has to be logged in again before its settings can be opened.
    login(a);
    SettingsScreen* again = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(again, nullptr);
    // The service is asked for anew, as `prefs` was taken from the services that ran before the
    // restart.
    const PreferencesModel& stored = a.app().services().get<PreferencesService>().preferences();
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(stored.*c.field, !c.initial);
        EXPECT_EQ(switchOf(again->row(QString::fromUtf8(c.title)))->isOn(), !c.initial);
    }
    EXPECT_EQ(stored.vaporDefaultTimer, -1);
    EXPECT_EQ(stored.fontSize, QStringLiteral("large"));
    EXPECT_EQ(again->row(QStringLiteral("Vapor-Standard-Timer"))->subtitle(), QStringLiteral("Nach Lesen"));
}

// A control pressed with the keyboard whose change rebuilds the settings: the focus is on the
// same control of the new content afterwards, not on the rail or the first control of the window.
struct KeyboardRebuildCase {
    const char* what;
    // A function and not a pointer, because the rebuild replaces the widget: it is called once for
    // the control to press and once more for its successor.
    std::function<QWidget*(SettingsScreen*)> control;  // pressed, and expected to hold the focus after
    Qt::Key key;
    // Empty for controls that open no dialog. The loop tests it before the call, since calling an
    // empty std::function throws.
    std::function<void(SettingsScreen*)> answer;  // the dialog the press opened, answered by keys
    std::function<bool(SettingsScreen*)> shown;   // true once the screen shows the change
};

// For each case the test remembers the page content and the control's accessible name, presses the
// key, answers a dialog if there is one, and waits for a different content that shows the change.
// It then looks the control up again and compares it with the focus widget.
TEST_F(SettingsScreensTest, AControlPressedByKeyKeepsTheFocusThroughTheRebuild) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    ASSERT_TRUE(activate(a));
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    const auto switchNamed = [](const char* title) {
        // The inner lambda copies the pointer to the title. That is enough because the titles are
        // string literals, which live as long as the program. The row is not checked here, since
        // the loop calls this before the press and again after the change is shown.
        return [title](SettingsScreen* s) -> QWidget* { return switchOf(s->row(QString::fromUtf8(title))); };
    };
    const auto switchOn = [](const char* title, bool on) {
        return [title, on](SettingsScreen* s) {
            // The row is checked before its switch is read, as this is polled during the rebuild,
            // when the row may be absent.
            return s->row(QString::fromUtf8(title)) && switchOf(s->row(QString::fromUtf8(title)))->isOn() == on;
        };
    };
    const auto rowNamed = [](const char* title) {
        return [title](SettingsScreen* s) -> QWidget* { return s->row(QString::fromUtf8(title)); };
    };
    const auto subtitleIs = [](const char* title, const char* subtitle) {
        return [title, subtitle](SettingsScreen* s) {
            return s->row(QString::fromUtf8(title)) && s->row(QString::fromUtf8(title))->subtitle() == QString::fromUtf8(subtitle);
        };
    };
    // Space on the chosen entry of the dialog `title`.
    const auto choose = [](const char* title, const char* entry) {
        return [title, entry](SettingsScreen* s) {
            ui::GlassDialog* d = waitDialog(s, QString::fromUtf8(title));
            ASSERT_NE(d, nullptr);
            // Looked up as a plain QWidget because the two dialogs use different types for their
            // entries: font_large is a push button and vapor_-1 is a SettingsRow.
            pressOn(d->findChild<QWidget*>(QString::fromLatin1(entry)), Qt::Key_Space);
            // The overlay has to be gone before the loop compares the focus; until then the focus
            // could still belong to the dialog.
            ASSERT_TRUE(waitDialogGone(s, QString::fromUtf8(title)));
        };
    };
    // The cases run on one screen and build on each other: the second switches off what the first
    // switched on. Each expected state differs from the one before it, so `shown` cannot be true
    // before the key has worked.
    const KeyboardRebuildCase cases[] = {
        {"Hoher Kontrast", switchNamed("Hoher Kontrast"), Qt::Key_Space, {}, switchOn("Hoher Kontrast", true)},
        {"Hoher Kontrast off", switchNamed("Hoher Kontrast"), Qt::Key_Space, {}, switchOn("Hoher Kontrast", false)},
        {"Ton", switchNamed("Ton"), Qt::Key_Space, {}, switchOn("Ton", false)},
        {"Reduzierte Animationen", switchNamed("Reduzierte Animationen"), Qt::Key_Space, {}, switchOn("Reduzierte Animationen", true)},
        {"Größere Bedienelemente", switchNamed("Größere Bedienelemente"), Qt::Key_Space, {}, switchOn("Größere Bedienelemente", true)},
        {"Schriftgröße", rowNamed("Schriftgröße"), Qt::Key_Return, choose("Schriftgröße", "font_large"), subtitleIs("Schriftgröße", "Groß")},
        {"Vapor-Standard-Timer", rowNamed("Vapor-Standard-Timer"), Qt::Key_Return, choose("Vapor-Standard-Timer", "vapor_-1"),
         subtitleIs("Vapor-Standard-Timer", "Nach Lesen")},
    };
    for (const KeyboardRebuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* before = c.control(settings);
        ASSERT_NE(before, nullptr);
        const QString name = before->accessibleName();
        // A QPointer turns null when the old content is deleted. The later comparison thus still
        // sees a change even if the new content were allocated at the address of the old one.
        const QPointer<QWidget> oldContent(settings->content());
        pressOn(before, c.key);
        if (c.answer) c.answer(settings);
        // Both conditions are needed. The value alone could show in the old content before the
        // rebuild, and a new content alone could come from another change that does not show the
        // value yet.
        ASSERT_TRUE(waitUntil([&] { return settings->content() != oldContent && c.shown(settings); }));
        QWidget* after = c.control(settings);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), after) << focusedText();
        // The line above compares pointers; this one compares with the name taken before the
        // press, so a lookup that landed on a different control would be noticed. With no focus at
        // all the name is empty and the check fails as well.
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString(), name);
    }
}

// A rail entry chosen with the keyboard: the shell shows the new tab and builds its rail anew; the
// focus stays on the entry just chosen.
TEST_F(SettingsScreensTest, ARailEntryChosenByKeyKeepsTheFocus) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    ASSERT_TRUE(activate(a));
    ASSERT_NE(open<SettingsScreen>(a, QStringLiteral("/settings")), nullptr);
    const auto entry = [&](const QString& label) -> QAbstractButton* {
        // The shell and its buttons are searched at each call, because the rail is built anew on a
        // change of tab. Null is a normal answer while no visible entry has the label.
        MainShell* shell = a.window().findChild<MainShell*>();
        if (!shell) return nullptr;
        for (QAbstractButton* b : shell->railButtons()) {
            if (b->isVisible() && b->accessibleName() == label) return b;
        }
        return nullptr;
    };
    // The walk starts on the settings, index 2, and every step goes to a tab other than the
    // current one: 1, 0, 2, 1. A step to the tab already shown might build no new rail, and the
    // wait below would then have nothing to see.
    const struct {
        const char* label;
        int index;
    } cases[] = {{"Kontakte", 1}, {"Chats", 0}, {"Einstellungen", 2}, {"Kontakte", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString label = QString::fromUtf8(c.label);
        // The pointer follows the button's life and turns null once the old rail is deleted, so it
        // can still be compared after the press.
        const QPointer<QAbstractButton> before(entry(label));
        pressOn(before, Qt::Key_Space);
        // The rail built anew: the entry shown is another widget than the one pressed.
        ASSERT_TRUE(waitUntil([&] {
            // The middle condition matters while the old button is alive and the new rail is not
            // there yet: a missing entry is null, which also differs from `before`, and would end
            // the wait too early.
            return MainShell::indexForLocation(a.router().location()) == c.index && entry(label) && entry(label) != before.data();
        }));
        EXPECT_EQ(QApplication::focusWidget(), entry(label)) << focusedText();
    }
}

// A chip removed with the keyboard in the interests dialog: the focus stays in the editor, on the
// next chip's cross.
TEST_F(SettingsScreensTest, AnInterestRemovedByKeyLeavesTheFocusInTheEditor) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    ASSERT_TRUE(activate(a));
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    pressOn(settings->row(QStringLiteral("Interessen bearbeiten")), Qt::Key_Return);
    ui::GlassDialog* d = waitDialog(settings, QStringLiteral("Interessen"));
    ASSERT_NE(d, nullptr);
    auto* field = d->findChild<QLineEdit*>(QStringLiteral("interestField"));
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    // Return adds the chip and has to leave the focus in the field; the second word is typed
    // without focusing the field again.
    for (const QString& entry : {QStringLiteral("Schach"), QStringLiteral("Kochen")}) {
        QTest::keyClicks(field, entry);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), field) << focusedText();
    }
    const auto cross = [&](const QString& chip) -> QWidget* {
        // Each cross has the same object name, so the accessible name with the chip's text tells
        // them apart. Hidden buttons are passed over, so one that is still a child of the dialog
        // but no longer shown does not count as a chip.
        for (auto* b : d->findChildren<QToolButton*>(QStringLiteral("chipDelete"))) {
            if (b->isVisible() && b->accessibleName() == chip + QStringLiteral(" entfernen")) return b;
        }
        return nullptr;
    };
    ASSERT_NE(cross(QStringLiteral("Kochen")), nullptr);
    pressOn(cross(QStringLiteral("Schach")), Qt::Key_Space);
    // Waits for the removed chip to be gone and for the other to be there, since the row of chips
    // may be built anew and both states have to hold before the focus is judged.
    ASSERT_TRUE(waitUntil([&] { return cross(QStringLiteral("Schach")) == nullptr && cross(QStringLiteral("Kochen")); }));
    EXPECT_EQ(QApplication::focusWidget(), cross(QStringLiteral("Kochen"))) << focusedText();
    // The last one: the field is what is left.
    pressOn(cross(QStringLiteral("Kochen")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return cross(QStringLiteral("Kochen")) == nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), field) << focusedText();
}

TEST_F(SettingsScreensTest, HonouredSwitchesChangeTheWireAndTheView) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    ChatProvider& chat = a.chat();
    const QString bob = normalizeJid(QStringLiteral("bob"));
    // A conversation with bob, as a history answer opens one.
    Json history = Json::object();
    // An empty history is enough to create the conversation. It has to exist before the checks
    // below, which dereference the result of getConversation without asking whether it holds a
    // value.
    history["contactJid"] = json::toStd(bob);
    history["messages"] = Json::array();
    env.server.sendToUser(QStringLiteral("alice"), TestServer::makeFrame(QStringLiteral("history"), history));
    ASSERT_TRUE(waitUntil([&] { return chat.getConversation(bob).has_value(); }));
    // The server plays bob: the frame goes to alice's connection with bob's address in "from". The
    // same helper with false takes the indicator back.
    const auto typingFrom = [&](bool typing) {
        Json payload = Json::object();
        payload["from"] = json::toStd(bob);
        payload["typing"] = typing;
        env.server.sendToUser(QStringLiteral("alice"), TestServer::makeFrame(QStringLiteral("typing"), payload));
    };
    const auto presenceOfBob = [&](bool online) {
        Json payload = Json::object();
        payload["username"] = "bob";
        payload["status"] = online ? "online" : "offline";
        env.server.sendToUser(QStringLiteral("alice"), TestServer::makeFrame(QStringLiteral("presence"), payload));
    };
    // Counts what alice sent since the last clearReceived, so each use has to be preceded by a
    // clear.
    const auto typingSent = [&] {
        return env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("typing")).size();
    };

    struct Case {
        const char* title;
        // Calling this is not a plain question: it sends frames both ways and cleans up after
        // itself, so it can be called again for the next switch position.
        std::function<bool()> happens;  // whether the behaviour shows right now
    };
    const Case cases[] = {
        {"Tipp-Indikatoren anzeigen",
         [&] {
             // A presence frame behind the typing frame tells when both have been handled.
             typingFrom(true);
             presenceOfBob(true);
             // Frames on one connection arrive in order. Once bob counts as online, the typing
             // frame sent before has been handled too, so a missing indicator means "suppressed"
             // and not "not here yet".
             waitUntil([&] { return chat.isUserOnline(bob); });
             const bool shown = chat.getConversation(bob)->isTyping();
             typingFrom(false);
             presenceOfBob(false);
             // Brings bob back to offline and not typing. Without this the next call would find
             // him online from the start, its wait would end at once, and the typing state could
             // be read too early.
             waitUntil([&] { return !chat.isUserOnline(bob) && !chat.getConversation(bob)->isTyping(); });
             // And on the wire: a keystroke sends "typing" only while switched on.
             env.server.clearReceived();
             // The App's own keystroke. With the switch off no frame may follow, and an absence
             // can be judged only after the marker frame sent next has arrived at the server.
             chat.sendTypingIndicator(bob);
             chat.zeigeAnwesenheit(chat.anwesenheitGeteilt());  // a frame behind it as marker
             env.server.waitForFrame(QStringLiteral("alice"), QStringLiteral("presence_scope"));
             const bool sent = typingSent() > 0;
             // Ties the two directions together: the switch has to stop showing bob's typing and
             // sending alice's at the same time. The returned value then stands for both.
             EXPECT_EQ(shown, sent);
             return shown;
         }},
    };
    // The switch is tried on, off and on again. The last round shows that switching back restores
    // the behaviour and that the off state was not simply a broken connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title);
        EXPECT_TRUE(c.happens());
        switchOf(settings->row(title))->click();
        ASSERT_TRUE(waitUntil([&] { return settings->row(title) && !switchOf(settings->row(title))->isOn(); }));
        EXPECT_FALSE(c.happens());
        switchOf(settings->row(title))->click();
        ASSERT_TRUE(waitUntil([&] { return settings->row(title) && switchOf(settings->row(title))->isOn(); }));
        EXPECT_TRUE(c.happens());
    }
}

TEST_F(SettingsScreensTest, PresenceSwitchAsksTheServerAndFollowsItsAnswer) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    const QString title = QStringLiteral("Anwesenheit zeigen (und sehen)");
    ASSERT_TRUE(waitUntil([&] { return switchOf(settings->row(title))->isOn(); }));
    // Drops the frames from the login, so that the presence_scope frame found below is the one
    // caused by the click.
    env.server.clearReceived();
    switchOf(settings->row(title))->click();
    const auto asked = env.server.waitForFrame(QStringLiteral("alice"), QStringLiteral("presence_scope"));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ((*asked)["payload"]["shared"], false);
    // The row is looked up again and checked for null, because the page may be rebuilt between the
    // click and the new switch position.
    EXPECT_TRUE(waitUntil([&] { return settings->row(title) && !switchOf(settings->row(title))->isOn(); }));
}

TEST_F(SettingsScreensTest, VerificationAndRealContactSectionsFollowTheServer) {
    struct Case {
        const char* role;
        // No value means that the server holds no request at all, which is a different case from a
        // request with the status "approved", though both lead to the same row.
        std::optional<const char*> status;
        int inquiries;
        const char* shownRow;
    };
    // The first two cases show that the role wins over the request: a premium account with a
    // pending request is shown as verified. The inquiry status comes twice, first with no question
    // and then with two, so an empty list is covered before anything has been added.
    const Case cases[] = {
        {"premium", "pending", 0, "Status: Geprüft"},
        {"admin", std::nullopt, 0, "Status: Geprüft"},
        {"user", "pending", 0, "Anfrage ausstehend"},
        {"user", "rejected", 0, "Anfrage abgelehnt"},
        {"user", "inquiry", 0, "Rückfrage vom Admin"},
        {"user", "inquiry", 2, "Rückfrage vom Admin"},
        {"user", "approved", 0, "Verifizierung beantragen"},
        {"user", std::nullopt, 0, "Verifizierung beantragen"},
    };
    // The newest meeting is added first and the older ones follow, dated 1 to 3 January 2024. A
    // screen that took the latest added entry instead of the latest date would name peer2 and not
    // bob.
    env.rest.addRealContact(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("2025-03-05T10:00:00.000Z"));
    for (int i = 0; i < 3; ++i) {
        env.rest.addRealContact(QStringLiteral("alice"), QStringLiteral("peer%1").arg(i), QStringLiteral("2024-01-0%1T10:00:00.000Z").arg(i + 1));
    }
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownRow);
        env.rest.setRole(QStringLiteral("alice"), QString::fromLatin1(c.role));
        if (c.status) {
            env.rest.setVerificationRequest(QStringLiteral("alice"), Json{{"id", "r1"}, {"status", *c.status}, {"reason", "x"}});
        } else {
            // A JSON null takes away the request left by the case before, as the server is shared
            // by the whole loop.
            env.rest.setVerificationRequest(QStringLiteral("alice"), Json(nullptr));
        }
        for (int k = 0; k < c.inquiries; ++k) {
            env.rest.addInquiry(QStringLiteral("alice"), Json{{"message", "Bitte Ausweis zeigen"}, {"created_at", "2025-03-05T10:00:00Z"}});
        }
        // Each visit of the tab loads the status again.
        a.router().go(QStringLiteral("/"));
        // The detour over the home tab makes this a new visit; without it the settings screen of
        // the previous case could be found again with its old status.
        SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(waitUntil([&] { return settings->row(QString::fromUtf8(c.shownRow)) != nullptr; }));
        // The role is part of the condition because the inquiry rows are expected for plain users
        // alone. Both comparisons wrap one side in a string type, as comparing two const char
        // pointers would compare addresses.
        if (c.status && QLatin1String(*c.status) == QLatin1String("inquiry") && c.role == std::string("user")) {
            EXPECT_NE(settings->row(QStringLiteral("Erneut anfragen")), nullptr);
            EXPECT_TRUE(waitUntil([&] {
                // The screen may have no list widget at all when there are no inquiries, and that
                // counts as zero rows.
                const int shown = settings->inquiryList() ? settings->inquiryList()->model()->rowCount() : 0;
                return shown == c.inquiries;
            }));
        }
        // The real contacts are the same in each case, so they are checked in the first round
        // only: three peers and bob make four.
        if (n++ == 0) {
            // The real contacts: four confirmed, the newest one named with its date.
            EXPECT_TRUE(waitUntil([&] {
                return settings->row(QStringLiteral("Reale Kontakte"))->subtitle() == QStringLiteral("🤝 4 bestätigte Treffen");
            }));
            ASSERT_NE(settings->row(QStringLiteral("Letzter Kontakt")), nullptr);
            EXPECT_EQ(settings->row(QStringLiteral("Letzter Kontakt"))->subtitle(), QStringLiteral("bob · 05. März 2025"));
        }
    }
}

// The administrators asked 2,000 times: the page shows every inquiry in one painted list (its
// widgets stay few), screen readers read each one, and a change of the service that leaves the
// inquiries as they were builds none of them again; a new one is added at the end alone.
TEST_F(SettingsScreensTest, InquiriesAreOneListThatKeepsWhatDidNotChange) {
    env.rest.setRole(QStringLiteral("alice"), QStringLiteral("user"));
    env.rest.setVerificationRequest(QStringLiteral("alice"), Json{{"id", "r1"}, {"status", "inquiry"}, {"reason", "x"}});
    constexpr int kInquiries = 2000;
    for (int i = 0; i < kInquiries; ++i) {
        env.rest.addInquiry(QStringLiteral("alice"),
                            Json{{"message", "Frage " + std::to_string(i)}, {"created_at", "2025-03-05T10:00:00Z"}});
    }
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->inquiryList() && settings->inquiryList()->model()->rowCount() == kInquiries; }));
    // The bound covers the whole settings page and lies far below 2,000. One widget per inquiry
    // would break it at once, while ordinary additions to the page leave it intact.
    EXPECT_LT(settings->content()->findChildren<QWidget*>().size(), 600);
    // Each inquiry is read out with its question and time.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(settings->inquiryList());
    ASSERT_NE(list, nullptr);
    QStringList spoken;
    // Only the first few children are asked, which keeps the check short with thousands of rows.
    // The question looked for is the second one, number 1, so it lies within these four if the
    // children follow the rows.
    for (int i = 0; i < std::min(list->childCount(), 4); ++i) spoken << list->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(spoken.contains(QStringLiteral("Admin: Frage 1, 2025-03-05T10:00:00Z"))) << spoken.join(QLatin1Char('|')).toStdString();
    // The list stands in the page at a bounded height and scrolls through every box.
    EXPECT_LE(settings->inquiryList()->height(), InquiryList::kMaxShownHeight);
    // The scroll range plus the visible part is the height of the whole content. It has to exceed
    // 2,000 times 40, that is 80,000 pixels, so rows collapsed to almost nothing would be noticed.
    // The sum is made in 64 bits to leave room for large ranges.
    EXPECT_GT(qint64(settings->inquiryList()->verticalScrollBar()->maximum()) + settings->inquiryList()->viewport()->height(),
              kInquiries * 40);

    InquiryList* shown = settings->inquiryList();
    // Tab stops at the list; the arrow keys go from inquiry to inquiry.
    ASSERT_TRUE(activate(a));
    // Home puts the current row at 0 whatever it was before, so the Down key that follows has a
    // known start.
    pressOn(shown, Qt::Key_Home);
    EXPECT_EQ(shown->currentIndex().row(), 0);
    QTest::keyClick(shown, Qt::Key_Down);
    EXPECT_EQ(shown->currentIndex().row(), 1);
    EXPECT_NE(shown->focusPolicy() & Qt::TabFocus, 0);
    // The spies are attached after the list is filled, so the first 2,000 rows are not counted.
    // They watch this one model, which is why the list's identity is compared after each reload: a
    // new list with a new model would leave them silent.
    QSignalSpy changed(shown->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(shown->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(shown->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(shown->model(), &QAbstractItemModel::modelReset);
    VerificationService& verification = a.router().services().get<VerificationService>();
    // Starts the reload without awaiting it; the coroutine goes on while waitUntil runs the event
    // loop. A changed content pointer tells that the page was rebuilt, and the list has to be in
    // it again before the caller looks at it.
    const auto reloadAndRebuild = [&] {
        QWidget* before = settings->content();
        startDetached(verification.loadStatus(), QStringLiteral("reloading the verification status"));
        return waitUntil([&] { return settings->content() != before && settings->inquiryList(); });
    };
    // The same inquiries again: the page is new, the list and its rows are the ones it had.
    ASSERT_TRUE(reloadAndRebuild());
    EXPECT_EQ(settings->inquiryList(), shown);
    // The sum covers all four kinds of report, so taking rows out and putting the same ones back
    // would fail here although the end result looks equal.
    EXPECT_EQ(changed.size() + inserted.size() + removed.size() + reset.size(), 0);
    // One more: one row added at the end, none built again.
    env.rest.addInquiry(QStringLiteral("alice"), Json{{"message", "Noch eine Frage"}});
    ASSERT_TRUE(reloadAndRebuild());
    // The rebuilt page and the grown list are waited for separately, as the row need not be there
    // at the moment the content changes.
    ASSERT_TRUE(waitUntil([&] { return shown->model()->rowCount() == kInquiries + 1; }));
    EXPECT_EQ(settings->inquiryList(), shown);
    ASSERT_EQ(inserted.size(), 1);
    // rowsInserted reports the parent, the first and the last row. With 2,000 rows numbered 0 to
    // 1999, both ends have to be 2000: exactly one row, at the end.
    EXPECT_EQ(inserted.first().at(1).toInt(), kInquiries);
    EXPECT_EQ(inserted.first().at(2).toInt(), kInquiries);
    EXPECT_EQ(changed.size() + removed.size() + reset.size(), 0);
}

// Three inquiries of 130 families each (four people joined by zero-width joiners: 11 units, one
// picture; their height guessed from their length is far too high): once the boxes are measured
// the list stands still, in a wide window and in the narrowest. For two seconds its scroll bar
// neither comes nor goes, and neither it nor its viewport is resized or painted again.
TEST_F(SettingsScreensTest, InquiriesOfJoinedEmojiStandStill) {
    env.rest.setRole(QStringLiteral("alice"), QStringLiteral("user"));
    env.rest.setVerificationRequest(QStringLiteral("alice"), Json{{"id", "r1"}, {"status", "inquiry"}, {"reason", "x"}});
    const QString families = overGuessedTexts().at(0).text;
    // Checks the sample the test rests on. One family is four emoji of two UTF-16 units each plus
    // three joiners, 8 + 3 = 11, so 130 families are 1,430 units.
    ASSERT_EQ(families.size(), 130 * 11);
    for (int i = 0; i < 3; ++i) {
        env.rest.addInquiry(QStringLiteral("alice"), Json{{"message", json::toStd(families)}, {"created_at", "2025-03-05T10:00:00Z"}});
    }
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    // The list has to be really on screen: a hidden window is not painted, and a count of zero
    // paints would prove nothing.
    a.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a.window()));
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->inquiryList() && settings->inquiryList()->model()->rowCount() == 3; }));
    InquiryList* list = settings->inquiryList();
    for (QSize size : {QSize(1100, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        a.window().resize(size);
        const PaintedRowDelegate* d = list->rowDelegate();
        // Rows are measured for a certain width, so the count is asked for the current viewport
        // width. Resizing the window can make the earlier measurements useless; watching before
        // all three are renewed would count that work as unrest.
        ASSERT_TRUE(waitUntil([&] { return d->rowCount() == 3 && d->measuredRows(list->viewport()->width()) == 3; }));
        ListSettling settling;
        settling.watch(list);
        // The changes caused by the resize itself are given time to end before the two-second
        // watch starts.
        EXPECT_TRUE(settling.waitUntilQuiet());
        settling.watchFor(2000);
        const ListSettling::Counts& counted = settling.counts(list);
        EXPECT_EQ(counted.barShown + counted.barHidden, 0) << settling.describe(list);
        EXPECT_EQ(counted.resized, 0) << settling.describe(list);
        EXPECT_EQ(counted.painted, 0) << settling.describe(list);
        EXPECT_EQ(d->measuredRows(list->viewport()->width()), 3);
        // The list is as high as its boxes, or as high as it stands with a bar.
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), d->totalHeight() > list->viewport()->height());
        // The viewport takes the smaller of two heights. Boxes that fit under the cap give a
        // viewport as high as they are and no bar; higher ones give the cap and a bar. The
        // comparison above checks the same rule from the bar's side.
        EXPECT_EQ(list->viewport()->height(), std::min<qint64>(d->totalHeight(), InquiryList::kMaxShownHeight));
    }
}

TEST_F(SettingsScreensTest, ProfileSectionsFollowTheirDialogs) {
    // Set before the App starts, so the code is there when the settings first load it.
    env.rest.setMoodCode(QStringLiteral("alice"), QStringLiteral("482913"), QStringLiteral("🤓"));
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    const auto subtitle = [&](const char* title) {
        SettingsRow* r = settings->row(QString::fromUtf8(title));
        // A missing row gets a text of its own instead of an empty one, because an empty subtitle
        // is a valid state that the soundtrack part waits for.
        return r ? r->subtitle() : QStringLiteral("<no row>");
    };
    // Header: no display name stored, so the user name.
    EXPECT_TRUE(waitUntil([&] {
        auto* name = settings->content()->findChild<QLabel*>(QStringLiteral("profileName"));
        auto* avatar = settings->content()->findChild<QLabel*>(QStringLiteral("profileAvatar"));
        return name && avatar && name->text() == QStringLiteral("alice") && avatar->text() == QStringLiteral("A");
    }));

    // Mood code from the server, then the emoji through the palette.
    ASSERT_TRUE(waitUntil([&] { return subtitle("Mood-Code") == QStringLiteral("🤓-482913"); }));
    EXPECT_EQ(subtitle("Emoji ändern"), QStringLiteral("Aktuell: 🤓"));
    settings->row(QStringLiteral("Emoji ändern"))->activate();
    ui::GlassDialog* palette = waitDialog(settings, QStringLiteral("Mood-Emoji"));
    ASSERT_NE(palette, nullptr);
    // The count is checked before the tile is looked up by its text, so a shortened palette is
    // reported as such.
    EXPECT_EQ(palette->findChildren<QPushButton*>(QStringLiteral("emojiTile")).size(), 40);
    button(palette, QStringLiteral("✈️"))->click();
    ASSERT_TRUE(waitDialogGone(settings, QStringLiteral("Mood-Emoji")));
    EXPECT_TRUE(waitUntil([&] { return subtitle("Emoji ändern") == QStringLiteral("Aktuell: ✈️"); }));

    // Interests: trimmed, exact duplicates refused (and left in the field), other capitals kept.
    EXPECT_EQ(subtitle("Interessen bearbeiten"), QStringLiteral("Noch keine ausgewählt"));
    settings->row(QStringLiteral("Interessen bearbeiten"))->activate();
    ui::GlassDialog* interests = waitDialog(settings, QStringLiteral("Interessen"));
    ASSERT_NE(interests, nullptr);
    auto* field = interests->findChild<QLineEdit*>(QStringLiteral("interestField"));
    // Traced through: the first entry is trimmed to "Käse" and accepted, the second is refused and
    // stays in the field until setText replaces it, and the third differs in its capital and is
    // accepted. That leaves the field empty and two interests in the list.
    for (const QString& t : {QStringLiteral("  Käse "), QStringLiteral("Käse"), QStringLiteral("käse")}) {
        field->setText(t);
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_EQ(field->text(), QString());
    field->setText(QStringLiteral("Käse"));
    QTest::keyClick(field, Qt::Key_Return);
    // The loop overwrote the refused duplicate, so it is entered once more here to see that it
    // stays in the field.
    EXPECT_EQ(field->text(), QStringLiteral("Käse"));
    button(interests, QStringLiteral("Speichern"))->click();
    EXPECT_TRUE(waitUntil([&] { return subtitle("Interessen bearbeiten") == QStringLiteral("2 Interessen"); }));

    // Availability: the dialog always opens on "always"; custom shows the note twice.
    settings->row(QStringLiteral("Verfügbarkeit"))->activate();
    ui::GlassDialog* availability = waitDialog(settings, QStringLiteral("Verfügbarkeit"));
    ASSERT_NE(availability, nullptr);
    auto* note = availability->findChild<QLineEdit*>(QStringLiteral("availabilityNote"));
    EXPECT_FALSE(note->isVisible());
    availability->findChild<QPushButton*>(QStringLiteral("rhythm_custom"))->click();
    EXPECT_TRUE(note->isVisible());
    note->setText(QStringLiteral(" Abends frei "));
    button(availability, QStringLiteral("Speichern"))->click();
    // For the custom rhythm the note serves both as the name of the rhythm and as the note behind
    // it, and it has been trimmed on the way.
    EXPECT_TRUE(waitUntil([&] { return subtitle("Verfügbarkeit") == QStringLiteral("🟡 Abends frei · Abends frei"); }));
    settings->row(QStringLiteral("Verfügbarkeit"))->activate();
    availability = waitDialog(settings, QStringLiteral("Verfügbarkeit"));
    ASSERT_NE(availability, nullptr);
    // The marked entry is "always" although "custom" was saved a moment ago: the choice in the
    // dialog does not start from the stored one.
    EXPECT_TRUE(availability->findChild<QPushButton*>(QStringLiteral("rhythm_always"))->text().startsWith(QStringLiteral("◉")));
    availability->findChild<QPushButton*>(QStringLiteral("rhythm_rarely"))->click();
    button(availability, QStringLiteral("Speichern"))->click();
    // The note was not typed again, yet it is still shown behind the new rhythm, so choosing
    // another rhythm does not drop it.
    EXPECT_TRUE(waitUntil([&] { return subtitle("Verfügbarkeit") == QStringLiteral("🔴 Selten · Abends frei"); }));

    // Soundtrack: an empty text is an empty label with its delete row; deleting brings the default.
    settings->row(QStringLiteral("Mein Soundtrack"))->activate();
    ui::GlassDialog* song = waitDialog(settings, QStringLiteral("Mein Soundtrack"));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(button(song, QStringLiteral("Löschen")), nullptr);
    // Saving without typing stores an empty text, which is not the same as no soundtrack. The row
    // then has an empty subtitle instead of "Nicht festgelegt".
    button(song, QStringLiteral("Speichern"))->click();
    ASSERT_TRUE(waitUntil([&] { return subtitle("Mein Soundtrack").isEmpty() && settings->findChild<QPushButton*>(QStringLiteral("songDelete")); }));
    settings->findChild<QPushButton*>(QStringLiteral("songDelete"))->click();
    EXPECT_TRUE(waitUntil([&] { return subtitle("Mein Soundtrack") == QStringLiteral("Nicht festgelegt"); }));
}

// In the App's narrowest window the mood-emoji palette draws each emoji at its size in the middle
// of its tile, a focused tile too.
TEST_F(SettingsScreensTest, EmojiPaletteDrawsEachEmojiWholeInTheMiddleOfItsTile) {
    if (!hasColourEmojiFont()) GTEST_SKIP() << "the colour emoji font is not installed";
    env.rest.setMoodCode(QStringLiteral("alice"), QStringLiteral("482913"), QStringLiteral("🤓"));
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    SettingsScreen* settings = openSettingsNarrow(a, QStringLiteral("Emoji ändern"));
    ASSERT_NE(settings, nullptr);

    settings->row(QStringLiteral("Emoji ändern"))->activate();
    ui::GlassDialog* palette = waitDialog(settings, QStringLiteral("Mood-Emoji"));
    ASSERT_NE(palette, nullptr);
    const QList<QPushButton*> tiles = palette->findChildren<QPushButton*>(QStringLiteral("emojiTile"));
    ASSERT_EQ(tiles.size(), 40);
    // The focus is set before the loop, so the same two checks that run for plain tiles also cover
    // one drawn with its focus look.
    tiles.at(3)->setFocus(Qt::TabFocusReason);
    for (QPushButton* tile : tiles) {
        SCOPED_TRACE(tile->text().toStdString());
        EXPECT_EQ(tile->size(), QSize(48, 48));
        // The tile is 48 pixels wide and high and the emoji is expected at size 24, which leaves
        // room around it for a padding or border that could otherwise cut it.
        EXPECT_TRUE(emojiCentredInTile(tile, 24));
    }
}

// In the App's narrowest window the shortcut list shows every key and description whole.
TEST_F(SettingsScreensTest, ShortcutListShowsEveryEntryWhole) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    SettingsScreen* settings = openSettingsNarrow(a, QStringLiteral("Tastenkürzel anzeigen"));
    ASSERT_NE(settings, nullptr);

    settings->row(QStringLiteral("Tastenkürzel anzeigen"))->activate();
    ui::GlassDialog* shortcuts = waitDialog(settings, QStringLiteral("Tastenkürzel"));
    ASSERT_NE(shortcuts, nullptr);
    // Lets pending layout events run, so the labels have their final sizes before their texts are
    // measured against them.
    QCoreApplication::processEvents();
    int shown = 0;
    for (QLabel* label : shortcuts->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        ++shown;
        // An empty answer means that nothing is cut. Comparing strings instead of a bool puts the
        // helper's description into the failure message.
        EXPECT_EQ(labelTextCut(label).toStdString(), "");
    }
    // The loop would pass without checking anything if no label were visible. Two times nine is
    // the least there can be; a title or heading may add to it.
    EXPECT_GE(shown, 18);  // nine keys, nine descriptions
}

// ---- Settings: password change -----------------------------------------------------------------

TEST_F(SettingsScreensTest, PasswordChangeChecksFieldsShowsServerRefusalsAndEndsTheSessionOnSuccess) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    settings->row(QStringLiteral("Passwort ändern"))->activate();
    ui::GlassDialog* dialog = waitDialog(settings, QStringLiteral("Passwort ändern"));
    ASSERT_NE(dialog, nullptr);
    auto* oldField = dialog->findChild<QLineEdit*>(QStringLiteral("oldPassword"));
    auto* newField = dialog->findChild<QLineEdit*>(QStringLiteral("newPassword"));
    auto* confirmField = dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("passwordError"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("passwordSave"));
    // The widgets are looked up once and used for all attempts, which works because the dialog
    // stays open through each refusal.
    ASSERT_TRUE(oldField && newField && confirmField && error && save);

    struct Case {
        const char* oldPw;
        const char* newPw;
        const char* confirm;
        const char* shown;
    };
    // The rows also fix the order of the checks. The first has a new password that is too short as
    // well as an empty confirmation, and the empty field is what gets reported. The second has
    // five characters, one below the minimum. The third shows that passwords are compared with
    // their blanks and not trimmed.
    const Case local[] = {
        {"pw-alice-1", "abc", "", "! Alle Felder ausfüllen"},
        {"pw-alice-1", "abcde", "abcde", "! Neues Passwort muss mindestens 6 Zeichen haben"},
        {"pw-alice-1", "abcdef1", " abcdef1 ", "! Passwörter stimmen nicht überein"},
        {"pw-alice-1", "pw-alice-1", "pw-alice-1", "! Neues Passwort muss sich vom alten unterscheiden"},
    };
    for (const Case& c : local) {
        SCOPED_TRACE(c.shown);
        oldField->setText(QString::fromUtf8(c.oldPw));
        newField->setText(QString::fromUtf8(c.newPw));
        confirmField->setText(QString::fromUtf8(c.confirm));
        save->click();
        // Read right after the click: these refusals are decided in the dialog and need no answer
        // from the server.
        EXPECT_EQ(error->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(error->isVisible());
    }
    // The server refuses a wrong old password; its message is shown and the fields stay.
    oldField->setText(QStringLiteral("not-my-password"));
    newField->setText(QStringLiteral("new-secret-9"));
    confirmField->setText(QStringLiteral("new-secret-9"));
    // While the request runs the button shows the progress ring instead of its label.
    const auto ring = [save] { return save->findChild<ui::ProgressRing*>(QStringLiteral("passwordSaving")); };
    EXPECT_EQ(ring(), nullptr);  // only while saving, so no hidden control sits in the button
    save->click();
    // There is no wait between the click and this lookup, so the handler has to put the ring in
    // and disable the button before it first gives control back. The disabled button also keeps a
    // second click from starting a second request.
    ASSERT_NE(ring(), nullptr);
    EXPECT_TRUE(ring()->isVisible());
    EXPECT_TRUE(ring()->isSpinning());
    EXPECT_TRUE(save->text().isEmpty());
    EXPECT_FALSE(save->isEnabled());
    // The text is the server's own message and not the one mapped from INVALID_OLD_PASSWORD, which
    // reads "Altes Passwort ist falsch". Waiting for the button as well makes sure the request has
    // ended and the ring can be judged.
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled() && error->text() == QStringLiteral("! Aktuelles Passwort ist falsch"); }));
    EXPECT_EQ(ring(), nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("Speichern"));
    // The new password is still in its fields, so the attempt below has to replace only the old
    // one.
    EXPECT_EQ(newField->text(), QStringLiteral("new-secret-9"));
    EXPECT_TRUE(env.server.checkPassword(QStringLiteral("alice"), QStringLiteral("pw-alice-1")));

    // Success: the dialog closes, the notice shows, the session ends without an "offline"
    // presence and the login screen follows; the new password is the one that logs in.
    const int presences = presenceStatuses(env.server, QStringLiteral("alice")).count(QStringLiteral("offline"));
    oldField->setText(QStringLiteral("pw-alice-1"));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return a.router().location() == QStringLiteral("/login"); }));
    EXPECT_TRUE(env.server.checkPassword(QStringLiteral("alice"), QStringLiteral("new-secret-9")));
    EXPECT_EQ(presenceStatuses(env.server, QStringLiteral("alice")).count(QStringLiteral("offline")), presences);
    // Asked through the router, because the settings screen that started the change has been
    // replaced by the login screen.
    EXPECT_EQ(snackbarText(&a.router()), QStringLiteral("Passwort geändert. Bitte neu anmelden."));
}

TEST_F(SettingsScreensTest, MapsPasswordErrorsToTheirTexts) {
    // Known codes become sentences, any other text is shown as it came, and no text at all gets a
    // general sentence. The last case has a million characters and has to come out as
    // kShownLineMaxUnits of them followed by an ellipsis, so a huge answer cannot fill the dialog.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("INVALID_OLD_PASSWORD"), QStringLiteral("Altes Passwort ist falsch")},
        {QStringLiteral("NETWORK_ERROR"), QStringLiteral("Netzwerkfehler — bitte erneut versuchen")},
        {QStringLiteral("NO_SERVER"), QStringLiteral("Server nicht konfiguriert")},
        {QStringLiteral("UNKNOWN"), QStringLiteral("UNKNOWN")},
        {std::nullopt, QStringLiteral("Unbekannter Fehler")},
        // The server's own text of any length: its start.
        {QString(1024 * 1024, QLatin1Char('E')), QString(kShownLineMaxUnits, QLatin1Char('E')) + QChar(0x2026)},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(SettingsScreen::mapErrorToText(error), text);
}

TEST_F(SettingsScreensTest, LogoutFromSettingsSendsNoOfflinePresenceAndShowsTheLoginScreen) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    settings->row(QStringLiteral("Abmelden"))->activate();
    ui::GlassDialog* dialog = waitDialog(settings, QStringLiteral("Abmelden?"));
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return a.router().location() == QStringLiteral("/login"); }));
    // The connection has to be closed before the frames are searched. While it is open an
    // "offline" frame could still be on its way, and its absence would prove nothing.
    EXPECT_TRUE(waitUntil([&] { return env.server.connectionCount(QStringLiteral("alice")) == 0; }));
    EXPECT_FALSE(presenceStatuses(env.server, QStringLiteral("alice")).contains(QStringLiteral("offline")));
}

TEST_F(SettingsScreensTest, VerificationRequestNeedsAReasonAndThenShowsThePendingRow) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    SettingsScreen* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->row(QStringLiteral("Verifizierung beantragen")) != nullptr; }));
    settings->findChild<QPushButton*>(QStringLiteral("verificationSend"))->click();
    ui::GlassDialog* dialog = waitDialog(settings, QStringLiteral("Verifizierung anfragen"));
    ASSERT_NE(dialog, nullptr);
    auto* reason = dialog->findChild<QPlainTextEdit*>(QStringLiteral("verificationReason"));
    // Three blanks are not a reason: the text is judged after trimming, the notice appears at once
    // and the dialog stays open for another try.
    reason->setPlainText(QStringLiteral("   "));
    button(dialog, QStringLiteral("Senden"))->click();
    EXPECT_EQ(snackbarText(settings), QStringLiteral("Bitte gib eine Begründung an"));
    EXPECT_NE(dialogTitled(settings, QStringLiteral("Verifizierung anfragen")), nullptr);
    reason->setPlainText(QStringLiteral("  Ich bin es wirklich – Grüße  "));
    button(dialog, QStringLiteral("Senden"))->click();
    ASSERT_TRUE(waitDialogGone(settings, QStringLiteral("Verifizierung anfragen")));
    ASSERT_TRUE(waitUntil([&] { return settings->row(QStringLiteral("Anfrage ausstehend")) != nullptr; }));
    // The notice about the missing reason may still be the current one, so the text is waited for
    // instead of being read once.
    EXPECT_TRUE(waitUntil([&] { return snackbarText(settings) == QStringLiteral("Anfrage gesendet"); }));
    const auto stored = env.rest.verificationRequestOf(QStringLiteral("alice"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(json::string(*stored, "reason"), QStringLiteral("Ich bin es wirklich – Grüße"));
}

// ---- Parental controls ---------------------------------------------------------------------------

class ParentalControlsTest : public SettingsScreensTest {
protected:
    // The time that has passed for the gate, moved by hand. It is shared with the clock given to
    // the App, so a test changes the App's time by writing through this pointer and does not have
    // to sleep for minutes.
    std::shared_ptr<std::chrono::seconds> elapsed = std::make_shared<std::chrono::seconds>(0);

    void start(AppRoot& a) {
        // The lambda copies this pointer and not `this`, so the clock owns its share of the
        // counter and does not depend on the fixture.
        auto e = elapsed;
        a.parentalClock = [e] { return steady_clock::time_point() + std::chrono::hours(1) + *e; };
        // The App is already constructed when it is passed in, so it is started again for its
        // services to be built with the clock set above.
        a.restart();
        login(a);
    }

    // Types `pin` into the PIN dialog and confirms it.
    static void enterPin(QWidget* anchor, const QString& pin) {
        // The pointer is checked before use, but the result of the PIN is not waited for. Right
        // and wrong PINs lead to different views, so that is left to the caller.
        ui::GlassDialog* d = waitDialog(anchor, QStringLiteral("PIN EINGEBEN"));
        ASSERT_NE(d, nullptr);
        d->findChild<QLineEdit*>(QStringLiteral("pinField"))->setText(pin);
        button(d, QStringLiteral("BESTÄTIGEN"))->click();
    }

    void setUpWithPin(ParentalControlsScreen* screen, const QString& pin) {
        // The view is known only after the status has been loaded, and the activation row belongs
        // to the disabled view.
        ASSERT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Disabled; }));
        switchOf(screen->body()->findChild<SettingsRow*>(QStringLiteral("activateRow")))->click();
        ui::GlassDialog* d = waitDialog(screen, QStringLiteral("PIN EINRICHTEN"));
        ASSERT_NE(d, nullptr);
        d->findChild<QLineEdit*>(QStringLiteral("setupPinField"))->setText(pin);
        auto* contact = d->findChild<QLineEdit*>(QStringLiteral("setupContactField"));
        // The first entry is added without its blanks. The second is therefore an exact duplicate
        // and is refused, which leaves one contact for the server.
        contact->setText(QStringLiteral(" Oma "));
        d->findChild<QToolButton*>(QStringLiteral("setupAddContact"))->click();
        contact->setText(QStringLiteral("Oma"));
        d->findChild<QToolButton*>(QStringLiteral("setupAddContact"))->click();
        EXPECT_EQ(contact->text(), QStringLiteral("Oma"));  // a duplicate stays in the field
        button(d, QStringLiteral("EINRICHTEN"))->click();
        // Setting up opens the gate by itself: the unlocked view follows without the PIN being
        // asked for. The tests that use this helper rely on that and go straight to the management
        // rows.
        ASSERT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Unlocked; }));
    }
};

TEST_F(ParentalControlsTest, SetUpTooShortPinThenGateOpensForUnderFiveMinutes) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    start(a);
    auto* screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Disabled; }));
    // Three characters, also inside blanks: refused locally, the dialog stays.
    switchOf(screen->body()->findChild<SettingsRow*>(QStringLiteral("activateRow")))->click();
    ui::GlassDialog* d = waitDialog(screen, QStringLiteral("PIN EINRICHTEN"));
    ASSERT_NE(d, nullptr);
    // Five characters with the blanks but three without. A check of the raw length would let this
    // PIN through.
    d->findChild<QLineEdit*>(QStringLiteral("setupPinField"))->setText(QStringLiteral(" 123 "));
    button(d, QStringLiteral("EINRICHTEN"))->click();
    EXPECT_TRUE(waitUntil([&] { return snackbarText(screen) == QStringLiteral("PIN muss mindestens 4 Stellen haben"); }));
    EXPECT_NE(dialogTitled(screen, QStringLiteral("PIN EINRICHTEN")), nullptr);
    // Cancels, so that the helper below finds the disabled view without an open dialog and starts
    // the set-up from the beginning.
    button(d, QStringLiteral("ABBRECHEN"))->click();
    ASSERT_TRUE(waitDialogGone(screen, QStringLiteral("PIN EINRICHTEN")));

    setUpWithPin(screen, QStringLiteral("2468"));
    EXPECT_EQ(env.rest.parentalStatus(QStringLiteral("alice"))["allowedContacts"], Json::array({"Oma"}));

    // Another visit at 4:59: unlocked at once. At 5:00: locked.
    *elapsed = std::chrono::seconds(299);
    // The gate is judged on a new visit, so the screen is left and opened again. At 299 seconds
    // the five minutes since the set-up are not over yet.
    a.router().go(QStringLiteral("/settings"));
    screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Unlocked; }));
    *elapsed = std::chrono::seconds(300);
    // The visit at 299 seconds did not extend the time: at 300 seconds, counted from the set-up,
    // the gate is closed. The limit itself already counts as too late.
    a.router().go(QStringLiteral("/settings"));
    screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Locked; }));

    // A wrong PIN closes the dialog and leaves the locked view; the right one unlocks.
    button(screen->body(), QStringLiteral("PIN EINGEBEN"))->click();
    enterPin(screen, QStringLiteral("1111"));
    ASSERT_TRUE(waitDialogGone(screen, QStringLiteral("PIN EINGEBEN")));
    EXPECT_EQ(screen->view(), ParentalControlsScreen::View::Locked);
    // The service is asked as well as the view, since a gate opened behind a locked screen would
    // let the next operation through.
    EXPECT_FALSE(a.app().services().get<ParentalControlService>().isVerified());
    button(screen->body(), QStringLiteral("PIN EINGEBEN"))->click();
    enterPin(screen, QStringLiteral(" 2468 "));
    EXPECT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Unlocked; }));
}

TEST_F(ParentalControlsTest, LockedViewShowsTheStoredRestrictions) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    start(a);
    auto* screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_NE(screen, nullptr);
    setUpWithPin(screen, QStringLiteral("2468"));
    // The change starts from the status the server holds after the set-up, so the fields not named
    // here, such as "enabled", keep their values.
    Json held = env.rest.parentalStatus(QStringLiteral("alice"));
    held["paused"] = true;
    held["timeWindowStart"] = "07:00";
    // No end time is stored; the tile is expected to fill in 20:00 for it, while 07:00 is the
    // stored start.
    held["timeWindowEnd"] = nullptr;
    held["dailyMessageLimit"] = 30;
    held["dailyMessageCount"] = 4;
    env.rest.setParentalStatus(QStringLiteral("alice"), held);
    *elapsed = std::chrono::minutes(7);
    a.router().go(QStringLiteral("/settings"));
    screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    // The first frame shows the status cached before; the view follows the load.
    const ParentalControlService& service = a.app().services().get<ParentalControlService>();
    // The status cached from the set-up is not paused. Waiting for paused() together with the end
    // of loading therefore tells the new status from the old one.
    ASSERT_TRUE(waitUntil([&] { return service.paused() && !service.isLoading(); }));
    const auto tiles = [&] {
        QStringList out;
        // Gives an empty list in any other view, so the comparison below fails and is polled again
        // until the locked view stands. Rows without a tileValue label are left out.
        if (screen->view() != ParentalControlsScreen::View::Locked) return out;
        for (SettingsRow* r : screen->body()->findChildren<SettingsRow*>()) {
            if (auto* value = r->findChild<QLabel*>(QStringLiteral("tileValue"))) out << r->accessibleName() + QStringLiteral("=") + value->text();
        }
        return out;
    };
    const QStringList expected{QStringLiteral("AKTIVIERT=Ja"), QStringLiteral("PAUSIERT=Ja"), QStringLiteral("ZEITFENSTER=07:00 - 20:00"),
                               QStringLiteral("NACHRICHTENLIMIT=30/Tag (4 gesendet)")};
    EXPECT_TRUE(waitUntil([&] { return tiles() == expected; })) << tiles().join(QLatin1Char('|')).toStdString();
    // Operating anything first asks for the PIN; cancelling drops the change.
    auto pause = [](QPointer<ParentalControlsScreen> s) -> QCoro::Task<void> { co_await s->setPaused(false); };
    // Started detached because setPaused does not finish until the PIN dialog is answered, which
    // the test does below. The screen is handed over as a parameter, since a coroutine keeps its
    // parameters in its own frame while captures stay in the lambda object.
    startDetached(pause(screen), QStringLiteral("test"));
    ui::GlassDialog* d = waitDialog(screen, QStringLiteral("PIN EINGEBEN"));
    ASSERT_NE(d, nullptr);
    button(d, QStringLiteral("ABBRECHEN"))->click();
    ASSERT_TRUE(waitDialogGone(screen, QStringLiteral("PIN EINGEBEN")));
    // Cancelling must not reach the server: the stored value is still the true set above, not the
    // false that was asked for.
    EXPECT_EQ(env.rest.parentalStatus(QStringLiteral("alice"))["paused"], true);
    // Escape answers as "ABBRECHEN" does (a click outside does not close this dialog).
    startDetached(pause(screen), QStringLiteral("test"));
    d = waitDialog(screen, QStringLiteral("PIN EINGEBEN"));
    ASSERT_NE(d, nullptr);
    // Escape is sent to the focused widget, so the focus has to be inside the dialog for the key
    // to reach it. The check also fails when nothing has the focus.
    ASSERT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitDialogGone(screen, QStringLiteral("PIN EINGEBEN")));
    EXPECT_EQ(env.rest.parentalStatus(QStringLiteral("alice"))["paused"], true);
}

TEST_F(ParentalControlsTest, DisableRightAfterSetUpAsksForThePin) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    start(a);
    auto* screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_NE(screen, nullptr);
    setUpWithPin(screen, QStringLiteral("2468"));
    // Turning the controls off needs the PIN itself, which separates it from the other management
    // rows that work while the gate is open.
    screen->body()->findChild<SettingsRow*>(QStringLiteral("disableRow"))->activate();
    // The gate is open, but no PIN was typed on this visit: it is asked for.
    enterPin(screen, QStringLiteral("2468"));
    ASSERT_TRUE(waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Disabled; }));
    // Written as "not equal to true" so that a stored false and a field that is absent or null
    // both count as disabled.
    EXPECT_FALSE(env.rest.parentalStatus(QStringLiteral("alice"))["enabled"] == true);
}

TEST_F(ParentalControlsTest, EachManagementSectionRoundTripsThroughTheServer) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    start(a);
    auto* screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_NE(screen, nullptr);
    setUpWithPin(screen, QStringLiteral("2468"));
    ParentalControlService& service = a.app().services().get<ParentalControlService>();
    const auto status = [&] { return env.rest.parentalStatus(QStringLiteral("alice")); };
    // Each change is followed by a reload and a rebuilt view. The steps wait for this before they
    // touch the next control, since a row found too early would belong to a body about to be
    // replaced.
    const auto unlocked = [&] {
        return waitUntil([&] { return screen->view() == ParentalControlsScreen::View::Unlocked && !service.isLoading(); });
    };
    // Looked up in the current body at each call, for the same reason: the rows do not survive a
    // change.
    const auto row = [&](const char* name) { return screen->body()->findChild<SettingsRow*>(QString::fromLatin1(name)); };

    // Pause. (The server holds an end time of its own; the reload after the pause brings it.)
    Json held = status();
    // The end time is put on the server alone, behind the App's back. Later the start is changed,
    // and the end has to be sent along as 21:30; a default filled in by the App would overwrite it
    // and be noticed there.
    held["timeWindowEnd"] = "21:30";
    env.rest.setParentalStatus(QStringLiteral("alice"), held);
    switchOf(row("pausedRow"))->click();
    ASSERT_TRUE(waitUntil([&] { return service.paused(); }));
    EXPECT_EQ(status()["paused"], true);
    ASSERT_TRUE(unlocked());

    // Time window: VON first, then remove.
    screen->body()->findChild<QPushButton*>(QStringLiteral("timeFrom"))->click();
    ui::GlassDialog* picker = waitDialog(screen, QStringLiteral("VON"));
    ASSERT_NE(picker, nullptr);
    auto* edit = picker->findChild<QTimeEdit*>(QStringLiteral("timePicker"));
    // No start is stored, so the picker opens at the default of 8:00, the same time parseTimeOfDay
    // gives for a missing value.
    EXPECT_EQ(edit->time(), QTime(8, 0));
    edit->setTime(QTime(7, 5));
    button(picker, QStringLiteral("OK"))->click();
    // The time is stored with two digits for both parts: 7 hours and 5 minutes become "07:05".
    ASSERT_TRUE(waitUntil([&] { return service.timeWindowStart() == QStringLiteral("07:05"); }));
    EXPECT_EQ(status()["timeWindowStart"], "07:05");
    EXPECT_EQ(status()["timeWindowEnd"], "21:30");
    ASSERT_TRUE(unlocked());
    screen->body()->findChild<QPushButton*>(QStringLiteral("removeTimeWindow"))->click();
    ASSERT_TRUE(waitUntil([&] { return !service.timeWindowStart(); }));
    ASSERT_TRUE(unlocked());

    // Message limit: a decimal number is sent; hexadecimal, negative and too large change nothing.
    const auto setLimit = [&](const QString& text) {
        row("limitRow")->activate();
        ui::GlassDialog* d = waitDialog(screen, QStringLiteral("NACHRICHTENLIMIT"));
        ASSERT_NE(d, nullptr);
        d->findChild<QLineEdit*>(QStringLiteral("limitField"))->setText(text);
        button(d, QStringLiteral("SPEICHERN"))->click();
        ASSERT_TRUE(waitDialogGone(screen, QStringLiteral("NACHRICHTENLIMIT")));
    };
    setLimit(QStringLiteral(" 40 "));
    ASSERT_TRUE(waitUntil([&] { return service.dailyMessageLimit() == 40; }));
    EXPECT_EQ(status()["dailyMessageLimit"], 40);
    ASSERT_TRUE(unlocked());
    for (const QString& bad : {QStringLiteral("0x20"), QStringLiteral("-5"), QStringLiteral("10001"), QStringLiteral("zehn")}) {
        SCOPED_TRACE(bad.toStdString());
        // The same sentence appears for each bad value, so the text alone could be left over from
        // the round before. Comparing with the earlier snackbar proves that this attempt caused a
        // notice of its own, and the QPointer turns null if the earlier one is deleted.
        const QPointer<ui::Snackbar> before = ui::Snackbar::current(screen);
        setLimit(bad);
        // A new notice says why; nothing was sent.
        ASSERT_TRUE(waitUntil([&] { return ui::Snackbar::current(screen) && ui::Snackbar::current(screen) != before; }));
        EXPECT_EQ(snackbarText(screen), QStringLiteral("Limit muss eine ganze Zahl von 0 bis 10000 sein"));
        EXPECT_EQ(status()["dailyMessageLimit"], 40);
    }
    // An empty field is valid and removes the limit, unlike the bad values above, which leave the
    // 40 in place.
    setLimit(QString());
    ASSERT_TRUE(waitUntil([&] { return !service.dailyMessageLimit(); }));
    ASSERT_TRUE(unlocked());

    // Blocked words: lower case, duplicates in other capitals refused.
    row("wordsRow")->activate();
    ui::GlassDialog* words = waitDialog(screen, QStringLiteral("GESPERRTE WÖRTER"));
    ASSERT_NE(words, nullptr);
    auto* field = words->findChild<QLineEdit*>(QStringLiteral("listField"));
    // "Streit" is stored in lower case, so "STREIT" is a duplicate and is refused; the next
    // setText replaces it. "Ärger" shows that letters outside ASCII are lowered as well.
    for (const QString& w : {QStringLiteral("Streit"), QStringLiteral("STREIT"), QStringLiteral("Ärger")}) {
        field->setText(w);
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_EQ(field->text(), QString());
    button(words, QStringLiteral("SPEICHERN"))->click();
    ASSERT_TRUE(waitUntil([&] { return service.blockedWords() == QStringList({QStringLiteral("streit"), QStringLiteral("ärger")}); }));
    ASSERT_TRUE(unlocked());

    // Contact mode.
    row("mode_approval")->activate();
    ASSERT_TRUE(waitUntil([&] { return service.contactApprovalMode() == QStringLiteral("approval"); }));
    EXPECT_EQ(status()["contactApprovalMode"], "approval");
    ASSERT_TRUE(unlocked());

    // Media block.
    switchOf(row("mediaRow"))->click();
    ASSERT_TRUE(waitUntil([&] { return service.blockMedia(); }));
    ASSERT_TRUE(unlocked());

    // Emergency contacts keep their letter case.
    row("contactsRow")->activate();
    ui::GlassDialog* contacts = waitDialog(screen, QStringLiteral("NOTFALLKONTAKTE"));
    ASSERT_NE(contacts, nullptr);
    auto* contactField = contacts->findChild<QLineEdit*>(QStringLiteral("listField"));
    // Blanks are removed, but the capital letter stays. The same listField serves this dialog and
    // the one for blocked words, which lowers its entries, so the two rules have to be kept apart.
    contactField->setText(QStringLiteral(" Papa "));
    contacts->findChild<QToolButton*>(QStringLiteral("listAdd"))->click();
    button(contacts, QStringLiteral("SPEICHERN"))->click();
    ASSERT_TRUE(waitUntil([&] { return service.emergencyContacts() == QStringList{QStringLiteral("Papa")}; }));
    ASSERT_TRUE(unlocked());

    // Age profile, with its confirmation.
    row("profile_10to12")->activate();
    ASSERT_TRUE(waitUntil([&] { return service.ageProfile() == QStringLiteral("10to12"); }));
    // The stored key is "10to12" while the notice shows the profile as "10-12".
    EXPECT_TRUE(waitUntil([&] { return snackbarText(screen) == QStringLiteral("Profil \"10-12\" angewendet"); }));
    EXPECT_EQ(status()["ageProfile"], "10to12");
}

// A restriction changed with the keyboard: the view is rebuilt (through a spinner while the server
// answers), and the focus comes back to the same control.
TEST_F(ParentalControlsTest, AControlPressedByKeyKeepsTheFocusThroughTheRebuild) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    start(a);
    ASSERT_TRUE(activate(a));
    auto* screen = open<ParentalControlsScreen>(a, QStringLiteral("/parental-controls"));
    ASSERT_NE(screen, nullptr);
    setUpWithPin(screen, QStringLiteral("2468"));
    ParentalControlService& service = a.app().services().get<ParentalControlService>();
    const auto row = [&](const char* name) -> SettingsRow* {
        // The body is checked for null because this is called from a poll that runs while the view
        // is being replaced.
        return screen->body() ? screen->body()->findChild<SettingsRow*>(QString::fromLatin1(name)) : nullptr;
    };
    struct Case {
        const char* what;
        std::function<QWidget*()> control;
        Qt::Key key;
        std::function<void()> answer;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"PAUSIERT", [&]() -> QWidget* { return switchOf(row("pausedRow")); }, Qt::Key_Space, {}, [&] { return service.paused(); }},
        {"MEDIEN SPERREN", [&]() -> QWidget* { return switchOf(row("mediaRow")); }, Qt::Key_Space, {}, [&] { return service.blockMedia(); }},
        {"GENEHMIGUNG", [&]() -> QWidget* { return row("mode_approval"); }, Qt::Key_Return, {},
         [&] { return service.contactApprovalMode() == QStringLiteral("approval"); }},
        {"NACHRICHTENLIMIT", [&]() -> QWidget* { return row("limitRow"); }, Qt::Key_Return,
         [&] {
             ui::GlassDialog* d = waitDialog(screen, QStringLiteral("NACHRICHTENLIMIT"));
             ASSERT_NE(d, nullptr);
             auto* field = d->findChild<QLineEdit*>(QStringLiteral("limitField"));
             // The number is typed and the button pressed with keys, so the whole step stays on
             // the keyboard and no mouse click moves the focus.
             field->setFocus(Qt::TabFocusReason);
             QTest::keyClicks(field, QStringLiteral("40"));
             pressOn(button(d, QStringLiteral("SPEICHERN")), Qt::Key_Space);
             ASSERT_TRUE(waitDialogGone(screen, QStringLiteral("NACHRICHTENLIMIT")));
         },
         [&] { return service.dailyMessageLimit() == 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* before = c.control();
        ASSERT_NE(before, nullptr);
        const QString name = before->accessibleName();
        // Turns null when the pressed widget is deleted, which is how the wait below knows that
        // the view was really rebuilt.
        const QPointer<QWidget> old(before);
        pressOn(before, c.key);
        if (c.answer) c.answer();
        // The service changes before the screen has finished, so this is only the first half of
        // the wait.
        ASSERT_TRUE(waitUntil([&] { return c.done(); }));
        // The last rebuild has the new control in focus.
        EXPECT_TRUE(waitUntil([&] {
            // The view can be rebuilt more than once for one change, with a spinner in between,
            // and the focus is elsewhere for that time. The conditions are polled together, so
            // only a moment in which the old widget is gone, loading is over and the new control
            // has the focus ends the wait.
            return screen->view() == ParentalControlsScreen::View::Unlocked && !service.isLoading() && !old &&
                   c.control() && QApplication::focusWidget() == c.control();
        })) << focusedText();
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString(), name);
    }
}

TEST_F(ParentalControlsTest, ParsesStoredTimesAndLimits) {
    // The cases draw the line between repair and default. One-digit parts are accepted; a text
    // without a colon or with three parts gives 8:00 as a whole; and a bad hour beside a good
    // minute is replaced alone, so "x:30" becomes 8:30.
    EXPECT_EQ(ParentalControlsScreen::parseTimeOfDay(std::nullopt), QTime(8, 0));
    EXPECT_EQ(ParentalControlsScreen::parseTimeOfDay(QStringLiteral("7:5")), QTime(7, 5));
    EXPECT_EQ(ParentalControlsScreen::parseTimeOfDay(QStringLiteral("0730")), QTime(8, 0));
    EXPECT_EQ(ParentalControlsScreen::parseTimeOfDay(QStringLiteral("7:30:00")), QTime(8, 0));
    EXPECT_EQ(ParentalControlsScreen::parseTimeOfDay(QStringLiteral("x:30")), QTime(8, 30));
    // The value alone is not enough to judge an input: an empty text and a bad one both give no
    // number, but the first is valid and means "no limit". The bounds 0 and 10000 are included,
    // signs and hexadecimal are not, and eleven digits must be refused instead of overflowing an
    // int.
    const std::tuple<const char*, bool, std::optional<int>> limits[] = {
        {"", true, std::nullopt}, {"0", true, 0},    {"10000", true, 10000}, {"10001", false, std::nullopt},
        {"-1", false, std::nullopt}, {"0x10", false, std::nullopt}, {"+5", false, std::nullopt},
        {"99999999999", false, std::nullopt}, {"1 0", false, std::nullopt},
    };
    for (const auto& [text, valid, value] : limits) {
        SCOPED_TRACE(text);
        bool ok = false;
        EXPECT_EQ(ParentalControlsScreen::parseMessageLimit(QString::fromLatin1(text), &ok), value);
        EXPECT_EQ(ok, valid);
    }
}

// ---- Undo-send and ghost mode --------------------------------------------------------------------

TEST_F(SettingsScreensTest, UndoSendSecondsChangeTheRecallWindow) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    auto* screen = open<UndoSendSettingsScreen>(a, QStringLiteral("/undo-send-settings"));
    ASSERT_NE(screen, nullptr);
    SessionService& session = a.app().services().get<SessionService>();
    const MessageRecallService& recall = a.app().services().get<MessageRecallService>();
    EXPECT_TRUE(screen->undoSendEnabled());
    EXPECT_EQ(screen->undoSendSeconds(), 30);
    // The recall service has to agree with the screen before anything is clicked, so the later
    // comparisons start from a known 30 seconds.
    EXPECT_EQ(recall.window(), std::chrono::seconds(30));
    // Switched off, the chips ignore taps.
    screen->enabledSwitch()->click();
    EXPECT_FALSE(session.undoSendEnabled);
    screen->chipFor(60)->click();
    // A tap on 60 while the feature is off must leave both the session and the recall window at
    // 30.
    EXPECT_EQ(session.undoSendSeconds, 30);
    EXPECT_EQ(recall.window(), std::chrono::seconds(30));
    screen->enabledSwitch()->click();
    // The row ends at 45, which is not the default. The new visit below can therefore tell a value
    // taken from the session from one that starts over at 30.
    for (int s : {60, 10, 45}) {
        screen->chipFor(s)->click();
        EXPECT_EQ(session.undoSendSeconds, s);
        EXPECT_EQ(recall.window(), std::chrono::seconds(s));
    }
    // A new visit starts from the session's values.
    a.router().go(QStringLiteral("/settings"));
    screen = open<UndoSendSettingsScreen>(a, QStringLiteral("/undo-send-settings"));
    EXPECT_EQ(screen->undoSendSeconds(), 45);
}

// The ghost-mode switch and minute choice keep their widgets while the status panel is built anew
// around them: keys leave the focus where it was.
TEST_F(SettingsScreensTest, GhostModeControlsKeepTheFocusUnderKeys) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    ASSERT_TRUE(activate(a));
    auto* screen = open<GhostModeScreen>(a, QStringLiteral("/ghost-mode"));
    ASSERT_NE(screen, nullptr);
    pressOn(screen->ghostSwitch(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screen->statusTitle()->text() == QStringLiteral("UNSICHTBAR"); }));
    // The switch is asked for again after the status text has changed, so a new switch widget
    // without the focus would fail here.
    EXPECT_EQ(QApplication::focusWidget(), screen->ghostSwitch()) << focusedText();
    const int minutes = screen->minutesBox()->currentIndex();
    pressOn(screen->minutesBox(), Qt::Key_Down);
    // Makes sure the key did something. If the index had stayed, no change would have been handled
    // and the focus check after it would mean nothing.
    ASSERT_NE(screen->minutesBox()->currentIndex(), minutes);
    EXPECT_EQ(QApplication::focusWidget(), screen->minutesBox()) << focusedText();
    pressOn(screen->ghostSwitch(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screen->statusTitle()->text() == QStringLiteral("SICHTBAR"); }));
    EXPECT_EQ(QApplication::focusWidget(), screen->ghostSwitch()) << focusedText();
}

TEST_F(SettingsScreensTest, GhostModeChangesThePresenceFrames) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    // One ghost-mode minute lasts 40 ms here, so the five minutes chosen below are over after 200
    // ms. The restart after it lets the App start with this value.
    a.ghostModeMinute = std::chrono::milliseconds(40);
    a.restart();
    login(a);
    // The login announces "online" twice, the second time with a delay. Both have to be in before
    // the list is taken as the base, or the late one would look like the result of the first step.
    ASSERT_TRUE(waitUntil([&] { return presenceStatuses(env.server, QStringLiteral("alice")).size() >= 2; }));
    auto* screen = open<GhostModeScreen>(a, QStringLiteral("/ghost-mode"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("SICHTBAR"));
    const auto frames = [&] { return presenceStatuses(env.server, QStringLiteral("alice")); };
    const QStringList atLogin = frames();
    EXPECT_EQ(atLogin, QStringList({QStringLiteral("online"), QStringLiteral("online")}));

    struct Step {
        const char* what;
        std::function<void()> act;
        // Each step's frames are added to the expected history and the whole history is compared.
        // A step that sends nothing passes at once, but a stray frame from it would still break
        // the comparison of the next step.
        QStringList added;  // presence frames this step sends
        bool ghost;
    };
    const Step steps[] = {
        {"switch on", [&] { screen->ghostSwitch()->click(); }, {QStringLiteral("offline")}, true},
        {"switch off", [&] { screen->ghostSwitch()->click(); }, {QStringLiteral("online")}, false},
        {"minutes while off", [&] {
             screen->minutesBox()->setCurrentIndex(1);
             // setCurrentIndex does not emit activated, which a QComboBox sends for a choice made
             // by the user. The signal is emitted by hand so that the screen handles the choice.
             emit screen->minutesBox()->activated(1);
         }, {}, false},
        {"switch on with 5 minutes: reappears by itself", [&] { screen->ghostSwitch()->click(); },
         {QStringLiteral("offline"), QStringLiteral("online")}, false},
    };
    QStringList expected = atLogin;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        expected += s.added;
        EXPECT_TRUE(waitUntil([&] { return frames() == expected; })) << frames().join(QLatin1Char(',')).toStdString();
        // Polled like the frames. In the last step the flag goes on and then off again by itself,
        // and the value expected is the one after the timer has run out.
        EXPECT_TRUE(waitUntil([&] { return a.app().services().get<SessionService>().ghostModeEnabled == s.ghost; }));
    }
    EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("SICHTBAR"));
    EXPECT_EQ(screen->minutes(), 5);

    // Ghost mode held across a new login sends no "online".
    screen->minutesBox()->setCurrentIndex(0);
    // Index 0 is "Aus", so no timer ends the ghost this time and it still holds when the user logs
    // in again.
    emit screen->minutesBox()->activated(0);
    screen->ghostSwitch()->click();
    expected += QStringLiteral("offline");
    ASSERT_TRUE(waitUntil([&] { return frames() == expected; }));
    // Log out and in again: the login announces nothing while the ghost holds.
    a.router().go(QStringLiteral("/settings"));
    auto* settings = open<SettingsScreen>(a, QStringLiteral("/settings"));
    ASSERT_NE(settings, nullptr);
    settings->row(QStringLiteral("Abmelden"))->activate();
    ui::GlassDialog* bye = waitDialog(settings, QStringLiteral("Abmelden?"));
    ASSERT_NE(bye, nullptr);
    bye->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return a.router().location() == QStringLiteral("/login"); }));
    // Makes the wait inside login depend on the second login; the record of the first could
    // otherwise satisfy it at once.
    a.forgetLoginSetUps();
    // The frames of the first login contain "online" and have to go before the search for that
    // word makes sense.
    env.server.clearReceived();
    login(a);
    // Longer than the repeated login presence (500 ms) would take.
    EXPECT_FALSE(waitUntil([&] { return frames().contains(QStringLiteral("online")); }, 1000));
}

TEST_F(SettingsScreensTest, GhostModeOutlivesItsScreenButItsTimerDoesNot) {
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    login(a);
    auto* screen = open<GhostModeScreen>(a, QStringLiteral("/ghost-mode"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->minutesBox()->currentText(), QStringLiteral("Aus"));
    screen->minutesBox()->setCurrentIndex(2);
    // The minute length is left as it is in this test, so the timer is still running when it is
    // checked below and cannot end the ghost during the test.
    emit screen->minutesBox()->activated(2);
    screen->ghostSwitch()->click();
    EXPECT_TRUE(screen->timerRunning());
    EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("UNSICHTBAR"));
    // Leaving ends the timer with the screen; a new visit shows the ghost on and "Aus".
    a.router().go(QStringLiteral("/settings"));
    screen = open<GhostModeScreen>(a, QStringLiteral("/ghost-mode"));
    ASSERT_NE(screen, nullptr);
    // The flag lives in the session service and outlasts the screen, while the timer and the
    // chosen minutes belong to the screen. The new visit therefore shows the ghost still on, but
    // with nothing that would end it.
    EXPECT_TRUE(a.app().services().get<SessionService>().ghostModeEnabled);
    EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("UNSICHTBAR"));
    EXPECT_EQ(screen->minutesBox()->currentText(), QStringLiteral("Aus"));
    EXPECT_FALSE(screen->timerRunning());
}

}  // namespace
}  // namespace brenvoly::testing
