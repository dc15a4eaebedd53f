#pragma once
// The marker before the first unread message: an orange chip with the count between two faint
// orange lines. Painted by the timeline's delegate with paint(); the widget is the row alone.
#include <QWidget>

class QPainter;

namespace brenvoly::ui {

class UnreadDivider : public QWidget {
    Q_OBJECT
public:
    explicit UnreadDivider(int count, QWidget* parent = nullptr);

    // "Ungelesene Nachrichten" below 1, "1 ungelesene Nachricht", else "<n> ungelesene Nachrichten".
    static QString labelFor(int count);

    static int heightFor();
    static void paint(QPainter& painter, const QRect& row, const QString& label);

    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

}  // namespace brenvoly::ui
