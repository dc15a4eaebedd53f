#pragma once
// The floating button that jumps to the newest message: 44 × 44, a downward arrow, and while
// there are unread messages an orange badge over its top-right corner (the count, "99+" from
// 100 on). The widget is 4 px larger to the top and right, where the badge reaches out.
#include <QAbstractButton>
#include <QVariantAnimation>
#include <functional>

namespace brenvoly::ui {

class ScrollToBottomButton : public QAbstractButton {
    Q_OBJECT
public:
    ScrollToBottomButton(std::function<void()> onTap, int unreadCount, QWidget* parent = nullptr);

    void setUnreadCount(int count);
    int unreadCount() const { return count_; }

    // "Zum Ende springen", or with unread messages "Zum Ende springen, <n> ungelesen".
    static QString labelFor(int count);
    // The badge's text; empty when no badge is shown.
    static QString badgeTextFor(int count);

    // Where the 44 × 44 button and the badge lie in this widget.
    QRect buttonRect() const;
    QRectF badgeRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();

    std::function<void()> onTap_;
    int count_;
    QVariantAnimation hover_;
};

}  // namespace brenvoly::ui
