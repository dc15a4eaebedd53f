#include "desktop/ui/recover_screen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/ui/app_router.h"
#include "desktop/services/auth_api.h"
#include "desktop/ui/auth_server.h"
#include "shared/util/async.h"

namespace brenvoly {

RecoverScreen::RecoverScreen(AppRouter& router, QString initialUserName, QWidget* parent)
    : AuthFrame(QStringLiteral("brenvoly Passwort-Wiederherstellung"), QStringLiteral("// E2E-verschlüsselt"), parent),
      router_(router),
      user_(makeAuthField(QStringLiteral("Benutzername"), QStringLiteral("Benutzername eingeben"), false)),
      code_(makeAuthField(QStringLiteral("Wiederherstellungs-Code"), QStringLiteral("Wiederherstellungs-Code eingeben"),
                          false)),
      password_(makeAuthField(QStringLiteral("Neues Passwort"), QStringLiteral("Neues Passwort eingeben"), true)),
      confirm_(makeAuthField(QStringLiteral("Neues Passwort bestätigen"), QStringLiteral("Neues Passwort bestätigen"),
                             true)),
      error_(new ErrorLine),
      button_(new AuthButton(QStringLiteral("Passwort zurücksetzen"), QStringLiteral("Wiederherstellung läuft"))) {
    setObjectName(QStringLiteral("recoverScreen"));
    user_->setText(initialUserName);
    setBackAction([this] { router_.go(QStringLiteral("/login")); });
    auto* toggle = makePasswordToggle(password_, [this](bool hidden) {
        const auto mode = hidden ? QLineEdit::Password : QLineEdit::Normal;
        password_->setEchoMode(mode);
        confirm_->setEchoMode(mode);
    });
    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(user_);
    form->addWidget(code_);
    auto* pwRow = new QHBoxLayout;
    pwRow->addWidget(password_);
    pwRow->addWidget(toggle);
    form->addLayout(pwRow);
    form->addWidget(confirm_);
    form->addWidget(error_);
    form->addWidget(button_);
    setContent(makeAuthCard(QStringLiteral("// Passwort vergessen"), body));

    connect(user_, &QLineEdit::returnPressed, code_, [this] { code_->setFocus(); });
    connect(code_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, confirm_, [this] { confirm_->setFocus(); });
    connect(confirm_, &QLineEdit::returnPressed, this,
            [this] { startDetached(_submit(), QStringLiteral("recovering the account")); });
    connect(button_, &QPushButton::clicked, this,
            [this] { startDetached(_submit(), QStringLiteral("recovering the account")); });
}

void RecoverScreen::setBusy(bool busy) {
    busy_ = busy;
    for (QLineEdit* f : {user_, code_, password_, confirm_}) f->setEnabled(!busy);
    button_->setLoading(busy);
}

QCoro::Task<void> RecoverScreen::_submit() {
    if (busy_ || card_) co_return;
    const QString name = user_->text().trimmed();
    const QString code = code_->text().trimmed();
    const QString password = password_->text();
    const QString confirmation = confirm_->text();
    if (name.isEmpty() || code.isEmpty() || password.isEmpty()) {
        error_->setMessage(QStringLiteral("Alle Felder sind erforderlich"));
        co_return;
    }
    if (password != confirmation) {
        error_->setMessage(QStringLiteral("Passwörter stimmen nicht überein"));
        confirm_->setFocus();
        co_return;
    }
    setBusy(true);
    error_->setMessage(std::nullopt);
    QPointer<RecoverScreen> self(this);
    // Named locals: temporaries built inside a co_await expression are not safe with this compiler.
    RecoverRequest request{name, code, password};
    AuthServer server = authServerOf(router_.services());
    const AuthApiResult result = co_await AuthApi::recover(std::move(request), std::move(server));
    if (!self) co_return;
    setBusy(false);
    if (!result.isSuccess()) {
        error_->setMessage(result.error().value_or(AuthApi::kConnectionFailed));
        co_return;
    }
    QString next;
    if (result.data() && result.data()->is_object() && result.data()->contains("recoveryCode") &&
        (*result.data())["recoveryCode"].is_string()) {
        next = QString::fromStdString((*result.data())["recoveryCode"].get<std::string>());
    }
    newCode_ = next;
    setScreenLabel(QStringLiteral("brenvoly neuer Wiederherstellungs-Code"));
    setBackAction(nullptr);
    card_ = new RecoveryCodePanel(next, QStringLiteral("Zur Anmeldung"), QStringLiteral("Weiterleiten"));
    connect(card_, &RecoveryCodePanel::continueRequested, this, [this] { _backToLogin(); });
    setContent(card_);
}

void RecoverScreen::_backToLogin() { router_.go(QStringLiteral("/login")); }

}  // namespace brenvoly
