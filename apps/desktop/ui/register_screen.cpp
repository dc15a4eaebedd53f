/*
 * Creates an account from an invitation code, shows the recovery code and then logs the new
 * account in. _submit checks the form, suspends on the server call and on success hands over to
 * showCard, whose button starts _continueAfterRegister. That second step reads the name and
 * password from the form fields again, so the form has to stay alive behind the card. busy_ and
 * card_ keep _submit from running twice, and continueBusy_ does the same for the login.
 */
#include "desktop/ui/register_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "brenvoly_ui/auth/auth_card.h"
#include "desktop/ui/app_options.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/session_service.h"
#include "desktop/ui/auth_server.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/common/tick_text.h"

namespace brenvoly {

// Two initialisers use members built before them: password_ takes toggle_ as its suffix, and
// ageText_ takes age_ as the box it ticks. Both rely on the declaration order in the header.
RegisterScreen::RegisterScreen(AppRouter& router, QWidget* parent)
    : AuthFrame(QStringLiteral("brenvoly Registrierung"), QStringLiteral("// E2E-verschlüsselt"), parent),
      router_(router),
      toggle_(new QToolButton),
      user_(new ui::AuthTextField({.label = QStringLiteral("Benutzername"),
                                   .prefixIcon = ui::AppIcon::Person,
                                   .semanticLabel = QStringLiteral("Benutzername eingeben"),
                                   .autofillHints = {QStringLiteral("newUsername")}})),
      password_(new ui::AuthTextField({.label = QStringLiteral("Passwort"),
                                       .prefixIcon = ui::AppIcon::Lock,
                                       .semanticLabel = QStringLiteral("Passwort eingeben"),
                                       .obscure = true,
                                       .suffix = toggle_,
                                       .autofillHints = {QStringLiteral("newPassword")}})),
      confirm_(new ui::AuthTextField({.label = QStringLiteral("Passwort bestätigen"),
                                      .prefixIcon = ui::AppIcon::Lock,
                                      .semanticLabel = QStringLiteral("Passwort bestätigen"),
                                      .obscure = true,
                                      .autofillHints = {QStringLiteral("newPassword")}})),
      invite_(new ui::AuthTextField({.label = QStringLiteral("Einladungscode"),
                                     .prefixIcon = ui::AppIcon::Key,
                                     .semanticLabel = QStringLiteral("Einladungscode eingeben"),
                                     .textCapitalization = ui::TextCapitalization::Characters})),
      age_(new QCheckBox),
      ageText_(new ui::TickText(
          QStringLiteral("Ich bestätige, dass ich das Mindestalter gemäß den Nutzungsbedingungen erfülle."), age_)),
      error_(new ui::AuthErrorText(QString())),
      button_(new ui::AuthPrimaryButton(QStringLiteral("Konto erstellen"), QStringLiteral("Registrierung läuft"), false,
                                        [this] { startDetached(_submit(), QStringLiteral("registering")); })) {
    setObjectName(QStringLiteral("registerScreen"));
    setBackAction([this] { router_.go(QStringLiteral("/login")); });
    // Both password fields follow the one toggle. The state is read from password_, so the
    // callback must always change that field.
    bindPasswordToggle(toggle_, passwordField(), [this](bool hidden) {
        password_->setObscured(hidden);
        confirm_->setObscured(hidden);
    });
    // The row is read out as one tick box with the confirmation's text and its state.
    ui::applyTextStyle(ageText_, ui::TextStyle{ui::colors::orange, 13, QFont::Normal});

    auto* card = new ui::AuthCard(QStringLiteral("// Registrieren"), {});
    // The confirmation's text wraps beside its box: in the 400 px column it needs three lines.
    auto* ageRow = new QHBoxLayout;
    ageRow->setSpacing(8);
    // Aligned to the top, the box stands beside the first line of the wrapped text instead of the
    // middle of its height.
    ageRow->addWidget(age_, 0, Qt::AlignTop);
    ageRow->addWidget(ageText_, 1);
    fillAuthForm(card->column(), {user_, password_, confirm_, invite_}, error_, button_, ageRow);
    setContent(card);

    chainAuthFields(this, {user_, password_, confirm_, invite_},
                    [this] { startDetached(_submit(), QStringLiteral("registering")); });
}

void RegisterScreen::setError(const std::optional<QString>& error) { showAuthError(error_, error); }

void RegisterScreen::setBusy(bool busy) {
    busy_ = busy;
    for (ui::AuthTextField* f : {user_, password_, confirm_, invite_}) f->setFieldEnabled(!busy);
    age_->setEnabled(!busy);
    // The text is locked along with the box because a click on it ticks too.
    ageText_->setEnabled(!busy);
    button_->setLoading(busy);
}

// Checks the form and stops at the first failing test, so one message is shown at a time: with an
// empty invitation code and two different passwords, only the missing code is reported. Nothing is
// sent until the age box is ticked as well.
QCoro::Task<void> RegisterScreen::_submit() {
    if (busy_ || card_) co_return;
    const QString name = userNameField()->text().trimmed();
    const QString password = passwordField()->text();
    const QString confirmation = confirmField()->text();
    const QString invite = inviteField()->text().trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Benutzername und Passwort sind erforderlich"));
        co_return;
    }
    if (invite.isEmpty()) {
        setError(QStringLiteral("Einladungscode ist erforderlich"));
        co_return;
    }
    if (password != confirmation) {
        setError(QStringLiteral("Passwörter stimmen nicht überein"));
        confirmField()->setFocus();
        co_return;
    }
    if (!age_->isChecked()) {
        setError(QStringLiteral("Bitte Altersbestätigung setzen"));
        co_return;
    }
    // Set before the first suspension: a second Enter pressed while the request runs then finds
    // busy_ and returns at the top.
    setBusy(true);
    setError(std::nullopt);
    QPointer<RegisterScreen> self(this);
    // Named locals: temporaries built inside a co_await expression are not safe with this compiler.
    RegisterRequest request{name, password, invite};
    AuthServer server = authServerOf(router_.services());
    const AuthApiResult result = co_await AuthApi::registerAccount(std::move(request), std::move(server));
    // The screen may have been closed during the request; past this point members are used again.
    if (!self) co_return;
    setBusy(false);
    if (!result.isSuccess()) {
        setError(result.error().value_or(AuthApi::kConnectionFailed));
        co_return;
    }
    // Stays empty when the reply has no "recoveryCode" or holds something other than a string
    // there. The type is tested first because get<std::string> throws on a mismatch. The account
    // exists by now, so the card is shown in either case.
    QString code;
    if (result.data() && result.data()->is_object() && result.data()->contains("recoveryCode") &&
        (*result.data())["recoveryCode"].is_string()) {
        code = QString::fromStdString((*result.data())["recoveryCode"].get<std::string>());
    }
    recoveryCode_ = code;
    showCard();
}

// Needs recoveryCode_ to be set, as it is dereferenced here; _submit fills it just before the
// call, if need be with an empty string.
void RegisterScreen::showCard() {
    setScreenLabel(QStringLiteral("brenvoly Wiederherstellungs-Code"));
    setBackAction(nullptr);
    card_ = new ui::RecoveryCodeCard({.code = *recoveryCode_,
                                      .continueLabel = QStringLiteral("Weiter"),
                                      .continueLoadingLabel = QStringLiteral("Anmeldung läuft"),
                                      .onContinue =
                                          [this] {
                                              startDetached(_continueAfterRegister(),
                                                            QStringLiteral("logging in after registering"));
                                          },
                                      .clipboardClearDelay = clipboardClearDelay_});
    setContent(card_);
    // The form's button that had the focus is gone: the focus goes to the start of the card, the
    // code itself (read out character by character).
    card_->codeBox()->setFocus(Qt::OtherFocusReason);
}

// Logs in with the data just registered. On success the card stays busy while the router leaves
// the screen; on failure it is released with a message, and the button can be pressed again.
QCoro::Task<void> RegisterScreen::_continueAfterRegister() {
    if (!card_ || continueBusy_) co_return;
    continueBusy_ = true;
    card_->setBusy(true);
    card_->setError(std::nullopt);
    SessionService& session = router_.services().get<SessionService>();
    QPointer<RegisterScreen> self(this);
    // Held apart from self because the router is used after the suspension and may have been
    // destroyed by then; router_ is a plain reference and could not tell.
    QPointer<AppRouter> router(&router_);
    std::optional<QString> error;
    try {
        // The name is trimmed just as in _submit, so the login uses the same name that was
        // registered.
        const bool ok = co_await session.login(userNameField()->text().trimmed(), passwordField()->text());
        if (!self) co_return;
        if (ok) {
            // If the router already stands at "/" when the login returns, it is not sent there a
            // second time.
            if (router && router->location() != QLatin1String("/")) router->go(QStringLiteral("/"));
            co_return;
        }
        error = session.lastError().value_or(QStringLiteral("Anmeldung fehlgeschlagen"));
    } catch (const std::exception& e) {
        // An exception can also arrive after the screen has gone, so the check is repeated before
        // the code below touches card_.
        if (!self) co_return;
        error = QStringLiteral("Anmeldung fehlgeschlagen: ") + QString::fromUtf8(e.what());
    }
    // Reached only after a failed login, with error set on both ways here.
    continueBusy_ = false;
    card_->setBusy(false);
    card_->setError(error);
}

}  // namespace brenvoly
