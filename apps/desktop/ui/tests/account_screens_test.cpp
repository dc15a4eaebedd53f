// The login, registration and recovery screens against the test server: their checks, the
// German error lines, the recovery-code card and the Enter rules.
#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/auth/auth_card.h"
#include "brenvoly_ui/auth/auth_link.h"
#include "brenvoly_ui/auth/auth_scaffold.h"
#include "desktop/ui/login_screen.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/recover_screen.h"
#include "desktop/ui/register_screen.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

// Each test gets a fresh loopback server and one App already on its login screen, so a test starts
// either from that screen or by sending the router to another route. Server state, such as
// accounts, the invite code and recovery codes, is read and set through `env`, while the App is
// driven through its widgets.
class AccountScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The code has to be known to the server before any test registers; a registration with
        // another code is refused by the server.
        env.rest.addInviteCode(QStringLiteral("INVITE-1"));
        root = std::make_unique<AppRoot>(env, dir.path() + QStringLiteral("/a"));
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests may use the login
        // screen without a null check of their own.
        ASSERT_TRUE(root->waitReady());
        ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    }
    // The order of these three members matters: they are destroyed from the last to the first, so
    // the App goes while the server it refers to and the folder it writes to still exist.
    QTemporaryDir dir;
    AppServerEnv env;
    std::unique_ptr<AppRoot> root;
};

// Walks one login screen through three attempts: empty fields, a wrong password and the right one.
// The same screen object serves all three, so what one attempt leaves in the fields is the start
// of the next.
TEST_F(AccountScreensTest, LoginChecksFieldsAndShowsTheServersAnswer) {
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    LoginScreen* login = root->screen<LoginScreen>();
    EXPECT_EQ(login->accessibleName(), QStringLiteral("brenvoly Anmeldung"));
    // Enter in the user-name field only moves the focus.
    login->userNameField()->setFocus();
    // Three spaces count as no name at all: with the password "x" filled in below, the
    // required-fields message still appears.
    login->userNameField()->setText(QStringLiteral("   "));
    QTest::keyClick(login->userNameField(), Qt::Key_Return);
    EXPECT_FALSE(login->busy());
    EXPECT_TRUE(login->passwordField()->hasFocus() || QApplication::focusWidget() == login->passwordField());
    login->passwordField()->setText(QStringLiteral("x"));
    // The message is read straight after the key press, without a wait, so this check has to run
    // inside the key event and not after a server round trip.
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    EXPECT_EQ(login->errorLine()->message(), QStringLiteral("Benutzername und Passwort sind erforderlich"));
    EXPECT_EQ(login->errorLine()->accessibleName(), QStringLiteral("Fehler: Benutzername und Passwort sind erforderlich"));

    // A wrong password: the error line, the fields keep their text.
    login->userNameField()->setText(QStringLiteral("  alice  "));
    login->passwordField()->setText(QStringLiteral("wrong"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    // The error line is already up from the empty-field check, so its visibility alone would not
    // show that the server has answered; the form must be idle again too.
    ASSERT_TRUE(waitUntil([login] { return !login->busy() && login->errorLine()->isVisible(); }));
    EXPECT_EQ(login->errorLine()->message(), QStringLiteral("Authentication failed"));
    EXPECT_EQ(login->userNameField()->text(), QStringLiteral("  alice  "));
    // A refused login stays on the login route.
    EXPECT_EQ(root->router().location(), QStringLiteral("/login"));

    // The right one: the main shell.
    login->passwordField()->setText(QStringLiteral("pw-alice"));
    // The name field still holds "  alice  " while the account is "alice", so this login passes
    // only because the outer spaces are dropped before the account is looked up.
    login->loginButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
    EXPECT_EQ(root->router().location(), QStringLiteral("/"));
}

// The toggle's label names what the next click does: "Passwort anzeigen" while the text is hidden,
// "Passwort verbergen" once it is shown.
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
    // The recovery link hands over the typed name without its outer spaces: "  bob " arrives as
    // "bob".
    EXPECT_EQ(root->screen<RecoverScreen>()->userNameField()->text(), QStringLiteral("bob"));
    root->screen<RecoverScreen>()->backButton()->click();
    // The screen is fetched anew after each change of route, because `screen` returns the one
    // visible now and a pointer from before the change may no longer be valid.
    ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    // The name travels only towards recovery; going back gives an empty login form.
    EXPECT_TRUE(root->screen<LoginScreen>()->userNameField()->text().isEmpty());
    root->screen<LoginScreen>()->registerLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RegisterScreen>() != nullptr; }));
    EXPECT_EQ(root->router().location(), QStringLiteral("/register"));
}

// Drives one registration form through a table of inputs. The first row breaks several rules at
// once and must report the missing name and password; the next four break one rule each; the last
// passes the local checks and is refused by the server.
TEST_F(AccountScreensTest, RegistrationChecksInOrder) {
    root->router().go(QStringLiteral("/register"));
    // Fetched without a wait, so `go` must have the new screen visible by the time it returns.
    RegisterScreen* reg = root->screen<RegisterScreen>();
    ASSERT_NE(reg, nullptr);
    struct Row {
        const char* user;
        const char* password;
        const char* confirmation;
        const char* invite;
        bool age;
        // Null marks the row whose answer comes from the server and therefore has to be waited
        // for.
        const char* error;
    };
    // Blanks are treated differently by field: an invite code of three spaces counts as missing,
    // but "geheimnis " with one trailing space does not match "geheimnis", so passwords are
    // compared exactly as typed.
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
        // Taken before the form is sent: a row that fails a local check must leave this count
        // unchanged, which proves that nothing went to the REST API.
        const int requests = env.rest.requestCount();
        // Every field is set again for each row, because the form is the same object throughout
        // and would otherwise keep the previous row's values.
        reg->userNameField()->setText(QString::fromUtf8(r.user));
        reg->passwordField()->setText(QString::fromUtf8(r.password));
        reg->confirmField()->setText(QString::fromUtf8(r.confirmation));
        reg->inviteField()->setText(QString::fromUtf8(r.invite));
        reg->ageTick()->setChecked(r.age);
        // Enter in the invite field submits the form, so the table covers that key as well as the
        // checks.
        QTest::keyClick(reg->inviteField(), Qt::Key_Return);
        if (r.error) {
            // The table holds UTF-8 bytes, and the umlauts in "Passwörter" compare equal only
            // after decoding them as UTF-8.
            EXPECT_EQ(reg->errorLine()->message(), QString::fromUtf8(r.error));
            EXPECT_EQ(env.rest.requestCount(), requests);
        } else {
            // The line still shows the age message of the row before, so being visible is not
            // enough; the word "Einladungscode" marks the server's answer, and the enabled button
            // shows that the request is over.
            ASSERT_TRUE(waitUntil([reg] { return reg->submitButton()->isEnabled() && reg->errorLine()->isVisible() &&
                                                 reg->errorLine()->message().contains(QStringLiteral("Einladungscode")); }));
            // A refused registration must not show a recovery code.
            EXPECT_EQ(reg->recoveryCard(), nullptr);
        }
    }
}

// Follows one account through its whole life: registration, the one-time code, logout, a failed
// login, recovery with that code and a login with the new password. Each stage needs what the one
// before left behind, above all the code read from the server and the name typed at the failed
// login.
TEST_F(AccountScreensTest, RegisterCopyCodeLogOutWrongAndRightLoginThenRecover) {
    root->screen<LoginScreen>()->registerLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RegisterScreen>() != nullptr; }));
    RegisterScreen* reg = root->screen<RegisterScreen>();
    reg->userNameField()->setText(QStringLiteral("neu"));
    reg->passwordField()->setText(QStringLiteral("geheim-passwort-1"));
    reg->confirmField()->setText(QStringLiteral("geheim-passwort-1"));
    // The invite code is accepted with a space on either side, so the form drops them before the
    // server compares it with "INVITE-1".
    reg->inviteField()->setText(QStringLiteral(" INVITE-1 "));
    reg->ageTick()->setChecked(true);
    reg->submitButton()->click();
    ASSERT_TRUE(waitUntil([reg] { return reg->recoveryCard() != nullptr; }));
    // The server's own record is the yardstick for what the card shows. It is checked for being
    // non-empty first, since two empty strings would also compare equal.
    const QString code = env.rest.recoveryCodeOf(QStringLiteral("neu")).value_or(QString());
    ASSERT_FALSE(code.isEmpty());
    ui::RecoveryCodeCard* card = reg->recoveryCard();
    EXPECT_EQ(card->codeBox()->text(), code);
    // While the card is up, the screen announces itself under another name and hides its back
    // button, so the user is not led away from a code that still has to be saved.
    EXPECT_EQ(reg->accessibleName(), QStringLiteral("brenvoly Wiederherstellungs-Code"));
    EXPECT_FALSE(reg->backButton()->isVisible());
    // The focus is on the code, where the card begins.
    EXPECT_EQ(QApplication::focusWidget(), card->codeBox());
    card->copyButton()->click();
    // The clipboard is read at once, so the copy has to happen within the click.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Kopiert"));
    // "Weiter" works only once the tick is set.
    EXPECT_FALSE(card->continueButton()->isEnabled());
    card->confirmation()->setChecked(true);
    // An ASSERT, because the click below would do nothing on a disabled button and the test would
    // then only time out waiting for the main screen.
    ASSERT_TRUE(card->continueButton()->isEnabled());
    card->continueButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));

    // Log out, a wrong then the right password.
    MainScreen* main = root->screen<MainScreen>();
    // The call returns with the dialog still open, which lets the test press a button in it from
    // the same thread; a dialog that blocked here would never be answered.
    main->_confirmLogout();
    // The button is picked by its label, so a changed caption would leave the dialog open and the
    // wait below would fail.
    for (QPushButton* b : main->logoutDialog()->findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Abmelden")) b->click();
    }
    ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    LoginScreen* login = root->screen<LoginScreen>();
    login->userNameField()->setText(QStringLiteral("neu"));
    login->passwordField()->setText(QStringLiteral("falsch"));
    login->loginButton()->click();
    // Both conditions are needed: the line shows that an answer is there, and the idle form shows
    // that the request is finished before the next step leaves the screen.
    ASSERT_TRUE(waitUntil([login] { return login->errorLine()->isVisible() && !login->busy(); }));
    EXPECT_EQ(login->errorLine()->message(), QStringLiteral("Authentication failed"));

    // Recovery with the code sets a new password and shows a new code.
    login->recoverLink()->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<RecoverScreen>() != nullptr; }));
    RecoverScreen* rec = root->screen<RecoverScreen>();
    // Nobody typed this name here: the failed login kept "neu" in its field and the link passed it
    // on.
    EXPECT_EQ(rec->userNameField()->text(), QStringLiteral("neu"));
    rec->codeField()->setText(code);
    rec->passwordField()->setText(QStringLiteral("neu-passwort-2"));
    // The other three fields are filled, and an empty confirmation is reported as a mismatch, not
    // as a missing field.
    rec->confirmField()->setText(QString());
    QTest::keyClick(rec->confirmField(), Qt::Key_Return);
    EXPECT_EQ(rec->errorLine()->message(), QStringLiteral("Passwörter stimmen nicht überein"));
    rec->confirmField()->setText(QStringLiteral("neu-passwort-2"));
    QTest::keyClick(rec->confirmField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([rec] { return rec->recoveryCard() != nullptr; }));
    // Recovery replaces the code on the server, so it is read again; the card must show this
    // second code and not the one just used.
    const QString next = env.rest.recoveryCodeOf(QStringLiteral("neu")).value_or(QString());
    EXPECT_NE(next, code);
    EXPECT_EQ(rec->recoveryCard()->codeBox()->text(), next);
    // Ticking the box has to enable the button at once, as the click follows without a wait.
    rec->recoveryCard()->confirmation()->setChecked(true);
    rec->recoveryCard()->continueButton()->click();
    // Recovery ends at the login screen, unlike registration, which goes straight to the main
    // shell.
    ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
    EXPECT_TRUE(root->screen<LoginScreen>()->userNameField()->text().isEmpty());
    // The helper returns true as soon as it has typed the data and pressed Enter; that the new
    // password is accepted is shown by the main screen in the next wait.
    EXPECT_TRUE(root->loginThroughScreen(QStringLiteral("neu"), QStringLiteral("neu-passwort-2")));
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
}

// Opened by route and without a name, so this form starts empty, unlike the one reached through
// the login screen's link.
TEST_F(AccountScreensTest, RecoveryNeedsEveryField) {
    root->router().go(QStringLiteral("/recover"));
    RecoverScreen* rec = root->screen<RecoverScreen>();
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->userNameField()->text().isEmpty());
    rec->userNameField()->setText(QStringLiteral("x"));
    // Two spaces count as a missing code, although the other three fields are filled.
    rec->codeField()->setText(QStringLiteral("  "));
    rec->passwordField()->setText(QStringLiteral("p"));
    rec->confirmField()->setText(QStringLiteral("p"));
    rec->submitButton()->click();
    EXPECT_EQ(rec->errorLine()->message(), QStringLiteral("Alle Felder sind erforderlich"));
    rec->codeField()->setText(QStringLiteral("ABC"));
    // The empty password now also differs from the confirmation "p", yet the message stays the one
    // for a missing field, so that check comes before the comparison.
    rec->passwordField()->setText(QString());
    rec->submitButton()->click();
    EXPECT_EQ(rec->errorLine()->message(), QStringLiteral("Alle Felder sind erforderlich"));
}

// Every part of the three sign-in screens is one of the library's sign-in components: the frame,
// the card, the fields, the button, the error line, the links and the recovery-code card.
TEST_F(AccountScreensTest, SignInScreensAreMadeOfTheLibrarysAuthComponents) {
    // The expected number of text fields and links for each route.
    struct Row {
        const char* route;
        int fields;
        int links;
    };
    for (const Row& r : {Row{"/login", 2, 2}, Row{"/register", 4, 0}, Row{"/recover", 4, 0}}) {
        SCOPED_TRACE(r.route);
        root->router().go(QString::fromUtf8(r.route));
        QWidget* screen = nullptr;
        // `screen` takes its type at compile time, so the route is matched by hand to one of three
        // calls. The result is kept as a plain QWidget, which is enough for searching its
        // children.
        ASSERT_TRUE(waitUntil([&] {
            if (QString::fromUtf8(r.route) == QLatin1String("/login")) screen = root->screen<LoginScreen>();
            if (QString::fromUtf8(r.route) == QLatin1String("/register")) screen = root->screen<RegisterScreen>();
            if (QString::fromUtf8(r.route) == QLatin1String("/recover")) screen = root->screen<RecoverScreen>();
            return screen != nullptr;
        }));
        // findChildren searches the whole tree below the screen, so a count of 1 also rules out a
        // second frame nested deeper.
        EXPECT_EQ(screen->findChildren<ui::AuthScaffold*>().size(), 1);
        EXPECT_EQ(screen->findChildren<ui::AuthCard*>().size(), 1);
        const QList<ui::AuthTextField*> fields = screen->findChildren<ui::AuthTextField*>();
        EXPECT_EQ(fields.size(), r.fields);
        // Each field must have a prefix icon set in its options.
        for (ui::AuthTextField* f : fields) EXPECT_FALSE(f->options().prefixIcon == std::nullopt);
        EXPECT_EQ(screen->findChildren<ui::AuthPrimaryButton*>().size(), 1);
        EXPECT_EQ(screen->findChildren<ui::AuthErrorText*>().size(), 1);
        EXPECT_EQ(screen->findChildren<ui::AuthLink*>().size(), r.links);
        // No input outside the library's field, and no push button of the App's own.
        for (QLineEdit* edit : screen->findChildren<QLineEdit*>()) {
            // The library's field wraps a QLineEdit as its direct child, so an edit with any other
            // parent was placed on the screen by itself. The accessible name in the failure text
            // tells which one.
            EXPECT_NE(qobject_cast<ui::AuthTextField*>(edit->parentWidget()), nullptr) << edit->accessibleName().toStdString();
        }
        // The search also finds subclasses, so an empty list means that the library's button and
        // the card's other controls are not QPushButtons either.
        EXPECT_TRUE(screen->findChildren<QPushButton*>().isEmpty());
    }
    // The one-time code is the library's recovery-code card.
    root->router().go(QStringLiteral("/register"));
    // The loop ended on the recovery route, so the registration form is opened again and found
    // through a wait that stores the pointer as it tests it.
    RegisterScreen* reg = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reg = root->screen<RegisterScreen>()) != nullptr; }));
    reg->userNameField()->setText(QStringLiteral("karte"));
    reg->passwordField()->setText(QStringLiteral("pw-karte-1"));
    reg->confirmField()->setText(QStringLiteral("pw-karte-1"));
    reg->inviteField()->setText(QStringLiteral("INVITE-1"));
    reg->ageTick()->setChecked(true);
    reg->submitButton()->click();
    // The card does not exist until the server has accepted the registration, which is why it is
    // counted only here and not in the loop above.
    ASSERT_TRUE(waitUntil([reg] { return reg->recoveryCard() != nullptr; }));
    EXPECT_EQ(reg->findChildren<ui::RecoveryCodeCard*>().size(), 1);
    EXPECT_TRUE(reg->recoveryCard()->isVisible());
}

// A click on the age confirmation's text ticks its box, and a second one clears it; while the
// form is busy the text does nothing.
TEST_F(AccountScreensTest, ClickOnTheAgeTextTicksItsBox) {
    root->router().go(QStringLiteral("/register"));
    RegisterScreen* reg = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reg = root->screen<RegisterScreen>()) != nullptr; }));
    // The clicks below toggle the box, so the expected states hold only if it starts cleared.
    ASSERT_FALSE(reg->ageTick()->isChecked());
    EXPECT_EQ(reg->ageTick()->accessibleName(),
              QStringLiteral("Ich bestätige, dass ich das Mindestalter gemäß den Nutzungsbedingungen erfülle."));
    // A point close to the left edge; the next click lands in the middle of the text, so more than
    // one spot of it must react.
    QTest::mouseClick(reg->ageText(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(reg->ageTick()->isChecked());
    QTest::mouseClick(reg->ageText(), Qt::LeftButton, {}, QPoint(reg->ageText()->width() / 2, 5));
    EXPECT_FALSE(reg->ageTick()->isChecked());
    // The keyboard way: the box itself.
    reg->ageTick()->setFocus();
    QTest::keyClick(reg->ageTick(), Qt::Key_Space);
    EXPECT_TRUE(reg->ageTick()->isChecked());
    // Disabling the box stands for the busy form. The tick set by the space bar has to survive the
    // click on the text, which would otherwise clear it.
    reg->ageTick()->setEnabled(false);
    QTest::mouseClick(reg->ageText(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(reg->ageTick()->isChecked());
}

// A copied recovery code leaves the clipboard once its time is up, on both screens that show one.
TEST_F(AccountScreensTest, CopiedRecoveryCodeLeavesTheClipboardAfterItsTime) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    root->router().go(QStringLiteral("/register"));
    RegisterScreen* reg = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reg = root->screen<RegisterScreen>()) != nullptr; }));
    // A delay of 300 ms keeps the test short. It is set before the copy, so the copy below already
    // runs with it.
    reg->setClipboardClearDelay(std::chrono::milliseconds(300));
    reg->userNameField()->setText(QStringLiteral("kopie"));
    reg->passwordField()->setText(QStringLiteral("pw-kopie-1"));
    reg->confirmField()->setText(QStringLiteral("pw-kopie-1"));
    reg->inviteField()->setText(QStringLiteral("INVITE-1"));
    reg->ageTick()->setChecked(true);
    reg->submitButton()->click();
    ASSERT_TRUE(waitUntil([reg] { return reg->recoveryCard() != nullptr; }));
    const QString code = env.rest.recoveryCodeOf(QStringLiteral("kopie")).value_or(QString());
    ASSERT_FALSE(code.isEmpty());
    reg->recoveryCard()->copyButton()->click();
    // Checked right after the click, well before the 300 ms are over; the wait that follows then
    // sees the same text vanish.
    EXPECT_EQ(clipboard->text(), code);
    ASSERT_TRUE(waitUntil([clipboard] { return clipboard->text().isEmpty(); }));

    // The recovery screen's new code goes the same way.
    root->router().go(QStringLiteral("/recover"), QStringLiteral("kopie"));
    RecoverScreen* rec = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (rec = root->screen<RecoverScreen>()) != nullptr; }));
    // The delay belongs to each screen object, so the one set on the registration screen does not
    // carry over.
    rec->setClipboardClearDelay(std::chrono::milliseconds(300));
    // The name is not typed: "kopie" came along as the second argument of `go`, and the form would
    // be refused without it.
    rec->codeField()->setText(code);
    rec->passwordField()->setText(QStringLiteral("pw-kopie-2"));
    rec->confirmField()->setText(QStringLiteral("pw-kopie-2"));
    rec->submitButton()->click();
    ASSERT_TRUE(waitUntil([rec] { return rec->recoveryCard() != nullptr; }));
    // This time the code comes from the screen itself, as the one it received from the recovery.
    const QString next = rec->newRecoveryCode().value_or(QString());
    ASSERT_FALSE(next.isEmpty());
    rec->recoveryCard()->copyButton()->click();
    // The clipboard was empty before this copy, so the text can only be the new code.
    EXPECT_EQ(clipboard->text(), next);
    ASSERT_TRUE(waitUntil([clipboard] { return clipboard->text().isEmpty(); }));
}

// Enter on a focused link or main button of the sign-in screens presses it, as Space does.
TEST_F(AccountScreensTest, EnterPressesTheFocusedLinkOrButton) {
    // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter with
    // the keypad modifier, so both forms are tried.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // The second pass begins on the registration route where the first one ended, so it has to
        // go back to the login screen first.
        root->router().go(QStringLiteral("/login"));
        ASSERT_TRUE(waitUntil([this] { return root->screen<LoginScreen>() != nullptr; }));
        ui::AuthLink* link = root->screen<LoginScreen>()->registerLink();
        // Focus is given as if by the Tab key, the way a keyboard user gets to the link.
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, k.key, k.modifiers);
        ASSERT_TRUE(waitUntil([this] { return root->screen<RegisterScreen>() != nullptr; }));

        // The empty form's first check answers the button.
        RegisterScreen* reg = root->screen<RegisterScreen>();
        // Nothing has been typed, so the message for an empty name and password proves that the
        // key really submitted the form.
        reg->submitButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reg->submitButton(), k.key, k.modifiers);
        EXPECT_EQ(reg->errorLine()->message(), QStringLiteral("Benutzername und Passwort sind erforderlich"));
    }
}

}  // namespace
}  // namespace brenvoly::testing
