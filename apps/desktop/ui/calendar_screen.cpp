/*
 * Builds a static page: a title bar whose back action hands the router to leavePage, then an icon,
 * a title and a hint, held at mid-height by equal stretches above and below.
 */
#include "desktop/ui/calendar_screen.h"

#include <QVBoxLayout>

#include "desktop/ui/app_router.h"
#include "desktop/ui/feature_screen_kit.h"

namespace brenvoly {

namespace colors = ui::colors;

CalendarScreen::CalendarScreen(AppRouter& router, QWidget* parent) : QWidget(parent), router_(router) {
    setObjectName(QStringLiteral("calendarScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("Kalender"), [this] { leavePage(router_); }).bar);
    layout->addStretch();
    auto* icon = ui::makeLabel(QStringLiteral("📅"), ui::AppTheme::headlineLarge().withSize(64).withColor(colors::grey));
    auto* title = ui::makeLabel(QStringLiteral("Geteilter Kalender nicht aktiviert"), ui::AppTheme::bodyLarge().withColor(colors::grey));
    title->setObjectName(QStringLiteral("calendarNotice"));
    auto* hint = ui::makeLabel(QStringLiteral("In den Einstellungen aktivieren"), ui::AppTheme::bodySmall());
    // The layout gives each label the page's full width, so the text needs its own centring to sit
    // in the middle.
    for (QLabel* l : {icon, title, hint}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    layout->addStretch();
}

}  // namespace brenvoly
