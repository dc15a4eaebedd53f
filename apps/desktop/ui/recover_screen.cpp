/*
 * Resets a forgotten password with a recovery code, then shows the new recovery code from the
 * server's reply. Enter in the last field or the button starts _submit, which checks the input,
 * suspends on AuthApi::recover and resumes either with an error line on the form or with a card in
 * place of the form. busy_ blocks a second request while one is running, and card_ blocks another
 * once the reset has succeeded. The back button, while it is shown, and later the card's button
 * both lead to "/login".
 */
#include "desktop/ui/recover_screen.h"

#include <QVBoxLayout>

#include "brenvoly_ui/auth/auth_card.h"
#include "desktop/ui/app_router.h"
#include "desktop/services/auth_api.h"
#include "desktop/ui/auth_server.h"
#include "shared/util/async.h"

namespace brenvoly {

// toggle_ is declared before password_ in the class, so it already exists when the password field
// takes it as its suffix. Members are built in the order of the header, not of this list, so that
// order has to stay.
RecoverScreen::RecoverScreen(AppRouter& router, QString initialUserName, QWidget* parent)
    : AuthFrame(QStringLiteral("brenvoly Passwort-Wiederherstellung"), QStringLiteral("// E2E-verschlüsselt"), parent),
      router_(router),
      toggle_(new QToolButton),
      user_(new ui::AuthTextField({.label = QStringLiteral("Benutzername"),
                                   .prefixIcon = ui::AppIcon::Person,
                                   .semanticLabel = QStringLiteral("Benutzername eingeben"),
                                   .autofillHints = {QStringLiteral("username")}})),
      code_(new ui::AuthTextField({.label = QStringLiteral("Wiederherstellungs-Code"),
                                   .prefixIcon = ui::AppIcon::Key,
                                   .semanticLabel = QStringLiteral("Wiederherstellungs-Code eingeben"),
                                   .textCapitalization = ui::TextCapitalization::Characters})),
      password_(new ui::AuthTextField({.label = QStringLiteral("Neues Passwort"),
                                       .prefixIcon = ui::AppIcon::Lock,
                                       .semanticLabel = QStringLiteral("Neues Passwort eingeben"),
                                       .obscure = true,
                                       .suffix = toggle_,
                                       .autofillHints = {QStringLiteral("newPassword")}})),
      confirm_(new ui::AuthTextField({.label = QStringLiteral("Neues Passwort bestätigen"),
                                      .prefixIcon = ui::AppIcon::Lock,
                                      .semanticLabel = QStringLiteral("Neues Passwort bestätigen"),
                                      .obscure = true,
                                      .autofillHints = {QStringLiteral("newPassword")}})),
      error_(new ui::AuthErrorText(QString())),
      button_(new ui::AuthPrimaryButton(QStringLiteral("Passwort zurücksetzen"), QStringLiteral("Wiederherstellung läuft"),
                                        false,
                                        [this] { startDetached(_submit(), QStringLiteral("recovering the account")); })) {
    setObjectName(QStringLiteral("recoverScreen"));
    userNameField()->setText(initialUserName);
    setBackAction([this] { router_.go(QStringLiteral("/login")); });
    // One toggle serves both password fields. Its state is read back from the first field's echo
    // mode, so the callback has to change password_, or the next click would choose the same state
    // again.
    bindPasswordToggle(toggle_, passwordField(), [this](bool hidden) {
        password_->setObscured(hidden);
        confirm_->setObscured(hidden);
    });
    auto* card = new ui::AuthCard(QStringLiteral("// Passwort vergessen"), {});
    fillAuthForm(card->column(), {user_, code_, password_, confirm_}, error_, button_);
    setContent(card);

    chainAuthFields(this, {user_, code_, password_, confirm_},
                    [this] { startDetached(_submit(), QStringLiteral("recovering the account")); });
}

void RecoverScreen::setError(const std::optional<QString>& error) { showAuthError(error_, error); }

void RecoverScreen::setBusy(bool busy) {
    busy_ = busy;
    for (ui::AuthTextField* f : {user_, code_, password_, confirm_}) f->setFieldEnabled(!busy);
    button_->setLoading(busy);
}

QCoro::Task<void> RecoverScreen::_submit() {
    if (busy_ || card_) co_return;
    // Name and code lose the blanks at both ends; the passwords are taken exactly as typed, so a
    // trailing blank counts as part of them.
    const QString name = userNameField()->text().trimmed();
    const QString code = codeField()->text().trimmed();
    const QString password = passwordField()->text();
    const QString confirmation = confirmField()->text();
    if (name.isEmpty() || code.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Alle Felder sind erforderlich"));
        co_return;
    }
    if (password != confirmation) {
        setError(QStringLiteral("Passwörter stimmen nicht überein"));
        confirmField()->setFocus();
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
    // The screen can be destroyed while the request is pending. self is null then, and the
    // coroutine has to return before it touches a member.
    QPointer<RecoverScreen> self(this);
    // Named locals: temporaries built inside a co_await expression are not safe with this compiler.
    RecoverRequest request{name, code, password};
    AuthServer server = authServerOf(router_.services());
    const AuthApiResult result = co_await AuthApi::recover(std::move(request), std::move(server));
    if (!self) co_return;
    setBusy(false);
    if (!result.isSuccess()) {
        // A failure that carries no text of its own falls back to the connection message.
        setError(result.error().value_or(AuthApi::kConnectionFailed));
        co_return;
    }
    // The tests go from the outside in: contains comes before the read because a const JSON object
    // needs the key to exist, and is_string comes before get, which throws on another type. A
    // reply such as {"recoveryCode": 7} leaves next empty; the card is still shown, since the
    // reset itself has succeeded.
    QString next;
    if (result.data() && result.data()->is_object() && result.data()->contains("recoveryCode") &&
        (*result.data())["recoveryCode"].is_string()) {
        next = QString::fromStdString((*result.data())["recoveryCode"].get<std::string>());
    }
    newCode_ = next;
    setScreenLabel(QStringLiteral("brenvoly neuer Wiederherstellungs-Code"));
    // A null action hides the back button, which leaves the card's own button as this screen's way
    // to the login.
    setBackAction(nullptr);
    card_ = new ui::RecoveryCodeCard({.code = next,
                                      .continueLabel = QStringLiteral("Zur Anmeldung"),
                                      .continueLoadingLabel = QStringLiteral("Weiterleiten"),
                                      .onContinue = [this] { _backToLogin(); },
                                      .clipboardClearDelay = clipboardClearDelay_});
    setContent(card_);
}

void RecoverScreen::_backToLogin() { router_.go(QStringLiteral("/login")); }

}  // namespace brenvoly
