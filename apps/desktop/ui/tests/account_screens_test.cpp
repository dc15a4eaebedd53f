// The login, registration and recovery screens against the test server: their checks, the
// German error lines, the recovery-code card and the Enter rules.
#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "desktop/ui/login_screen.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/recover_screen.h"
#include "desktop/ui/register_screen.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

class AccountScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.rest.addInviteCode(QStringLiteral("INVITE-1"));
        root = std::make_unique<AppRoot>(env, dir.path() + QStringLiteral("/a"));
        ASSERT_TRUE(root->waitReady());
        ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    }
    QTemporaryDir dir;
    AppServerEnv env;
    std::unique_ptr<AppRoot> root;
};

TEST_F(AccountScreensTest, LoginChecksFieldsAndShowsTheServersAnswer) {
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    LoginScreen* login = root->screen<LoginScreen>();
    EXPECT_EQ(login->accessibleName(), QStringLiteral("brenvoly Anmeldung"));
    // Enter in the user-name field only moves the focus.
    login->userNameField()->setFocus();
    login->userNameField()->setText(QStringLiteral("   "));
    QTest::keyClick(login->userNameField(), Qt::Key_Return);
    EXPECT_FALSE(login->busy());
    EXPECT_TRUE(login->passwordField()->hasFocus() || QApplication::focusWidget() == login->passwordField());
    login->passwordField()->setText(QStringLiteral("x"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    EXPECT_EQ(login->errorLine()->message(), QStringLiteral("Benutzername und Passwort sind erforderlich"));
    EXPECT_EQ(login->errorLine()->accessibleName(), QStringLiteral("Fehler: Benutzername und Passwort sind erforderlich"));

    // A wrong password: the error line, the fields keep their text.
    login->userNameField()->setText(QStringLiteral("  alice  "));
    login->passwordField()->setText(QStringLiteral("wrong"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([login] { return !login->busy() && login->errorLine()->isVisible(); }));
    EXPECT_EQ(login->errorLine()->message(), QStringLiteral("Authentication failed"));
    EXPECT_EQ(login->userNameField()->text(), QStringLiteral("  alice  "));
    EXPECT_EQ(root->router().location(), QStringLiteral("/login"));

    // The right one: the main shell.
    login->passwordField()->setText(QStringLiteral("pw-alice"));
    login->loginButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
    EXPECT_EQ(root->router().location(), QStringLiteral("/"));
}

TEST_F(AccountScreensTest, PasswordToggleAndLinks) {
    LoginScreen* login = root->screen<LoginScreen>();
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(login->passwordToggle()->accessibleName(), QStringLiteral("Passwort anzeigen"));
    login->passwordToggle()->click();
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(login->passwordToggle()->toolTip(), QStringLiteral("Passwort verbergen"));
    login->userNameField()->setText(QStringLiteral("  bob "));
    login->recoverLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RecoverScreen>() != nullptr; }));
    EXPECT_EQ(root->screen<RecoverScreen>()->userNameField()->text(), QStringLiteral("bob"));
    root->screen<RecoverScreen>()->backButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    EXPECT_TRUE(root->screen<LoginScreen>()->userNameField()->text().isEmpty());
    root->screen<LoginScreen>()->registerLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RegisterScreen>() != nullptr; }));
    EXPECT_EQ(root->router().location(), QStringLiteral("/register"));
}

TEST_F(AccountScreensTest, RegistrationChecksInOrder) {
    root->router().go(QStringLiteral("/register"));
    RegisterScreen* reg = root->screen<RegisterScreen>();
    ASSERT_NE(reg, nullptr);
    struct Row {
        const char* user;
        const char* password;
        const char* confirmation;
        const char* invite;
        bool age;
        const char* error;
    };
    const Row rows[] = {
        {"", "", "", "", false, "Benutzername und Passwort sind erforderlich"},
        {"neu", "geheimnis", "geheimnis", "   ", true, "Einladungscode ist erforderlich"},
        {"neu", "geheimnis", "geheimnis ", "INVITE-1", true, "Passwörter stimmen nicht überein"},
        {"neu", "geheimnis", "", "INVITE-1", true, "Passwörter stimmen nicht überein"},
        {"neu", "geheimnis", "geheimnis", "INVITE-1", false, "Bitte Altersbestätigung setzen"},
        {"neu", "geheimnis", "geheimnis", "FALSCH", true, nullptr},  // the server's text
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error ? r.error : "server");
        const int requests = env.rest.requestCount();
        reg->userNameField()->setText(QString::fromUtf8(r.user));
        reg->passwordField()->setText(QString::fromUtf8(r.password));
        reg->confirmField()->setText(QString::fromUtf8(r.confirmation));
        reg->inviteField()->setText(QString::fromUtf8(r.invite));
        reg->ageTick()->setChecked(r.age);
        QTest::keyClick(reg->inviteField(), Qt::Key_Return);
        if (r.error) {
            EXPECT_EQ(reg->errorLine()->message(), QString::fromUtf8(r.error));
            EXPECT_EQ(env.rest.requestCount(), requests);
        } else {
            ASSERT_TRUE(waitUntil([reg] { return reg->submitButton()->isEnabled() && reg->errorLine()->isVisible() &&
                                                 reg->errorLine()->message().contains(QStringLiteral("Einladungscode")); }));
            EXPECT_EQ(reg->recoveryCard(), nullptr);
        }
    }
}

TEST_F(AccountScreensTest, RegisterCopyCodeLogOutWrongAndRightLoginThenRecover) {
    root->screen<LoginScreen>()->registerLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RegisterScreen>() != nullptr; }));
    RegisterScreen* reg = root->screen<RegisterScreen>();
    reg->userNameField()->setText(QStringLiteral("neu"));
    reg->passwordField()->setText(QStringLiteral("geheim-passwort-1"));
    reg->confirmField()->setText(QStringLiteral("geheim-passwort-1"));
    reg->inviteField()->setText(QStringLiteral(" INVITE-1 "));
    reg->ageTick()->setChecked(true);
    reg->submitButton()->click();
    ASSERT_TRUE(waitUntil([reg] { return reg->recoveryCard() != nullptr; }));
    const QString code = env.rest.recoveryCodeOf(QStringLiteral("neu")).value_or(QString());
    ASSERT_FALSE(code.isEmpty());
    RecoveryCodePanel* card = reg->recoveryCard();
    EXPECT_EQ(card->codeLabel()->text(), code);
    EXPECT_EQ(reg->accessibleName(), QStringLiteral("brenvoly Wiederherstellungs-Code"));
    EXPECT_FALSE(reg->backButton()->isVisible());
    card->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Kopiert"));
    // "Weiter" works only once the tick is set.
    EXPECT_FALSE(card->continueButton()->isEnabled());
    card->savedTick()->setChecked(true);
    ASSERT_TRUE(card->continueButton()->isEnabled());
    card->continueButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));

    // Log out, a wrong then the right password.
    MainScreen* main = root->screen<MainScreen>();
    main->_confirmLogout();
    for (QPushButton* b : main->logoutDialog()->findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Abmelden")) b->click();
    }
    ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    LoginScreen* login = root->screen<LoginScreen>();
    login->userNameField()->setText(QStringLiteral("neu"));
    login->passwordField()->setText(QStringLiteral("falsch"));
    login->loginButton()->click();
    ASSERT_TRUE(waitUntil([login] { return login->errorLine()->isVisible() && !login->busy(); }));
    EXPECT_EQ(login->errorLine()->message(), QStringLiteral("Authentication failed"));

    // Recovery with the code sets a new password and shows a new code.
    login->recoverLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RecoverScreen>() != nullptr; }));
    RecoverScreen* rec = root->screen<RecoverScreen>();
    EXPECT_EQ(rec->userNameField()->text(), QStringLiteral("neu"));
    rec->codeField()->setText(code);
    rec->passwordField()->setText(QStringLiteral("neu-passwort-2"));
    rec->confirmField()->setText(QString());
    QTest::keyClick(rec->confirmField(), Qt::Key_Return);
    EXPECT_EQ(rec->errorLine()->message(), QStringLiteral("Passwörter stimmen nicht überein"));
    rec->confirmField()->setText(QStringLiteral("neu-passwort-2"));
    QTest::keyClick(rec->confirmField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([rec] { return rec->recoveryCard() != nullptr; }));
    const QString next = env.rest.recoveryCodeOf(QStringLiteral("neu")).value_or(QString());
    EXPECT_NE(next, code);
    EXPECT_EQ(rec->recoveryCard()->codeLabel()->text(), next);
    rec->recoveryCard()->savedTick()->setChecked(true);
    rec->recoveryCard()->continueButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    EXPECT_TRUE(root->screen<LoginScreen>()->userNameField()->text().isEmpty());
    EXPECT_TRUE(root->loginThroughScreen(QStringLiteral("neu"), QStringLiteral("neu-passwort-2")));
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
}

TEST_F(AccountScreensTest, RecoveryNeedsEveryField) {
    root->router().go(QStringLiteral("/recover"));
    RecoverScreen* rec = root->screen<RecoverScreen>();
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->userNameField()->text().isEmpty());
    rec->userNameField()->setText(QStringLiteral("x"));
    rec->codeField()->setText(QStringLiteral("  "));
    rec->passwordField()->setText(QStringLiteral("p"));
    rec->confirmField()->setText(QStringLiteral("p"));
    rec->submitButton()->click();
    EXPECT_EQ(rec->errorLine()->message(), QStringLiteral("Alle Felder sind erforderlich"));
    rec->codeField()->setText(QStringLiteral("ABC"));
    rec->passwordField()->setText(QString());
    rec->submitButton()->click();
    EXPECT_EQ(rec->errorLine()->message(), QStringLiteral("Alle Felder sind erforderlich"));
}

}  // namespace
}  // namespace brenvoly::testing
