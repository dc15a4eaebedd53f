/*
 * Declares the login form as a widget with one coroutine behind it: _handleLogin() reads the two
 * fields, and busy_ tells whether a login is being awaited. The accessors hand out the screen's
 * own widgets, which callers must not delete. The router is held by reference and has to outlive
 * the screen.
 */
#pragma once
// The login screen ("/login"): user name and password, logs in through the session service and
// goes to "/"; links to recovery and registration.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_link.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/auth/auth_text_field.h"
#include "desktop/ui/screen_kit.h"

namespace brenvoly {

class AppRouter;

class LoginScreen : public AuthFrame {
    Q_OBJECT
public:
    explicit LoginScreen(AppRouter& router, QWidget* parent = nullptr);

    QLineEdit* userNameField() const { return user_->lineEdit(); }
    QLineEdit* passwordField() const { return password_->lineEdit(); }
    ui::AuthPrimaryButton* loginButton() const { return button_; }
    ui::AuthErrorText* errorLine() const { return error_; }
    ui::AuthLink* recoverLink() const { return recoverLink_; }
    ui::AuthLink* registerLink() const { return registerLink_; }
    QToolButton* passwordToggle() const { return toggle_; }
    bool busy() const { return busy_; }

    QCoro::Task<void> _handleLogin();

private:
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);
    void startLogin();

    AppRouter& router_;
    // Declared before password_, because members are initialised in this order and password_ takes
    // the toggle as its suffix.
    QToolButton* toggle_;
    ui::AuthTextField* user_;
    ui::AuthTextField* password_;
    ui::AuthErrorText* error_;
    ui::AuthPrimaryButton* button_;
    ui::AuthLink* recoverLink_;
    ui::AuthLink* registerLink_;
    bool busy_ = false;
};

}  // namespace brenvoly
