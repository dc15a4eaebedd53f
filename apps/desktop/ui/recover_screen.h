#pragma once
// The recovery screen ("/recover"): user name, recovery code and a new password twice; shows the
// new one-time recovery code and leads back to the login.
#include <QPointer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/auth/auth_text_field.h"
#include "brenvoly_ui/auth/recovery_code_card.h"
#include "desktop/ui/screen_kit.h"

namespace brenvoly {

class AppRouter;

class RecoverScreen : public AuthFrame {
    Q_OBJECT
public:
    RecoverScreen(AppRouter& router, QString initialUserName, QWidget* parent = nullptr);

    QLineEdit* userNameField() const { return user_->lineEdit(); }
    QLineEdit* codeField() const { return code_->lineEdit(); }
    QLineEdit* passwordField() const { return password_->lineEdit(); }
    QLineEdit* confirmField() const { return confirm_->lineEdit(); }
    ui::AuthPrimaryButton* submitButton() const { return button_; }
    ui::AuthErrorText* errorLine() const { return error_; }
    ui::RecoveryCodeCard* recoveryCard() const { return card_; }
    const std::optional<QString>& newRecoveryCode() const { return newCode_; }
    // How long a copied recovery code may stay on the clipboard (for cards shown from now on).
    void setClipboardClearDelay(std::chrono::milliseconds delay) { clipboardClearDelay_ = delay; }

    QCoro::Task<void> _submit();
    void _backToLogin();

private:
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);

    AppRouter& router_;
    QToolButton* toggle_;
    ui::AuthTextField* user_;
    ui::AuthTextField* code_;
    ui::AuthTextField* password_;
    ui::AuthTextField* confirm_;
    ui::AuthErrorText* error_;
    ui::AuthPrimaryButton* button_;
    ui::RecoveryCodeCard* card_ = nullptr;
    std::optional<QString> newCode_;
    std::chrono::milliseconds clipboardClearDelay_ = ui::SensitiveClipboard::kDefaultClearDelay;
    bool busy_ = false;
};

}  // namespace brenvoly
