#pragma once
// The registration screen ("/register"): user name, password twice, invitation code and the age
// confirmation; shows the one-time recovery code, then logs the new account in.
#include <QCheckBox>
#include <QPointer>
#include <QStackedWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/services/auth_api.h"
#include "desktop/ui/screen_kit.h"

namespace brenvoly {

class AppRouter;

class RegisterScreen : public AuthFrame {
    Q_OBJECT
public:
    explicit RegisterScreen(AppRouter& router, QWidget* parent = nullptr);

    QLineEdit* userNameField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmField() const { return confirm_; }
    QLineEdit* inviteField() const { return invite_; }
    QCheckBox* ageTick() const { return age_; }
    AuthButton* submitButton() const { return button_; }
    ErrorLine* errorLine() const { return error_; }
    // The card once the server accepted (null before).
    RecoveryCodePanel* recoveryCard() const { return card_; }
    const std::optional<QString>& recoveryCode() const { return recoveryCode_; }

    QCoro::Task<void> _submit();
    QCoro::Task<void> _continueAfterRegister();

private:
    void setBusy(bool busy);
    void showCard();

    AppRouter& router_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    QLineEdit* invite_;
    QCheckBox* age_;
    ErrorLine* error_;
    AuthButton* button_;
    RecoveryCodePanel* card_ = nullptr;
    std::optional<QString> recoveryCode_;
    bool busy_ = false;
    bool continueBusy_ = false;
};

}  // namespace brenvoly
