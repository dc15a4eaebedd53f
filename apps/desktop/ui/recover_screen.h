#pragma once
// The recovery screen ("/recover"): user name, recovery code and a new password twice; shows the
// new one-time recovery code and leads back to the login.
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/ui/screen_kit.h"

namespace brenvoly {

class AppRouter;

class RecoverScreen : public AuthFrame {
    Q_OBJECT
public:
    RecoverScreen(AppRouter& router, QString initialUserName, QWidget* parent = nullptr);

    QLineEdit* userNameField() const { return user_; }
    QLineEdit* codeField() const { return code_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmField() const { return confirm_; }
    AuthButton* submitButton() const { return button_; }
    ErrorLine* errorLine() const { return error_; }
    RecoveryCodePanel* recoveryCard() const { return card_; }
    const std::optional<QString>& newRecoveryCode() const { return newCode_; }

    QCoro::Task<void> _submit();
    void _backToLogin();

private:
    void setBusy(bool busy);

    AppRouter& router_;
    QLineEdit* user_;
    QLineEdit* code_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    ErrorLine* error_;
    AuthButton* button_;
    RecoveryCodePanel* card_ = nullptr;
    std::optional<QString> newCode_;
    bool busy_ = false;
};

}  // namespace brenvoly
