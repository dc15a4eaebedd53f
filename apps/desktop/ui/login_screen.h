#pragma once
// The login screen ("/login"): user name and password, logs in through the session service and
// goes to "/"; links to recovery and registration.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/ui/screen_kit.h"

namespace brenvoly {

class AppRouter;

class LoginScreen : public AuthFrame {
    Q_OBJECT
public:
    explicit LoginScreen(AppRouter& router, QWidget* parent = nullptr);

    QLineEdit* userNameField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    AuthButton* loginButton() const { return button_; }
    ErrorLine* errorLine() const { return error_; }
    QPushButton* recoverLink() const { return recoverLink_; }
    QPushButton* registerLink() const { return registerLink_; }
    QToolButton* passwordToggle() const { return toggle_; }
    bool busy() const { return busy_; }

    QCoro::Task<void> _handleLogin();

private:
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error) { error_->setMessage(error); }

    AppRouter& router_;
    QLineEdit* user_;
    QLineEdit* password_;
    QToolButton* toggle_;
    ErrorLine* error_;
    AuthButton* button_;
    QPushButton* recoverLink_;
    QPushButton* registerLink_;
    bool busy_ = false;
};

}  // namespace brenvoly
