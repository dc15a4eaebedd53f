#include "desktop/ui/register_screen.h"

#include <QLabel>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/ui/app_options.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/session_service.h"
#include "desktop/ui/auth_server.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

RegisterScreen::RegisterScreen(AppRouter& router, QWidget* parent)
    : AuthFrame(QStringLiteral("brenvoly Registrierung"), QStringLiteral("// E2E-verschlüsselt"), parent),
      router_(router),
      user_(makeAuthField(QStringLiteral("Benutzername"), QStringLiteral("Benutzername eingeben"), false)),
      password_(makeAuthField(QStringLiteral("Passwort"), QStringLiteral("Passwort eingeben"), true)),
      confirm_(makeAuthField(QStringLiteral("Passwort bestätigen"), QStringLiteral("Passwort bestätigen"), true)),
      invite_(makeAuthField(QStringLiteral("Einladungscode"), QStringLiteral("Einladungscode eingeben"), false)),
      age_(new QCheckBox(
          QStringLiteral("Ich bestätige, dass ich das Mindestalter gemäß den Nutzungsbedingungen erfülle."))),
      error_(new ErrorLine),
      button_(new AuthButton(QStringLiteral("Konto erstellen"), QStringLiteral("Registrierung läuft"))) {
    setObjectName(QStringLiteral("registerScreen"));
    setBackAction([this] { router_.go(QStringLiteral("/login")); });
    auto* toggle = makePasswordToggle(password_, [this](bool hidden) {
        const auto mode = hidden ? QLineEdit::Password : QLineEdit::Normal;
        password_->setEchoMode(mode);
        confirm_->setEchoMode(mode);
    });
    age_->setAccessibleName(age_->text());
    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(user_);
    auto* pwRow = new QHBoxLayout;
    pwRow->addWidget(password_);
    pwRow->addWidget(toggle);
    form->addLayout(pwRow);
    form->addWidget(confirm_);
    form->addWidget(invite_);
    // The confirmation's text wraps beside its box: in the 400 px column it needs three lines.
    auto* ageRow = new QHBoxLayout;
    auto* ageText = new ui::PlainLabel(age_->text());
    ageText->setWordWrap(true);
    ageText->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(ui::colors::orange)));
    age_->setText(QString());
    ageRow->addWidget(age_, 0, Qt::AlignTop);
    ageRow->addWidget(ageText, 1);
    form->addLayout(ageRow);
    form->addWidget(error_);
    form->addWidget(button_);
    setContent(makeAuthCard(QStringLiteral("// Registrieren"), body));

    connect(user_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, confirm_, [this] { confirm_->setFocus(); });
    connect(confirm_, &QLineEdit::returnPressed, invite_, [this] { invite_->setFocus(); });
    connect(invite_, &QLineEdit::returnPressed, this,
            [this] { startDetached(_submit(), QStringLiteral("registering")); });
    connect(button_, &QPushButton::clicked, this, [this] { startDetached(_submit(), QStringLiteral("registering")); });
}

void RegisterScreen::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* w : {static_cast<QWidget*>(user_), static_cast<QWidget*>(password_),
                       static_cast<QWidget*>(confirm_), static_cast<QWidget*>(invite_), static_cast<QWidget*>(age_)}) {
        w->setEnabled(!busy);
    }
    button_->setLoading(busy);
}

QCoro::Task<void> RegisterScreen::_submit() {
    if (busy_ || card_) co_return;
    const QString name = user_->text().trimmed();
    const QString password = password_->text();
    const QString confirmation = confirm_->text();
    const QString invite = invite_->text().trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        error_->setMessage(QStringLiteral("Benutzername und Passwort sind erforderlich"));
        co_return;
    }
    if (invite.isEmpty()) {
        error_->setMessage(QStringLiteral("Einladungscode ist erforderlich"));
        co_return;
    }
    if (password != confirmation) {
        error_->setMessage(QStringLiteral("Passwörter stimmen nicht überein"));
        confirm_->setFocus();
        co_return;
    }
    if (!age_->isChecked()) {
        error_->setMessage(QStringLiteral("Bitte Altersbestätigung setzen"));
        co_return;
    }
    setBusy(true);
    error_->setMessage(std::nullopt);
    QPointer<RegisterScreen> self(this);
    // Named locals: temporaries built inside a co_await expression are not safe with this compiler.
    RegisterRequest request{name, password, invite};
    AuthServer server = authServerOf(router_.services());
    const AuthApiResult result = co_await AuthApi::registerAccount(std::move(request), std::move(server));
    if (!self) co_return;
    setBusy(false);
    if (!result.isSuccess()) {
        error_->setMessage(result.error().value_or(AuthApi::kConnectionFailed));
        co_return;
    }
    QString code;
    if (result.data() && result.data()->is_object() && result.data()->contains("recoveryCode") &&
        (*result.data())["recoveryCode"].is_string()) {
        code = QString::fromStdString((*result.data())["recoveryCode"].get<std::string>());
    }
    recoveryCode_ = code;
    showCard();
}

void RegisterScreen::showCard() {
    setScreenLabel(QStringLiteral("brenvoly Wiederherstellungs-Code"));
    setBackAction(nullptr);
    card_ = new RecoveryCodePanel(*recoveryCode_, QStringLiteral("Weiter"), QStringLiteral("Anmeldung läuft"));
    connect(card_, &RecoveryCodePanel::continueRequested, this,
            [this] { startDetached(_continueAfterRegister(), QStringLiteral("logging in after registering")); });
    setContent(card_);
}

QCoro::Task<void> RegisterScreen::_continueAfterRegister() {
    if (!card_ || continueBusy_) co_return;
    continueBusy_ = true;
    card_->setLoading(true);
    card_->setError(std::nullopt);
    SessionService& session = router_.services().get<SessionService>();
    QPointer<RegisterScreen> self(this);
    QPointer<AppRouter> router(&router_);
    std::optional<QString> error;
    try {
        const bool ok = co_await session.login(user_->text().trimmed(), password_->text());
        if (!self) co_return;
        if (ok) {
            if (router && router->location() != QLatin1String("/")) router->go(QStringLiteral("/"));
            co_return;
        }
        error = session.lastError().value_or(QStringLiteral("Anmeldung fehlgeschlagen"));
    } catch (const std::exception& e) {
        if (!self) co_return;
        error = QStringLiteral("Anmeldung fehlgeschlagen: ") + QString::fromUtf8(e.what());
    }
    continueBusy_ = false;
    card_->setLoading(false);
    card_->setError(error);
}

}  // namespace brenvoly
