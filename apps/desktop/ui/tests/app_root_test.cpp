// The App as a whole against the loopback test server: start-up and window, the per-login steps,
// logout, a second user on the same App, and the failed-encryption login.
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/session_service.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/main_shell.h"
#include "shared/models/jid.h"
#include "support/log_capture.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

// Reduces the frames the server received from one user to the wanted types, in order of arrival.
// Frames of other types drop out, so they cannot disturb a comparison of the order; a frame
// without a type counts as an empty one.
QStringList frameTypes(const TestServer& server, const QString& user, const QStringList& wanted) {
    QStringList out;
    for (const Json& f : server.receivedFrames(user)) {
        const QString type = QString::fromStdString(f.value("type", std::string()));
        if (wanted.contains(type)) out.append(type);
    }
    return out;
}

// Logs out the way a user does, through the confirmation dialog. It gives false when the main
// screen or the dialog is not there, and otherwise waits for the login route, so callers can go on
// to the next login directly.
bool logOut(AppRoot& root) {
    MainScreen* main = root.screen<MainScreen>();
    if (!main) return false;
    main->_confirmLogout();
    if (!main->logoutDialog()) return false;
    for (QPushButton* b : main->logoutDialog()->findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Abmelden")) b->click();
    }
    return waitUntil([&root] { return root.router().location() == QLatin1String("/login"); });
}

class AppRootTest : public ::testing::Test {
protected:
    // Each test makes its App as a local variable, so the App is destroyed before the server and
    // the folder held here.
    QTemporaryDir dir;
    AppServerEnv env;
};

TEST_F(AppRootTest, StartUpPreparesTheWindowAndShowsTheLoginScreen) {
    // Created before the App, so that the lines logged during start-up are captured.
    LogCapture log;
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    ASSERT_TRUE(a.waitReady());
    QMainWindow& w = a.window();
    // The window becomes visible on its own schedule, so its geometry is read only after this
    // wait.
    ASSERT_TRUE(waitUntil([&w] { return w.isVisible(); }));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brenvoly Shell"));
    EXPECT_EQ(w.size(), QSize(1200, 800));
    EXPECT_EQ(w.minimumSize(), QSize(800, 600));
    // Centred in the display's visible area: (1920 - 1200) / 2, (1080 - 800) / 2.
    EXPECT_EQ(w.pos(), QPoint(360, 140));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(13, 13, 13));
    EXPECT_EQ(a.router().location(), QStringLiteral("/login"));
    // The loading page said "LOADING..." until the services stood.
    auto* loading = a.view().findChild<QLabel*>(QStringLiteral("loadingPage"));
    // The page is hidden, not deleted: findChild also returns invisible widgets, which lets its
    // text be checked after the fact.
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->text(), QStringLiteral("LOADING..."));
    EXPECT_FALSE(loading->isVisible());
    // Tray and notifier fail in this test; start-up goes on and logs each.
    EXPECT_TRUE(log.contains(QStringLiteral("Tray init failed: no tray in this test")));
    EXPECT_TRUE(log.contains(QStringLiteral("Notification init error: no notifier in this test")));
}

// Checks the order in which a login announces itself to the server: first the keys, then the
// presence, then the request for conversations.
TEST_F(AppRootTest, PerLoginStepsRunInOrderOncePerUser) {
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    ASSERT_TRUE(a.waitReady());
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice")));
    // Only these three types are compared, so other traffic of the login may fall between them.
    const QStringList wanted{QStringLiteral("keys_upload"), QStringLiteral("presence"), QStringLiteral("conversations")};
    // The presence is sent again 500 ms later.
    ASSERT_TRUE(waitUntil([&] { return frameTypes(env.server, QStringLiteral("alice"), wanted).count(QStringLiteral("presence")) >= 2; }));
    // Read again after the wait, so that the list surely contains the second presence.
    const QStringList order = frameTypes(env.server, QStringLiteral("alice"), wanted);
    // Four frames at least: one upload, one conversations request and two presences.
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order.mid(0, 3), (QStringList{QStringLiteral("keys_upload"), QStringLiteral("presence"),
                                            QStringLiteral("conversations")}));
    // The repeat concerns the presence alone; the keys are uploaded a single time.
    EXPECT_EQ(order.count(QStringLiteral("keys_upload")), 1);
    EXPECT_EQ(a.chat().currentUserJid(), normalizeJid(QStringLiteral("alice")));
    EXPECT_TRUE(a.chat().accountReady());
    EXPECT_EQ(a.app().lastAuthenticatedUser(), QStringLiteral("alice"));
    ASSERT_TRUE(waitUntil([&] { return a.screen<MainScreen>() != nullptr; }));
    EXPECT_EQ(a.router().location(), QStringLiteral("/"));
    // An ASSERT, since the next line dereferences the shell.
    ASSERT_NE(a.router().shell(), nullptr);
    EXPECT_EQ(a.router().shell()->accountName(), QStringLiteral("alice"));
}

// Both users log in on the same running App, with no restart between them, so whatever logout
// failed to clear would show up in carol's session.
TEST_F(AppRootTest, LogoutClearsTheUserAndASecondUserSeesNothingOfTheFirst) {
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    env.server.addAccount(QStringLiteral("carol"), QStringLiteral("pw-carol"));
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    ASSERT_TRUE(a.waitReady());
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice")));
    // There is no account for bob on the server, but sending is enough to create the conversation
    // on alice's side, which the logout then has to remove from view.
    waitTask(a.chat().sendMessage(QStringLiteral("bob"), QStringLiteral("an bob")));
    ASSERT_TRUE(a.chat().getConversation(normalizeJid(QStringLiteral("bob"))).has_value());

    ASSERT_TRUE(logOut(a));
    EXPECT_TRUE(a.chat().conversations().isEmpty());
    EXPECT_EQ(a.chat().currentUserJid().value_or(QString()), normalizeJid(QString()));
    EXPECT_EQ(a.app().lastAuthenticatedUser(), std::nullopt);
    EXPECT_FALSE(a.app().loggedIn());
    // The main screen's remembered conversation is cleared as well, so that the next user does not
    // open on a chat of the previous one.
    EXPECT_EQ(a.router().mainScreenController().rememberedJid(), std::nullopt);
    // The user's keys and sessions are gone from memory too.
    const EncryptionService& crypto = a.app().services().get<EncryptionService>();
    EXPECT_EQ(crypto.currentUser(), std::nullopt);
    EXPECT_FALSE(crypto.hasSession(normalizeJid(QStringLiteral("bob"))));

    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("carol"), QStringLiteral("pw-carol")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("carol")));
    EXPECT_EQ(a.chat().currentUserJid(), normalizeJid(QStringLiteral("carol")));
    // Checked once carol's set-up is finished, when her own data is in place.
    EXPECT_TRUE(a.chat().conversations().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return a.screen<MainScreen>() != nullptr; }));
    // The empty list and the missing selection show the same on the screen itself, not only in the
    // provider.
    EXPECT_TRUE(a.screen<MainScreen>()->conversationList()->emptyState()->isVisible());
    EXPECT_FALSE(a.screen<MainScreen>()->selectedJid().has_value());
}

// Three logins on one App: alice normally, carol with a failing keychain, then alice again. The
// messages to bob and dave act as markers, one per user, that tell whose store is open.
TEST_F(AppRootTest, AFailingLoginStepNeverLeavesThePreviousUsersStateActive) {
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    env.server.addAccount(QStringLiteral("carol"), QStringLiteral("pw-carol"));
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    ASSERT_TRUE(a.waitReady());
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice")));
    waitTask(a.chat().sendMessage(QStringLiteral("bob"), QStringLiteral("an bob")));
    ASSERT_TRUE(logOut(a));

    // Started only after alice's session, so the error line found below belongs to carol's login.
    LogCapture log;
    a.keychain().setFailing(true);
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("carol"), QStringLiteral("pw-carol")));
    // The set-up still reports its end although the encryption step fails, so this wait works for
    // the failing login too.
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("carol")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("DesktopApp: Encryption init error (non-fatal): ")));
    // Still logged in, and everything account-bound is carol's.
    EXPECT_TRUE(a.app().loggedIn());
    EXPECT_EQ(a.chat().currentUserJid(), normalizeJid(QStringLiteral("carol")));
    EXPECT_TRUE(a.chat().conversations().isEmpty());
    // Written while carol's encryption is not set up. If alice's state were still active, this
    // conversation would land in her store and be found at the end.
    waitTask(a.chat().sendMessage(QStringLiteral("dave"), QStringLiteral("an dave")));
    ASSERT_TRUE(logOut(a));

    a.keychain().setFailing(false);
    // Alice is already in the list from her first login; without clearing it, the wait below would
    // return before her second set-up is done.
    a.forgetLoginSetUps();
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice")));
    // Alice's store holds her conversation and nothing carol wrote.
    EXPECT_TRUE(a.chat().getConversation(normalizeJid(QStringLiteral("bob"))).has_value());
    EXPECT_FALSE(a.chat().getConversation(normalizeJid(QStringLiteral("dave"))).has_value());
}

// Here the user is the same before and after, but the App is new and cannot read her keys, so the
// account must be switched on although the encryption step fails.
TEST_F(AppRootTest, AFailedEncryptionSetUpStillSwitchesTheEngineToTheUser) {
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    AppRoot a(env, dir.path() + QStringLiteral("/a"));
    ASSERT_TRUE(a.waitReady());
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice")));
    // Leaves a conversation in the folder that the restarted App must show again.
    waitTask(a.chat().sendMessage(QStringLiteral("bob"), QStringLiteral("an bob")));
    ASSERT_TRUE(logOut(a));

    // A new start whose keychain lost the key store's seal key: alice's keys cannot be loaded.
    LogCapture log;
    a.restartWithEmptyKeychain();
    ASSERT_TRUE(a.waitReady());
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    // The rebuild emptied the list of finished set-ups, so no `forgetLoginSetUps` is needed before
    // this wait.
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("DesktopApp: Encryption init error (non-fatal): ")));
    EXPECT_TRUE(a.app().loggedIn());
    EXPECT_EQ(a.chat().currentUserJid(), normalizeJid(QStringLiteral("alice")));
    // The account counts as ready even without loaded keys.
    EXPECT_TRUE(a.chat().accountReady());
    // The conversation from before the restart is there again, although the key set-up failed.
    EXPECT_TRUE(a.chat().getConversation(normalizeJid(QStringLiteral("bob"))).has_value());
}

}  // namespace
}  // namespace brenvoly::testing
