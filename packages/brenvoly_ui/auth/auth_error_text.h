#pragma once
// An error line of the sign-in forms: "! " + message in red, centred. Screen readers hear
// "Fehler: " + message, announced when it is shown or changes.
#include <QLabel>

namespace brenvoly::ui {

class AuthErrorText : public QLabel {
    Q_OBJECT
public:
    explicit AuthErrorText(const QString& message, QWidget* parent = nullptr);

    QString message() const { return message_; }
    void setMessage(const QString& message);

signals:
    // Sent with each announcement to screen readers (the text they hear).
    void announced(const QString& spoken);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void announce();

    QString message_;
};

}  // namespace brenvoly::ui
