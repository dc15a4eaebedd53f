#pragma once
// The new-chat screen ("/new-chat"): a user name, checked with the server, then the
// conversation opens in the conversations tab.
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class AppRouter;

class NewChatScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewChatScreen(AppRouter& router, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return field_; }
    QPushButton* startButton() const { return button_; }
    bool busy() const { return busy_; }
    QCoro::Task<void> _startChat();

private:
    void setBusy(bool busy);
    AppRouter& router_;
    QLineEdit* field_;
    QPushButton* button_;
    bool busy_ = false;
};

}  // namespace brenvoly
