#include "desktop/ui/login_screen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/session_service.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

LoginScreen::LoginScreen(AppRouter& router, QWidget* parent)
    : AuthFrame(QStringLiteral("brenvoly Anmeldung"), QStringLiteral("// E2E-verschlüsselt"), parent),
      router_(router),
      user_(makeAuthField(QStringLiteral("Benutzername"), QStringLiteral("Benutzername eingeben"), false)),
      password_(makeAuthField(QStringLiteral("Passwort"), QStringLiteral("Passwort eingeben"), true)),
      error_(new ErrorLine),
      button_(new AuthButton(QStringLiteral("Anmelden"), QStringLiteral("Anmeldung läuft"))),
      recoverLink_(makeAuthLink(QStringLiteral("Passwort vergessen?"))),
      registerLink_(makeAuthLink(QStringLiteral("Registrieren"))) {
    setObjectName(QStringLiteral("loginScreen"));
    toggle_ = makePasswordToggle(password_, [this](bool hidden) {
        password_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    });
    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(user_);
    auto* pwRow = new QHBoxLayout;
    pwRow->addWidget(password_);
    pwRow->addWidget(toggle_);
    form->addLayout(pwRow);
    form->addWidget(error_);
    form->addWidget(button_);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(makeAuthCard(QStringLiteral("// Anmeldung"), body));
    col->addWidget(recoverLink_, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ask = new ui::PlainLabel(QStringLiteral("Konto erstellen? "));
    row->addWidget(ask);
    row->addWidget(registerLink_);
    row->addStretch();
    col->addLayout(row);
    setContent(content);

    // Enter in the user-name field only moves on; Enter in the password field logs in.
    connect(user_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, this,
            [this] { startDetached(_handleLogin(), QStringLiteral("logging in")); });
    connect(button_, &QPushButton::clicked, this,
            [this] { startDetached(_handleLogin(), QStringLiteral("logging in")); });
    connect(recoverLink_, &QPushButton::clicked, this,
            [this] { router_.go(QStringLiteral("/recover"), user_->text().trimmed()); });
    connect(registerLink_, &QPushButton::clicked, this, [this] { router_.go(QStringLiteral("/register")); });
    setTabOrder(user_, password_);
}

void LoginScreen::setBusy(bool busy) {
    busy_ = busy;
    user_->setEnabled(!busy);
    password_->setEnabled(!busy);
    button_->setLoading(busy);
    recoverLink_->setEnabled(!busy);
    registerLink_->setEnabled(!busy);
}

QCoro::Task<void> LoginScreen::_handleLogin() {
    if (busy_) co_return;
    SessionService& session = router_.services().get<SessionService>();
    const QString name = user_->text().trimmed();
    const QString password = password_->text();
    if (name.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Benutzername und Passwort sind erforderlich"));
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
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
        setError(session.lastError().value_or(QStringLiteral("Anmeldung fehlgeschlagen")));
        user_->setFocus();
    } catch (const std::exception& e) {
        if (!self) co_return;
        setError(QStringLiteral("Anmeldung fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        user_->setFocus();
    }
    setBusy(false);
}

}  // namespace brenvoly
