/*
 * Return in the field and a click on the button start the same coroutine, which trims the input
 * and locks the form while the server is asked. A known name is selected in the main screen's
 * controller and the router goes home; an unknown one unlocks the form and shows a snackbar. The
 * busy flag keeps a second check from starting meanwhile.
 */
#include "desktop/ui/new_chat_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/screen_kit.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

NewChatScreen::NewChatScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), field_(new QLineEdit), button_(new QPushButton(QStringLiteral("Starten"))) {
    setObjectName(QStringLiteral("newChatScreen"));
    QWidget* bar = makeFeatureTitleBar(QStringLiteral("Neuer Chat"), [this] { router_.go(QStringLiteral("/")); }).bar;
    bar->setObjectName(QStringLiteral("newChatBar"));

    auto* label = new ui::PlainLabel(QStringLiteral("Benutzername"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::green)));
    field_->setPlaceholderText(QStringLiteral("JID eingeben (niemand@beispiel.invalid)"));
    field_->setAccessibleName(QStringLiteral("Benutzername"));
    // Reads the accessible name back from the field, so it has to be set before this.
    addLeadingIcon(field_, ui::AppIcons::icon(ui::AppIcon::Person, colors::orange), field_->accessibleName());
    ui::AppTheme::setButtonStyle(button_, ui::ButtonStyle::Filled);
    connect(field_, &QLineEdit::returnPressed, this, [this] { startDetached(_startChat(), QStringLiteral("starting a chat")); });
    connect(button_, &QPushButton::clicked, this, [this] { startDetached(_startChat(), QStringLiteral("starting a chat")); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    auto* form = new QVBoxLayout;
    form->setContentsMargins(24, 24, 24, 24);
    form->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addWidget(field_, 1);
    row->addWidget(button_);
    form->addLayout(row);
    // Takes the spare height, so the label and the input row stay at the top.
    form->addStretch();
    layout->addLayout(form, 1);
}

// The flag guards direct calls of _startChat(), which disabled widgets alone would not stop.
void NewChatScreen::setBusy(bool busy) {
    busy_ = busy;
    field_->setEnabled(!busy);
    button_->setEnabled(!busy);
    button_->setText(busy ? QStringLiteral("◌") : QStringLiteral("Starten"));
}

QCoro::Task<void> NewChatScreen::_startChat() {
    const QString name = field_->text().trimmed();
    // Input of spaces only is trimmed to nothing and ends here without a message. Nothing suspends
    // between this test and setBusy(true), so two quick triggers cannot both pass.
    if (name.isEmpty() || busy_) co_return;
    setBusy(true);
    // The screen may be destroyed while the coroutine waits; the pointer is then null, and no
    // member may be touched after the wait before it is tested.
    QPointer<NewChatScreen> self(this);
    const bool exists = co_await router_.services().get<ChatProvider>().checkUserExists(name);
    if (!self) co_return;
    if (exists) {
        router_.mainScreenController().selectConversation(name);
        router_.goNamed(QStringLiteral("home"));
        co_return;
    }
    setBusy(false);
    ui::Snackbar::show(this, QStringLiteral("Benutzer nicht gefunden"));
}

}  // namespace brenvoly
