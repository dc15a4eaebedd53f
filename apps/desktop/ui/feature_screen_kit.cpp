/*
 * Supplies shared page parts, mostly as functions that build a widget, style it from the theme and
 * return it without a parent. The caller places the result in a layout, which gives it an owner.
 * leavePage() and replaceWidget() instead act on a router or a layout that already exists, the
 * latter carrying the keyboard focus across the exchange. TapArea turns mouse releases and key
 * presses into one signal.
 */
#include "desktop/ui/feature_screen_kit.h"

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/focus_keeper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "desktop/ui/app_router.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

// The returned button and label are children of the bar and live as long as it does, so placing
// the bar in a layout is enough.
FeatureTitleBar makeFeatureTitleBar(const QString& title, std::function<void()> onLeave, bool close) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("featureTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // Any object name the bar is given later keeps the look.
    bar->setProperty("pageBar", true);
    // The selector matches the property, so the bar's label and button don't pick up its
    // background and border line. The property is set first because Qt doesn't re-evaluate a style
    // sheet when a dynamic property changes later.
    bar->setStyleSheet(QStringLiteral("QWidget[pageBar=\"true\"] { background: %1; border-bottom: 1px solid %2; }")
                           .arg(ui::cssRgb(colors::surface), ui::cssRgb(colors::border)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 16, 6);
    auto* leave = new QToolButton;
    leave->setObjectName(QStringLiteral("leaveButton"));
    leave->setIcon(ui::AppIcons::icon(close ? ui::AppIcon::Close : ui::AppIcon::Back, colors::orange));
    const QString name = close ? QStringLiteral("Schließen") : QStringLiteral("Zurück");
    leave->setToolTip(ui::plainToolTip(name));
    leave->setAccessibleName(name);
    leave->setMinimumSize(ui::AppTheme::minTouchTarget(), ui::AppTheme::minTouchTarget());
    ui::AppTheme::setButtonStyle(leave, ui::ButtonStyle::Icon);
    // With the bar as context the connection ends when the bar is destroyed. An empty onLeave is
    // allowed and makes the click do nothing.
    QObject::connect(leave, &QToolButton::clicked, bar, [onLeave] {
        if (onLeave) onLeave();
    });
    auto* label = ui::makeLabel(title, ui::AppTheme::appBarTitle());
    label->setAccessibleName(title);
    label->setObjectName(QStringLiteral("featureTitle"));
    ui::markHeading(label);
    row->addWidget(leave);
    row->addWidget(label, 1);
    return {bar, leave, label};
}

void leavePage(AppRouter& router, const QString& fallback) {
    if (router.canPop()) router.pop();
    else router.go(fallback);
}

// The scroll area takes ownership of the content. The content should have its layout by now, as
// QScrollArea expects of a widget handed to setWidget().
QScrollArea* makeScrollPage(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QLabel* makeFeatureSectionHeader(const QString& title) {
    // The label renders markup, so the title is escaped: "A & B" goes in as "A &amp; B" and shows
    // as typed. The accessible name further down takes the raw title, which keeps tags and
    // entities out of what is read aloud.
    auto* label = new ui::PlainLabel(QStringLiteral("<span style=\"color:%1\">// </span><b style=\"color:%2\">%3</b>")
                                 .arg(ui::cssRgb(colors::green), ui::cssRgb(colors::grey), title.toHtmlEscaped()));
    ui::markOwnMarkup(label);
    label->setAccessibleName(QStringLiteral("// ") + title);
    ui::markHeading(label);
    label->setFont(ui::AppTheme::baseFont(13));
    label->setContentsMargins(4, 12, 4, 4);
    return label;
}

// Replaces the chip's whole style sheet, so it can be called again to switch the state. An
// unselected chip keeps a transparent 1 px border, so gaining the visible frame doesn't add to its
// size; the bold text can still widen it.
void styleChip(QPushButton* chip, QRgb color, bool selected) {
    chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                       "padding: 4px 10px; font-weight: %4; }")
                            .arg(ui::cssRgb(color), ui::cssColor(ui::withOpacity(color, selected ? 0.15 : 0.06)),
                                 selected ? ui::cssRgb(color) : QStringLiteral("transparent"),
                                 selected ? QStringLiteral("bold") : QStringLiteral("normal")));
}

QPushButton* makeChip(const QString& text, QRgb color, bool selected) {
    auto* chip = new QPushButton(text);
    chip->setCursor(Qt::PointingHandCursor);
    styleChip(chip, color, selected);
    return chip;
}

QPushButton* makeWideButton(const QString& label, bool outlined) {
    auto* button = new QPushButton(label);
    button->setMinimumHeight(ui::AppTheme::minTouchTarget());
    // Takes the width on offer but keeps its height, so a tall column doesn't stretch it.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::AppTheme::setButtonStyle(button, outlined ? ui::ButtonStyle::Outlined : ui::ButtonStyle::Filled);
    return button;
}

// Either widget may be null: without a current one the next is just appended, and a null next
// leaves the place empty. The caller's pointer is updated through the reference, ready for the
// next exchange.
void replaceWidget(QVBoxLayout* host, QWidget*& current, QWidget* next) {
    // A control that had the focus in the old part: its twin in the new one takes it (or, when
    // there is none, the first control of the new part).
    const ui::FocusKey focus = ui::focusKeyIn(current);
    if (current) {
        host->removeWidget(current);
        current->hide();
        // Deletion waits for the event loop, so a signal handler of the old widget that led here
        // can still return into it.
        current->deleteLater();
    }
    current = next;
    if (current) {
        host->addWidget(current);
        // Shown now, not when the layout gets to it: the focus may go into it at once (also when a
        // dialog open above it closes and gives the focus back to its opener built anew here).
        current->show();
        ui::restoreFocus(current, focus);
    }
}

TapArea::TapArea(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    ui::needsFocusRing(this);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the area before letting go cancels the tap, as on a button: a release at x = -3
    // emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
    QWidget::mouseReleaseEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent* event) {
    // Return is the main key and Enter the one on the keypad. These keys end here; others, such as
    // Escape, go to the base class, which leaves them for the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace brenvoly
