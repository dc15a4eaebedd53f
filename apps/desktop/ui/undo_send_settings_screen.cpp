/*
 * Builds a settings page from three glass panels (switch, seconds chips, explanation) and keeps it
 * in step with the session. The session is read once, at construction, into enabled_ and seconds_.
 * After that a switch or chip event changes the member, writes the same value to the session and
 * calls refresh(), which redraws the controls from the members. A new setter should keep that
 * order, because refresh() does not look at the session.
 */
#include "desktop/ui/undo_send_settings_screen.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "brenvoly_ui/common/glass_panel.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/session_service.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/settings_kit.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

// The initialisers run in the order the header declares the members: session_ comes from router_,
// and the two values come from session_. Reordering those declarations would read a reference
// before it is bound.
UndoSendSettingsScreen::UndoSendSettingsScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent),
      router_(router),
      session_(router.services().get<SessionService>()),
      enabled_(session_.undoSendEnabled),
      seconds_(session_.undoSendSeconds) {
    setObjectName(QStringLiteral("undoSendSettingsScreen"));
    setAccessibleName(QStringLiteral("Nachricht zurückholen"));

    SettingsRow* switchRow = makeSwitchRow(RowIcon{}, QStringLiteral("Nachricht zurückholen"),
                                           QStringLiteral("Gesendete Nachrichten innerhalb des Zeitfensters zurückholen"),
                                           enabled_, [this](bool on) { setEnabledFromSwitch(on); });
    switchRow->titleLabel()->setFont(ui::AppTheme::baseFont(14, QFont::Bold));
    // Kept because refresh() sets the switch through this pointer, so it must be assigned before
    // the first refresh() at the end of the constructor.
    switch_ = switchOf(switchRow);

    auto* window = new QWidget;
    auto* windowLayout = new QVBoxLayout(window);
    windowLayout->setContentsMargins(16, 16, 16, 16);
    windowLayout->addWidget(ui::makeLabel(QStringLiteral("// ZEITFENSTER"), ui::TextStyle{colors::green, 14, QFont::Bold}));
    auto* hint = ui::makeLabel(QStringLiteral("Wählen Sie, wie viele Sekunden Sie haben, um eine Nachricht zurückzuholen"), ui::TextStyle{colors::grey, 12, QFont::Normal});
    hint->setWordWrap(true);
    windowLayout->addWidget(hint);
    QList<QWidget*> chipWidgets;
    // Chips are appended in the order of kSecondsChoices, which makes the index in chips_ equal
    // the index of the choice. chipFor() and refresh() both depend on this match.
    for (int s : kSecondsChoices) {
        auto* chip = new QPushButton(QString::number(s) + QStringLiteral("s"));
        chip->setObjectName(QStringLiteral("secondsChip%1").arg(s));
        chip->setAccessibleName(QStringLiteral("%1 Sekunden").arg(s));
        chip->setCursor(Qt::PointingHandCursor);
        // Captures s by value, as the click arrives long after the loop variable is gone.
        connect(chip, &QPushButton::clicked, this, [this, s] { chooseSeconds(s); });
        chips_.append(chip);
        chipWidgets.append(chip);
    }
    windowLayout->addWidget(makeChipFlow(chipWidgets, 8));

    auto* info = new QWidget;
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QHBoxLayout;
    auto* icon = new ui::PlainLabel;
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::Info, colors::green, 18));
    heading->addWidget(icon);
    // The stretch of 1 gives the heading the spare width, which keeps the icon at its left.
    heading->addWidget(ui::makeLabel(QStringLiteral("// SO FUNKTIONIERT ES"), ui::TextStyle{colors::green, 14, QFont::Bold}), 1);
    infoLayout->addLayout(heading);
    auto* how = ui::makeLabel(QStringLiteral("Nach dem Senden einer Nachricht können Sie diese innerhalb des gewählten "
                                          "Zeitfensters zurückholen. Die Nachricht wird für Sie und den Empfänger gelöscht."), ui::TextStyle{colors::orange, 13, QFont::Normal});
    how->setWordWrap(true);
    infoLayout->addWidget(how);
    auto* note = ui::makeLabel(QStringLiteral("Diese Funktion kann jederzeit in den Einstellungen deaktiviert werden."), ui::TextStyle{colors::grey, 12, QFont::Normal});
    note->setWordWrap(true);
    infoLayout->addWidget(note);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    for (QWidget* w : {static_cast<QWidget*>(switchRow), window, info}) column->addWidget(new ui::GlassPanel(w));
    // Takes up the spare height below the panels, so they stay at the top on a tall window.
    column->addStretch();
    setUpPage(this, router_, QStringLiteral("Nachricht zurückholen"), makeScrollPage(content));
    // The chips have no style of their own until this call, which also marks the choice stored in
    // the session.
    refresh();
}

// Looks up the position of the value and returns the chip there: 45 is at index 3, so the fourth
// chip. A value outside the choices, such as 15, gives null.
QPushButton* UndoSendSettingsScreen::chipFor(int seconds) const {
    const qsizetype i = kSecondsChoices.indexOf(seconds);
    return i < 0 ? nullptr : chips_.at(i);
}

// Leaves seconds_ alone, so switching off and on again returns to the same time window.
void UndoSendSettingsScreen::setEnabledFromSwitch(bool on) {
    enabled_ = on;
    session_.undoSendEnabled = on;
    refresh();
}

// Runs on each chip click; the chips are never disabled as widgets, so the check below is what
// stops a change.
void UndoSendSettingsScreen::chooseSeconds(int seconds) {
    // While the feature is off the chips keep their look but ignore taps.
    if (!enabled_) return;
    seconds_ = seconds;
    session_.undoSendSeconds = seconds;
    refresh();
}

// Restyles every chip and not just the one clicked, so the previous choice loses its highlight. If
// seconds_ matches no choice, no chip is highlighted.
void UndoSendSettingsScreen::refresh() {
    switch_->setOn(enabled_);
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        const bool selected = kSecondsChoices.at(i) == seconds_;
        // Each style uses %1 twice, so one colour fills both text and border; %2 is the
        // background.
        chips_.at(i)->setStyleSheet(
            selected ? QStringLiteral("QPushButton { color: %1; font-weight: bold; border: 1px solid %1; background: %2; "
                                      "border-radius: 8px; padding: 6px 14px; }")
                           .arg(ui::cssRgb(colors::orange), ui::cssColor(ui::withOpacity(colors::orange, 0.2)))
                     : QStringLiteral("QPushButton { color: %1; font-weight: normal; border: 1px solid %1; background: %2; "
                                      "border-radius: 8px; padding: 6px 14px; }")
                           .arg(ui::cssRgb(colors::grey), ui::cssRgb(colors::deepFill)));
        // Tells assistive technology which chip is chosen, as the style alone shows it only
        // visually. The empty text clears the mark from the earlier choice.
        chips_.at(i)->setAccessibleDescription(selected ? QStringLiteral("ausgewählt") : QString());
    }
}

}  // namespace brenvoly
