/*
 * Builds and paints a column of icon buttons with an account badge below. A click runs the entry's
 * onTap and leaves its selection as it was; a new selection or account name arrives through
 * rebuild(), which discards the entries and the badge, creates new ones and carries the keyboard
 * focus over. Since entries are replaced rather than updated, pointers from items() and
 * accountBadge() hold only until the next rebuild().
 */
#include "brenvoly_ui/common/nav_rail.h"

#include "brenvoly_ui/common/focus_keeper.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

namespace {
constexpr int kRailWidth = 72;
constexpr int kItemSize = 48;
constexpr int kIconSize = 22;
// Leaves 4 px on either side of the name within the 72 px rail.
constexpr int kBadgeNameWidth = 64;
}  // namespace

NavRailItem::NavRailItem(NavRailDestination destination, QWidget* parent)
    : QAbstractButton(parent), destination_(std::move(destination)) {
    setFixedSize(kItemSize, kItemSize);
    setCheckable(true);
    setChecked(destination_.selected);
    setToolTip(ui::plainToolTip(destination_.label));
    setAccessibleName(destination_.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The selection changes only by building the rail anew; a click only reports the tap.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A checkable button has already toggled itself when clicked() arrives, so a click on the
        // selected entry would leave it unchecked. The state is put back before onTap, which may
        // rebuild the rail.
        setChecked(destination_.selected);
        if (destination_.onTap) {
            destination_.onTap();
        }
    });
    hover_.setDuration(AppTheme::hoverAnimationMs());
    hover_.setStartValue(0.0);
    hover_.setEndValue(1.0);
    connect(&hover_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void NavRailItem::enterEvent(QEnterEvent* event) {
    hover_.setDirection(QAbstractAnimation::Forward);
    hover_.start();
    QAbstractButton::enterEvent(event);
}

void NavRailItem::leaveEvent(QEvent* event) {
    // Reversing a running animation sends it back from the value it has reached, and start() then
    // does nothing. Once it has stopped, start() runs it from 1 down to 0.
    hover_.setDirection(QAbstractAnimation::Backward);
    hover_.start();
    QAbstractButton::leaveEvent(event);
}

void NavRailItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = AppShape::rounded(QRectF(rect()), AppShape::tileRadius());
    if (destination_.selected) {
        p.fillPath(shape, withOpacity(colors::orange, 0.12));
    }
    const qreal hover = hover_.currentValue().toReal();
    // Pressed and fully hovered gives 0.12 + 0.06 = 0.18, painted on top of the selection's own
    // tint. At rest the sum is 0 and the fill is skipped.
    const qreal feedback = (isDown() ? 0.12 : 0.0) + 0.06 * hover;
    if (feedback > 0) {
        p.fillPath(shape, withOpacity(colors::orange, feedback));
    }
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(colors::orange, 0.6), 1));
        // Inset by half the pen's width, so that the outline lies on whole pixels and is not cut
        // off at the widget's edge.
        p.drawPath(AppShape::rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppShape::tileRadius()));
    }
    const AppIcon icon = destination_.selected ? destination_.selectedIcon : destination_.icon;
    const QRgb color = destination_.selected ? colors::orange : colors::grey;
    const QPixmap pm = AppIcons::pixmap(icon, color, kIconSize, devicePixelRatioF());
    // Centred by the icon's logical size: (48 - 22) / 2 = 13 px from the left and the top.
    p.drawPixmap((width() - kIconSize) / 2, (height() - kIconSize) / 2, pm);
}

NavRail::NavRail(QList<NavRailDestination> destinations, QString accountName, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setFixedWidth(kRailWidth);
    layout_->setContentsMargins(0, 12, 0, 12);
    layout_->setSpacing(0);
    rebuild(std::move(destinations), std::move(accountName));
}

// Serves the constructor too, when the layout is still empty. The order matters: the focus is
// noted before the old entries are hidden, as hiding a focused widget takes its focus away.
void NavRail::rebuild(QList<NavRailDestination> destinations, QString accountName) {
    // The entry that had the focus (the one just chosen with the keyboard) goes with the old
    // entries: its twin among the new ones takes the focus.
    const FocusKey focus = focusKeyIn(this);
    // takeAt() hands over the layout item but not the widget in it, so each is disposed of
    // separately. Spacers have no widget and go with their item.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (item->widget()) {
            // Hidden at once: until its deferred deletion it would still paint where it stood.
            item->widget()->hide();
            // Deferred, because a rebuild can be started from an entry's own onTap while that
            // button is still handling its click.
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The list holds plain pointers to the entries just given up.
    items_.clear();
    for (NavRailDestination& d : destinations) {
        auto* item = new NavRailItem(std::move(d), this);
        layout_->addSpacing(4);
        layout_->addWidget(item, 0, Qt::AlignHCenter);
        layout_->addSpacing(4);
        items_ << item;
    }
    // Takes the spare height, which pushes the badge to the lower edge.
    layout_->addStretch(1);
    layout_->addSpacing(4);

    badge_ = new QWidget(this);
    const QString label = QStringLiteral("Angemeldet als ") + accountName;
    badge_->setToolTip(ui::plainToolTip(label));
    badge_->setAccessibleName(label);
    auto* col = new QVBoxLayout(badge_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* avatar = new AvatarTile({.size = 36,
                                   .name = accountName,
                                   .background = QColor::fromRgba(colors::orange),
                                   .foreground = QColor::fromRgba(colors::white),
                                   .icon = AppIcon::Person},
                                  badge_);
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    badgeName_ = new ui::PlainLabel(badge_);
    // The same style as the label gets below, so the text is measured in the font it is drawn in.
    const QFont font = TextStyle{colors::orange, 9, QFont::Bold}.font();
    applyTextStyle(badgeName_, TextStyle{colors::orange, 9, QFont::Bold});
    badgeName_->setAlignment(Qt::AlignCenter);
    badgeName_->setFixedWidth(kBadgeNameWidth);
    badgeName_->setText(elideToWidth(accountName, QFontMetrics(font), kBadgeNameWidth));
    // The visible text may be cut short; screen readers get the full name.
    badgeName_->setAccessibleName(label);
    col->addWidget(badgeName_, 0, Qt::AlignHCenter);
    layout_->addWidget(badge_, 0, Qt::AlignHCenter);
    if (focus.isValid()) {
        // Shown now, not when the layout gets to them: the focus goes to one of them at once.
        for (NavRailItem* item : items_) item->show();
        badge_->show();
        restoreFocus(this, focus);
    }
}

// The name after shortening, which can differ from the account name passed in.
QString NavRail::accountNameShown() const { return badgeName_ ? badgeName_->text() : QString(); }

void NavRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(colors::deepFill));
}

}  // namespace brenvoly::ui
