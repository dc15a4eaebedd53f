#pragma once
// A small text link of the sign-in forms: 13 px underlined, orange with an action, grey and
// disabled without one.
#include <QAbstractButton>
#include <functional>

namespace brenvoly::ui {

class AuthLink : public QAbstractButton {
    Q_OBJECT
public:
    AuthLink(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    QColor textColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onTap_;
};

}  // namespace brenvoly::ui
