#pragma once
// The card that shows a new recovery code once: the code large and selectable, a copy button,
// the warning, the tick "Ich habe den Code sicher gespeichert", an optional error and the
// continue button, which works only while the tick is set and the card is not busy.
//
// The copied code is taken off the clipboard again after 60 s if it is still there.
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/auth/auth_card.h"
#include "brenvoly_ui/common/sensitive_clipboard.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace brenvoly::ui {

class AuthErrorText;
class AuthPrimaryButton;

struct RecoveryCodeCardOptions {
    QString code{};
    QString continueLabel{};
    QString continueLoadingLabel{};
    bool busy = false;
    std::optional<QString> error{};
    std::function<void()> onContinue{};
    // How long the copied code may stay on the clipboard.
    std::chrono::milliseconds clipboardClearDelay = SensitiveClipboard::kDefaultClearDelay;
};

class RecoveryCodeCard : public AuthCard {
    Q_OBJECT
public:
    using Options = RecoveryCodeCardOptions;

    explicit RecoveryCodeCard(Options options, QWidget* parent = nullptr);

    void setBusy(bool busy);
    void setError(std::optional<QString> error);

    bool isConfirmed() const { return confirmed_; }
    bool isCopied() const { return copied_; }

    // The copy action: writes the code to the clipboard, then (if the card is still shown)
    // switches the button to "Kopiert" and shows the snackbar.
    QCoro::Task<void> copy();

    // "Dein Wiederherstellungs-Code: " and the code's characters separated by single blanks.
    static QString spokenCode(const QString& code);

    QLabel* codeBox() const { return codeBox_; }
    QPushButton* copyButton() const { return copyButton_; }
    QCheckBox* confirmation() const { return confirm_; }
    // The confirmation's text beside the box (a press on it ticks the box).
    QLabel* confirmationText() const { return confirmText_; }
    AuthPrimaryButton* continueButton() const { return continue_; }
    AuthErrorText* errorText() const { return error_; }

signals:
    void copiedChanged();

private:
    void refresh();

    Options options_;
    bool confirmed_ = false;
    bool copied_ = false;
    QLabel* codeBox_;
    QPushButton* copyButton_;
    QCheckBox* confirm_;
    QLabel* confirmText_;
    AuthErrorText* error_;
    QWidget* errorGap_;
    AuthPrimaryButton* continue_;
};

}  // namespace brenvoly::ui
