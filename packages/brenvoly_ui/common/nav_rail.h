#pragma once
// The navigation column at the left edge of the main window: 72 px wide, one item per
// destination from the top, the logged-in account's badge at the bottom.
#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "brenvoly_ui/theme/app_icons.h"

class QLabel;
class QVBoxLayout;

namespace brenvoly::ui {

class AvatarTile;

struct NavRailDestination {
    AppIcon icon;          // shown while not selected (grey)
    AppIcon selectedIcon;  // shown while selected (orange)
    QString label;         // tooltip and screen-reader label
    bool selected = false;
    std::function<void()> onTap;
};

// One destination: a 48 × 48 square, tinted while selected; a checkable button whose checked
// state is the selection.
class NavRailItem : public QAbstractButton {
    Q_OBJECT
public:
    explicit NavRailItem(NavRailDestination destination, QWidget* parent = nullptr);
    const NavRailDestination& destination() const { return destination_; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    NavRailDestination destination_;
    QVariantAnimation hover_;
};

class NavRail : public QWidget {
    Q_OBJECT
public:
    NavRail(QList<NavRailDestination> destinations, QString accountName, QWidget* parent = nullptr);

    // Builds the items and the badge anew (a new selection or account name).
    void rebuild(QList<NavRailDestination> destinations, QString accountName);

    QList<NavRailItem*> items() const { return items_; }
    QWidget* accountBadge() const { return badge_; }
    QString accountNameShown() const;

    QSize sizeHint() const override { return {72, 400}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QList<NavRailItem*> items_;
    QWidget* badge_ = nullptr;
    QLabel* badgeName_ = nullptr;
};

}  // namespace brenvoly::ui
