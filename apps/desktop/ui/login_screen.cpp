/*
 * Lays out the login form and runs one login at a time against SessionService. The button and
 * Enter in the password field both end in startLogin(), which starts _handleLogin() detached;
 * busy_ turns a second start away while the first one waits. setBusy() switches fields, button and
 * links together, and setError() fills or clears the error line. The screen may be destroyed while
 * the login is awaited, so the coroutine checks a guarded pointer before it touches a member
 * again.
 */
#include "desktop/ui/login_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "brenvoly_ui/auth/auth_card.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/session_service.h"
#include "shared/util/async.h"

namespace brenvoly {

LoginScreen::LoginScreen(AppRouter& router, QWidget* parent)
    : AuthFrame(QStringLiteral("brenvoly Anmeldung"), QStringLiteral("// E2E-verschlüsselt"), parent),
      router_(router),
      toggle_(new QToolButton),
      user_(new ui::AuthTextField({.label = QStringLiteral("Benutzername"),
                                   .prefixIcon = ui::AppIcon::Person,
                                   .semanticLabel = QStringLiteral("Benutzername eingeben"),
                                   .autofillHints = {QStringLiteral("username")}})),
      password_(new ui::AuthTextField({.label = QStringLiteral("Passwort"),
                                       .prefixIcon = ui::AppIcon::Lock,
                                       .semanticLabel = QStringLiteral("Passwort eingeben"),
                                       .obscure = true,
                                       .suffix = toggle_,
                                       .autofillHints = {QStringLiteral("password")}})),
      error_(new ui::AuthErrorText(QString())),
      button_(new ui::AuthPrimaryButton(QStringLiteral("Anmelden"), QStringLiteral("Anmeldung läuft"), false,
                                        [this] { startLogin(); })),
      recoverLink_(new ui::AuthLink(QStringLiteral("Passwort vergessen?"), {})),
      registerLink_(new ui::AuthLink(QStringLiteral("Registrieren"), {})) {
    setObjectName(QStringLiteral("loginScreen"));
    bindPasswordToggle(toggle_, password_->lineEdit(), [this](bool hidden) { password_->setObscured(hidden); });
    auto* card = new ui::AuthCard(QStringLiteral("// Anmeldung"), {});
    fillAuthForm(card->column(), {user_, password_}, error_, button_);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(card);
    col->addSpacing(16);
    col->addWidget(recoverLink_, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ask = ui::makeLabel(QStringLiteral("Konto erstellen? "), ui::TextStyle{ui::colors::grey, 13, QFont::Normal});
    row->addWidget(ask);
    row->addWidget(registerLink_);
    row->addStretch();
    col->addLayout(row);
    setContent(content);
    // The links were created without an action; this first call gives them theirs.
    setBusy(false);

    // Enter in the user-name field only moves on; Enter in the password field logs in.
    chainAuthFields(this, {user_, password_}, [this] { startLogin(); });
    setTabOrder(userNameField(), passwordField());
}

void LoginScreen::startLogin() { startDetached(_handleLogin(), QStringLiteral("logging in")); }

void LoginScreen::setError(const std::optional<QString>& error) { showAuthError(error_, error); }

void LoginScreen::setBusy(bool busy) {
    busy_ = busy;
    user_->setFieldEnabled(!busy);
    password_->setFieldEnabled(!busy);
    button_->setLoading(busy);
    // The links have no action, and so are dimmed, while a login runs.
    if (busy) {
        recoverLink_->setOnTap({});
        registerLink_->setOnTap({});
    } else {
        // The name is read when the link is tapped, so the recovery page gets what stands in the
        // field by then.
        recoverLink_->setOnTap([this] { router_.go(QStringLiteral("/recover"), userNameField()->text().trimmed()); });
        registerLink_->setOnTap([this] { router_.go(QStringLiteral("/register")); });
    }
}

QCoro::Task<void> LoginScreen::_handleLogin() {
    // No await lies between this check and setBusy(true), so two starts on the UI thread cannot
    // both get past it.
    if (busy_) co_return;
    SessionService& session = router_.services().get<SessionService>();
    const QString name = userNameField()->text().trimmed();
    // The password is taken as typed, since spaces may belong to it, while the name is trimmed and
    // counts as empty when it holds only spaces.
    const QString password = passwordField()->text();
    if (name.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Benutzername und Passwort sind erforderlich"));
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
    // Both pointers turn null when their object is destroyed. A successful login can change the
    // route and take this screen away before the coroutine resumes.
    QPointer<LoginScreen> self(this);
    QPointer<AppRouter> router(&router_);
    try {
        const bool ok = co_await session.login(name, password);
        if (!self) co_return;
        if (ok) {
            setBusy(false);
            // The login state usually moved the route table on already.
            if (router && router->location() != QLatin1String("/")) router->go(QStringLiteral("/"));
            co_return;
        }
        // The fields are enabled again before the focus is set below, as a disabled widget does
        // not take it.
        setBusy(false);
        setError(session.lastError().value_or(QStringLiteral("Anmeldung fehlgeschlagen")));
        userNameField()->setFocus();
    } catch (const std::exception& e) {
        // An exception can also arrive after the screen is gone, so the check is needed here as
        // well.
        if (!self) co_return;
        setBusy(false);
        setError(QStringLiteral("Anmeldung fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        userNameField()->setFocus();
    }
}

}  // namespace brenvoly
