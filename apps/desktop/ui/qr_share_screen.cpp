/*
 * Builds a page that shows the user's name as a QR code in a framed panel and as selectable text,
 * with a button that offers it for sharing. The constructor does all the setup and places the
 * widgets in nested layouts, which give them their parents. After that the page only reacts: the
 * title bar leaves it through the router, and the button passes the text to the share sheet if the
 * services have one.
 */
#include "desktop/ui/qr_share_screen.h"

#include <QVBoxLayout>

#include "brenvoly_ui/common/glass_panel.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/platform/share_sheet.h"
#include "desktop/ui/feature_screen_kit.h"

namespace brenvoly {

namespace colors = ui::colors;

QrShareScreen::QrShareScreen(AppRouter& router, QString userName, QWidget* parent)
    : QWidget(parent), router_(router), userName_(std::move(userName)) {
    setObjectName(QStringLiteral("qrShareScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("QR-Teilen"), [this] { leavePage(router_); }).bar);

    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    // This stretch and the one after the button share the spare height, which keeps the content
    // vertically centred.
    column->addStretch();
    auto* intro = ui::makeLabel(QStringLiteral("Teilen Sie Ihren Benutzernamen"), ui::AppTheme::bodyMedium().withColor(colors::grey));
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);

    // Reads the member, because the parameter was moved from in the initializer list. The view
    // gets the bare name, without the prefix that shareText adds.
    qr_ = new ui::QrCodeView(userName_, ui::QrCodeView::Options{200, 10, QColor::fromRgba(colors::page)});
    ui::GlassPanelOptions panelOptions;
    panelOptions.borderColor = QColor::fromRgba(colors::orange);
    panelOptions.glowColor = QColor::fromRgba(colors::orange);
    panelOptions.innerSpacing = QMargins(16, 16, 16, 16);
    auto* panel = new ui::GlassPanel(qr_, panelOptions);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(panel, 0, Qt::AlignHCenter);

    auto* name = ui::makeLabel(userName_, ui::AppTheme::headlineMedium().withWeight(QFont::Bold));
    name->setObjectName(QStringLiteral("qrShareName"));
    name->setAlignment(Qt::AlignCenter);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name);

    share_ = new QPushButton(QStringLiteral("⇪  Teilen"));
    // The visible text starts with a symbol, so the name for assistive technology is set apart
    // from it.
    share_->setAccessibleName(QStringLiteral("Teilen"));
    share_->setMinimumHeight(ui::AppTheme::minTouchTarget());
    share_->setMinimumWidth(200);
    ui::AppTheme::setButtonStyle(share_, ui::ButtonStyle::Filled);
    connect(share_, &QPushButton::clicked, this, [this] {
        // The share sheet's outcome is not awaited and not shown.
        if (router_.services().has<ShareSheet>()) router_.services().get<ShareSheet>().share(this, shareText(userName_));
    });
    column->addWidget(share_, 0, Qt::AlignHCenter);
    column->addStretch();
    layout->addLayout(column, 1);
}

}  // namespace brenvoly
