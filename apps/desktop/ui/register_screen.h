#pragma once
// The registration screen ("/register"): user name, password twice, invitation code and the age
// confirmation; shows the one-time recovery code, then logs the new account in.
#include <QCheckBox>
#include <QPointer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/auth/auth_text_field.h"
#include "brenvoly_ui/auth/recovery_code_card.h"
#include "desktop/services/auth_api.h"
#include "desktop/ui/screen_kit.h"

class QLabel;

namespace brenvoly {

class AppRouter;

class RegisterScreen : public AuthFrame {
    Q_OBJECT
public:
    explicit RegisterScreen(AppRouter& router, QWidget* parent = nullptr);

    QLineEdit* userNameField() const { return user_->lineEdit(); }
    QLineEdit* passwordField() const { return password_->lineEdit(); }
    QLineEdit* confirmField() const { return confirm_->lineEdit(); }
    QLineEdit* inviteField() const { return invite_->lineEdit(); }
    QCheckBox* ageTick() const { return age_; }
    // The confirmation's text beside the tick; a click on it ticks too.
    QLabel* ageText() const { return ageText_; }
    ui::AuthPrimaryButton* submitButton() const { return button_; }
    ui::AuthErrorText* errorLine() const { return error_; }
    // The card once the server accepted (null before).
    ui::RecoveryCodeCard* recoveryCard() const { return card_; }
    const std::optional<QString>& recoveryCode() const { return recoveryCode_; }
    // How long a copied recovery code may stay on the clipboard (for cards shown from now on).
    void setClipboardClearDelay(std::chrono::milliseconds delay) { clipboardClearDelay_ = delay; }

    QCoro::Task<void> _submit();
    QCoro::Task<void> _continueAfterRegister();

private:
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);
    void showCard();

    AppRouter& router_;
    QToolButton* toggle_;
    ui::AuthTextField* user_;
    ui::AuthTextField* password_;
    ui::AuthTextField* confirm_;
    ui::AuthTextField* invite_;
    QCheckBox* age_;
    QLabel* ageText_;
    ui::AuthErrorText* error_;
    ui::AuthPrimaryButton* button_;
    ui::RecoveryCodeCard* card_ = nullptr;
    std::optional<QString> recoveryCode_;
    std::chrono::milliseconds clipboardClearDelay_ = ui::SensitiveClipboard::kDefaultClearDelay;
    bool busy_ = false;
    bool continueBusy_ = false;
};

}  // namespace brenvoly
