/*
 * Builds the settings page that makes the user appear offline and can bring them back after a
 * delay. The switch, the minutes box and the expiring timer all end in refresh(), which redraws
 * the page from ghost_ and minutes_. ghost_ mirrors the session's flag: the constructor reads it
 * once, and later changes are written to both. The widgets must exist before refresh() touches
 * them, so the constructor calls it last.
 */
#include "desktop/ui/ghost_mode_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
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

namespace {
// Makes one line of the explanation. The stretch of 1 gives the wrapping text the width that the
// icon leaves; the row has no parent until the caller puts it into a layout.
QWidget* infoRow(ui::AppIcon icon, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* mark = new ui::PlainLabel;
    mark->setPixmap(ui::AppIcons::pixmap(icon, colors::orange, 20));
    layout->addWidget(mark);
    auto* label = ui::makeLabel(text, ui::TextStyle{colors::orange, 13, QFont::Normal});
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}
}  // namespace

GhostModeScreen::GhostModeScreen(AppRouter& router, std::chrono::milliseconds minute, QWidget* parent)
    : QWidget(parent), router_(router), session_(router.services().get<SessionService>()), minute_(minute) {
    setObjectName(QStringLiteral("ghostModeScreen"));
    setAccessibleName(QStringLiteral("Geist-Modus"));
    // reappear() does not stop the timer, so a repeating one would keep firing after ghost mode
    // has ended.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &GhostModeScreen::reappear);

    // Status panel.
    auto* status = new QWidget;
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(32, 32, 32, 32);
    statusLayout->setSpacing(8);
    statusIcon_ = new ui::PlainLabel;
    statusIcon_->setAlignment(Qt::AlignCenter);
    statusTitle_ = ui::makeLabel(QString(), ui::TextStyle{colors::orange, 24, QFont::Bold});
    statusTitle_->setObjectName(QStringLiteral("ghostStatusTitle"));
    statusTitle_->setAlignment(Qt::AlignCenter);
    statusText_ = ui::makeLabel(QString(), ui::TextStyle{colors::grey, 14, QFont::Normal});
    statusText_->setAlignment(Qt::AlignCenter);
    statusLayout->addWidget(statusIcon_);
    statusLayout->addWidget(statusTitle_);
    statusLayout->addWidget(statusText_);
    // The holder keeps its place in the page's column while refresh() swaps the panel inside it.
    // It starts with the bare status widget, and the first refresh() puts a GlassPanel around
    // that.
    statusPanelHolder_ = new QWidget;
    auto* holderLayout = new QVBoxLayout(statusPanelHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(status);

    // Settings panel.
    SettingsRow* ghostRow = makeSwitchRow(RowIcon{}, QStringLiteral("Geist-Modus"),
                                          QStringLiteral("Offline erscheinen, aber weiterhin Nachrichten empfangen"), false,
                                          [this](bool on) { setGhostFromSwitch(on); });
    ghostRow->titleLabel()->setFont(ui::AppTheme::baseFont(14, QFont::Bold));
    switch_ = switchOf(ghostRow);
    minutesBox_ = new QComboBox;
    minutesBox_->setObjectName(QStringLiteral("reappearMinutes"));
    minutesBox_->setAccessibleName(QStringLiteral("Auto-Wiedererscheinen"));
    minutesBox_->setFixedWidth(110);
    for (int m : kMinuteChoices) {
        // The number itself is stored as item data, so the handler below need not parse "15 Min";
        // 0 means no timer.
        minutesBox_->addItem(m == 0 ? QStringLiteral("Aus") : QString::number(m) + QStringLiteral(" Min"), m);
    }
    // activated fires for a choice by the user and not for setCurrentIndex(), so refresh() can set
    // the box without coming back here. Choosing the same entry again fires too and restarts a
    // running countdown.
    connect(minutesBox_, &QComboBox::activated, this,
            [this](int index) { chooseMinutes(minutesBox_->itemData(index).toInt()); });
    SettingsRow::Look timerLook;
    timerLook.icon = RowIcon{std::nullopt, QStringLiteral("⏱"), colors::orange};
    timerLook.title = QStringLiteral("Auto-Wiedererscheinen");
    timerLook.subtitle = QStringLiteral("Deaktiviert");
    timerLook.trailing = minutesBox_;
    auto* timerRow = new SettingsRow(timerLook);
    timerSubtitle_ = timerRow->subtitleLabel();

    // Explanation panel.
    auto* how = new QWidget;
    auto* howLayout = new QVBoxLayout(how);
    howLayout->setContentsMargins(16, 16, 16, 16);
    howLayout->addWidget(ui::makeLabel(QStringLiteral("// SO FUNKTIONIERT GEIST-MODUS:"), ui::TextStyle{colors::green, 14, QFont::Bold}));
    howLayout->addWidget(infoRow(ui::AppIcon::EyeOff, QStringLiteral("Andere sehen Sie als offline")));
    howLayout->addWidget(infoRow(ui::AppIcon::Chat, QStringLiteral("Sie empfangen Nachrichten weiterhin in Echtzeit")));
    howLayout->addWidget(infoRow(ui::AppIcon::Pause, QStringLiteral("Timer setzen um automatisch wieder zu erscheinen")));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(statusPanelHolder_);
    column->addWidget(new ui::GlassPanel(makeRowColumn({ghostRow, timerRow})));
    column->addWidget(new ui::GlassPanel(how));
    column->addStretch();
    setUpPage(this, router_, QStringLiteral("Geist-Modus"), makeScrollPage(content));

    // Each visit starts from the session's flag and without a timer.
    ghost_ = session_.ghostModeEnabled;
    // minutes_ is still 0 here, so the timer stays stopped even if the session is already in ghost
    // mode.
    if (ghost_) startAutoReappearTimer();
    refresh();
}

void GhostModeScreen::setGhostFromSwitch(bool on) {
    ghost_ = on;
    session_.setGhostMode(on);
    if (on) {
        startAutoReappearTimer();
    } else {
        // A countdown left running would later call reappear() although the user is already
        // visible.
        timer_.stop();
    }
    refresh();
}

// During ghost mode a new choice counts from the beginning: going from 30 to 10 after 8 minutes
// leaves 10 minutes, not 2. While visible, the number is just kept for the next time the switch
// goes on.
void GhostModeScreen::chooseMinutes(int minutes) {
    minutes_ = minutes;
    if (ghost_) startAutoReappearTimer();
    refresh();
}

void GhostModeScreen::startAutoReappearTimer() {
    timer_.stop();
    // With minutes_ at 15 and a real minute as unit this runs for 900000 ms; with 0 the timer
    // stays stopped.
    if (minutes_ > 0) timer_.start(minute_ * minutes_);
}

void GhostModeScreen::reappear() {
    session_.setGhostMode(false);
    ghost_ = false;
    refresh();
}

void GhostModeScreen::refresh() {
    switch_->setOn(ghost_);
    // The box was filled in the order of kMinuteChoices, so the position there is also the box's
    // index: 15 minutes is index 3.
    minutesBox_->setCurrentIndex(static_cast<int>(kMinuteChoices.indexOf(minutes_)));
    timerSubtitle_->setText(minutes_ > 0 ? QStringLiteral("Nach %1 Minuten").arg(minutes_) : QStringLiteral("Deaktiviert"));
    const QRgb accent = ghost_ ? colors::green : colors::orange;
    statusIcon_->setPixmap(ui::AppIcons::pixmap(ghost_ ? ui::AppIcon::EyeOff : ui::AppIcon::Eye, accent, 80));
    statusTitle_->setText(ghost_ ? QStringLiteral("UNSICHTBAR") : QStringLiteral("SICHTBAR"));
    statusTitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::cssRgb(accent)));
    statusText_->setText(ghost_ ? QStringLiteral("Sie erscheinen für andere als offline")
                                : QStringLiteral("Sie sind für andere sichtbar"));
    // The panel's border and glow follow the state: rebuilt around the same content.
    QLayout* holder = statusPanelHolder_->layout();
    // The status widget is reached through the icon's parent, which stays the same whichever panel
    // surrounds it.
    QWidget* content = statusIcon_->parentWidget();
    QLayoutItem* old = holder->takeAt(0);
    auto* oldPanel = old ? qobject_cast<ui::GlassPanel*>(old->widget()) : nullptr;
    // takeAt() passes on ownership of the layout item; deleting the item leaves its widget alive.
    delete old;
    ui::GlassPanel::Options options;
    if (ghost_) {
        options.borderColor = QColor::fromRgba(colors::green);
        options.glowColor = QColor::fromRgba(colors::green);
    }
    // Taken out of the old panel first: as its child, the content would be destroyed along with
    // it.
    content->setParent(nullptr);
    holder->addWidget(new ui::GlassPanel(content, options));
    // Null on the first refresh(), when the holder held the bare status widget.
    if (oldPanel) oldPanel->deleteLater();
}

}  // namespace brenvoly
