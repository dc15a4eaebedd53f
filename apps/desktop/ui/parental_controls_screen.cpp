/*
 * Shows the parental controls as one of four bodies (loading, disabled, locked or unlocked) and
 * runs the dialogs that change them. The service holds the settings: rebuild() reads them into a
 * fresh body, and the user's actions go back to the service as coroutines. A change the service
 * announces reaches scheduleRebuild(), so the handlers do not update the rows themselves. The
 * editing methods first pass the PIN gate, then open their dialog if they have one, then send the
 * new value. The screen may be destroyed while a coroutine waits, so they check a QPointer to it
 * before using members again.
 */
#include "desktop/ui/parental_controls_screen.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "brenvoly_ui/common/focus_keeper.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/parental_control_service.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/settings_kit.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {

// The frame of every section of the unlocked view: icon and "// TITLE" above the rows.
QWidget* buildSection(const QList<QWidget*>& rows, const RowIcon& icon, const QString& title) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 4);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 4);
    header->setSpacing(8);
    // The caller's icon is const and may carry another colour; the copy makes the header orange
    // whatever was passed in.
    RowIcon orange = icon;
    orange.color = colors::orange;
    auto* mark = new ui::PlainLabel;
    // A RowIcon carries either a drawn icon or a text symbol such as "⏱". A symbol takes its
    // colour from the style sheet, a pixmap has it painted in.
    if (orange.icon) mark->setPixmap(ui::AppIcons::pixmap(*orange.icon, colors::orange, 18));
    else {
        mark->setText(orange.symbol);
        mark->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::orange)));
    }
    header->addWidget(mark);
    auto* heading = ui::makeLabel(QStringLiteral("// ") + title, ui::TextStyle{colors::green, 12, QFont::Bold});
    ui::markHeading(heading);
    header->addWidget(heading, 1);
    column->addLayout(header);
    column->addWidget(makeRowColumn(rows));
    auto* panel = new ui::GlassPanel(content);
    // The name is derived from the visible title, for example "section_STATUS", so renaming a
    // section also changes its object name.
    panel->setObjectName(QStringLiteral("section_") + title);
    panel->setAccessibleName(title);
    return panel;
}

// A read-only tile of the locked view.
QWidget* buildInfoTile(const QString& label, const QString& value, const RowIcon& icon) {
    // The row gets no click handler, unlike the rows of the unlocked view, and the value takes the
    // colour of the icon.
    SettingsRow::Look look;
    look.icon = icon;
    look.title = label;
    auto* shown = ui::makeLabel(value, ui::TextStyle{icon.color, 13, QFont::Bold});
    shown->setObjectName(QStringLiteral("tileValue"));
    look.trailing = shown;
    auto* row = new SettingsRow(look);
    row->titleLabel()->setFont(ui::AppTheme::baseFont(13, QFont::Bold));
    return new ui::GlassPanel(row);
}

// A PIN input: "•" while obscured, at most 6 characters with a counter, an eye button.
QWidget* pinFieldRow(QLineEdit* field, const QString& hint) {
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    // This limit and the "/6" of the counter below belong together and must change together. With
    // the minimum of 4 checked at set-up, a new PIN has 4 to 6 characters.
    field->setMaxLength(6);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(field, 1);
    auto* eye = new QToolButton;
    eye->setObjectName(QStringLiteral("pinEye"));
    ui::AppTheme::setButtonStyle(eye, ui::ButtonStyle::Icon);
    // Icon, tooltip and accessible name are all derived from the field's echo mode, so there is no
    // second flag to keep in step. It has to run once at the start and again after each toggle.
    const auto showEye = [eye, field] {
        const bool hidden = field->echoMode() == QLineEdit::Password;
        eye->setIcon(ui::AppIcons::icon(hidden ? ui::AppIcon::EyeOff : ui::AppIcon::Eye, colors::grey));
        eye->setToolTip(hidden ? QStringLiteral("PIN anzeigen") : QStringLiteral("PIN verbergen"));
        eye->setAccessibleName(eye->toolTip());
    };
    showEye();
    // The field is the context object, so the connection ends with it and the handler cannot run
    // on a deleted field.
    QObject::connect(eye, &QToolButton::clicked, field, [field, showEye] {
        field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        showEye();
    });
    row->addWidget(eye);
    column->addLayout(row);
    auto* counter = ui::makeLabel(QStringLiteral("0/6"), ui::TextStyle{colors::grey, 10, QFont::Normal});
    counter->setAlignment(Qt::AlignRight);
    // The counter starts at "0/6" and follows textChanged, which also fires when the text is set
    // by code and not typed.
    QObject::connect(field, &QLineEdit::textChanged, counter,
                     [counter](const QString& t) { counter->setText(QStringLiteral("%1/6").arg(t.size())); });
    column->addWidget(counter);
    return holder;
}

// A dialog of this screen: the content, "ABBRECHEN" and the confirming button.
ui::GlassDialog* screenDialog(const QString& title, QWidget* content, QPushButton* cancel, QPushButton* confirm) {
    return new ui::GlassDialog(title, content, {cancel, confirm});
}

}  // namespace

ParentalControlsScreen::ParentalControlsScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), service_(router.services().get<ParentalControlService>()) {
    setObjectName(QStringLiteral("parentalControlsScreen"));
    setAccessibleName(QStringLiteral("Elterliche Kontrollen"));
    bodyHolder_ = new QWidget;
    auto* holderLayout = new QVBoxLayout(bodyHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    setUpPage(this, router_, QStringLiteral("Elterliche Kontrollen"), bodyHolder_);
    // Connected before the load is started below, so the changes the load brings about are not
    // missed.
    router_.services().watch<ParentalControlService>(this, [this] { scheduleRebuild(); });
    // The first frame shows the status cached from an earlier visit; the load follows it.
    rebuild();
    QPointer<ParentalControlsScreen> self(this);
    // The load starts from the event loop, after the constructor has returned. Giving this as the
    // context drops the timer if the screen is destroyed before then.
    QTimer::singleShot(0, this, [self] {
        if (self) startDetached(self->service_.loadStatus(), QStringLiteral("loading the parental controls"));
    });
}

void ParentalControlsScreen::rebuild() {
    // view_ still names the body on display here, so this must come before it is recomputed. The
    // position is left untouched by the other views and is therefore still known when the unlocked
    // view returns after a lock or a load.
    if (view_ == View::Unlocked && body_) {
        if (auto* scroll = qobject_cast<QScrollArea*>(body_)) lastScroll_ = scroll->verticalScrollBar()->value();
    }
    // The order decides: a running load hides whatever the other values say, and verification
    // counts only once the controls are enabled. Not loading, enabled and not verified gives the
    // locked view.
    if (service_.isLoading()) view_ = View::Loading;
    else if (!service_.enabled()) view_ = View::Disabled;
    else if (service_.isVerified()) view_ = View::Unlocked;
    else view_ = View::Locked;

    // The control that had the focus goes with the old body: its twin in the new one takes it
    // (or, when the view changed, the first control of the new view).
    focus_.record(body_);
    QWidget* next = nullptr;
    switch (view_) {
    case View::Loading: {
        next = new QWidget;
        auto* l = new QVBoxLayout(next);
        auto* spinner = ui::makeLabel(QStringLiteral("◌"), ui::TextStyle{colors::orange, 32, QFont::Normal});
        spinner->setObjectName(QStringLiteral("parentalLoading"));
        spinner->setAccessibleName(QStringLiteral("Lädt"));
        spinner->setAlignment(Qt::AlignCenter);
        l->addWidget(spinner);
        break;
    }
    case View::Disabled: next = buildDisabledView(); break;
    case View::Locked: next = buildLockedView(); break;
    case View::Unlocked: next = buildUnlockedView(); break;
    }
    // On the first call there is no old body. Later ones are hidden at once so that two bodies are
    // not seen together, but deleted through the event loop, because a rebuild may be reached from
    // a signal of a control inside the old body.
    if (body_) {
        bodyHolder_->layout()->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = next;
    bodyHolder_->layout()->addWidget(body_);
    // Shown now, not when the layout gets to it: the focus may go into it at once.
    body_->show();
    focus_.restore(body_);
    if (view_ == View::Unlocked) {
        if (auto* scroll = qobject_cast<QScrollArea*>(body_)) {
            QPointer<QScrollArea> s(scroll);
            // The new scroll area has no range until its content is laid out, and a value set now
            // would be cut to that range. The zero timer waits for the event loop; if the new
            // content is shorter, the scroll bar limits the value to its maximum.
            const int value = lastScroll_;
            QTimer::singleShot(0, scroll, [s, value] {
                if (s) s->verticalScrollBar()->setValue(value);
            });
        }
    }
}

namespace {
QWidget* scrolled(QWidget* content) { return makeScrollPage(content); }

// The common frame of the disabled and the locked view: icon, title and text, then the extra
// widgets in the order given. Adding them to the layout makes them children of the content widget.
QWidget* centredPanel(ui::AppIcon icon, QRgb iconColor, const QString& title, const QString& text,
                      const QList<QWidget*>& extra) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    auto* mark = new ui::PlainLabel;
    mark->setPixmap(ui::AppIcons::pixmap(icon, iconColor, 48));
    mark->setAlignment(Qt::AlignCenter);
    column->addWidget(mark);
    auto* heading = ui::makeLabel(title, ui::TextStyle{colors::orange, 16, QFont::Bold});
    heading->setAlignment(Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("viewTitle"));
    column->addWidget(heading);
    auto* body = ui::makeLabel(text, ui::TextStyle{colors::grey, 13, QFont::Normal});
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    for (QWidget* w : extra) column->addWidget(w);
    return new ui::GlassPanel(content);
}
}  // namespace

QWidget* ParentalControlsScreen::buildDisabledView() {
    // The switch is built in the off position and its new state is ignored: flipping it opens the
    // set-up dialog, and the service decides whether the controls become enabled.
    SettingsRow* activate = makeSwitchRow(RowIcon{}, QStringLiteral("ELTERLICHE KONTROLLEN AKTIVIEREN"),
                                          QStringLiteral("PIN einrichten und Einschränkungen konfigurieren"), false,
                                          [this](bool) { startDetached(showSetupPinDialog(), QStringLiteral("setting up parental controls")); });
    activate->setObjectName(QStringLiteral("activateRow"));
    QWidget* panel = centredPanel(ui::AppIcon::Lock, colors::grey, QStringLiteral("ELTERLICHE KONTROLLEN DEAKTIVIERT"),
                                  QStringLiteral("Aktivieren Sie die elterlichen Kontrollen, um\nNachrichten einzuschränken "
                                                 "und zu überwachen."),
                                  {makeDivider(), activate});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(panel);
    column->addStretch();
    return scrolled(content);
}

QWidget* ParentalControlsScreen::buildLockedView() {
    auto* enter = new QPushButton(QStringLiteral("PIN EINGEBEN"));
    enter->setObjectName(QStringLiteral("enterPinButton"));
    enter->setIcon(ui::AppIcons::icon(ui::AppIcon::Key, colors::black));
    ui::AppTheme::setButtonStyle(enter, ui::ButtonStyle::Filled);
    connect(enter, &QPushButton::clicked, this, [this] {
        // Straight to the PIN dialog; an accepted PIN makes the service announce the change.
        auto run = [](QPointer<ParentalControlsScreen> self) -> QCoro::Task<void> {
            if (self) co_await self->showPinDialog();
        };
        // The screen is passed as a parameter, not captured: a coroutine copies its parameters
        // into its own frame, while the lambda object `run` is gone as soon as this handler
        // returns.
        startDetached(run(this), QStringLiteral("entering the parental PIN"));
    });
    QWidget* panel = centredPanel(ui::AppIcon::Lock, colors::orange, QStringLiteral("PIN ERFORDERLICH"),
                                  QStringLiteral("Elterliche Kontrollen sind aktiv.\nPIN eingeben zum Ändern der Einstellungen."),
                                  {enter});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(panel);
    column->addWidget(buildInfoTile(QStringLiteral("AKTIVIERT"), QStringLiteral("Ja"),
                                    RowIcon{ui::AppIcon::Check, {}, colors::green}));
    // From here on a tile appears only for what is set, so a locked screen with no pause, time
    // window or limit shows just the "AKTIVIERT" tile.
    if (service_.paused()) {
        column->addWidget(buildInfoTile(QStringLiteral("PAUSIERT"), QStringLiteral("Ja"),
                                        RowIcon{ui::AppIcon::Pause, {}, colors::orange}));
    }
    // The start alone decides whether there is a window to show. A start of 07:30 with no end is
    // shown as "07:30 - 20:00"; the fallback is for display and is not saved.
    if (service_.timeWindowStart()) {
        column->addWidget(buildInfoTile(QStringLiteral("ZEITFENSTER"),
                                        *service_.timeWindowStart() + QStringLiteral(" - ") +
                                            service_.timeWindowEnd().value_or(QStringLiteral("20:00")),
                                        RowIcon{std::nullopt, QStringLiteral("⏱"), colors::cyan}));
    }
    // This tests whether a limit exists, not its value: a limit of 0 still gets a tile, reading
    // "0/Tag".
    if (service_.dailyMessageLimit()) {
        column->addWidget(buildInfoTile(QStringLiteral("NACHRICHTENLIMIT"),
                                        QStringLiteral("%1/Tag (%2 gesendet)")
                                            .arg(*service_.dailyMessageLimit())
                                            .arg(service_.dailyMessageCount()),
                                        RowIcon{ui::AppIcon::Chat, {}, colors::cyan}));
    }
    column->addStretch();
    return scrolled(content);
}

QWidget* ParentalControlsScreen::buildUnlockedView() {
    QPointer<ParentalControlsScreen> self(this);
    // Takes a function that calls one of the screen's coroutines and starts the result detached.
    // The function is no coroutine itself: it passes its captures on as arguments, which the
    // called method copies into its frame, so the captures need not outlive the click. Once the
    // screen is gone nothing is started.
    const auto run = [self](auto make, const char* what) {
        if (self) startDetached(make(self), QString::fromLatin1(what));
    };
    QList<QWidget*> sections;

    // STATUS
    SettingsRow* enabledRow = makeSwitchRow(RowIcon{}, QStringLiteral("AKTIVIERT"), QString(), service_.enabled(), {});
    // This row only displays the state. Turning the controls off goes through the "DEAKTIVIEREN"
    // row below, since that needs the PIN itself and not just an earlier verification.
    switchOf(enabledRow)->setEnabled(false);
    SettingsRow* pausedRow = makeSwitchRow(RowIcon{}, QStringLiteral("PAUSIERT"),
                                           QStringLiteral("Einschränkungen vorübergehend aussetzen"), service_.paused(),
                                           [run](bool on) {
                                               run([on](auto s) { return s->setPaused(on); }, "pausing parental controls");
                                           });
    pausedRow->setObjectName(QStringLiteral("pausedRow"));
    SettingsRow::Look disableLook;
    disableLook.icon = RowIcon{ui::AppIcon::Key, {}, colors::red};
    disableLook.title = QStringLiteral("DEAKTIVIEREN");
    disableLook.titleColor = colors::red;
    auto* disableRow = new SettingsRow(disableLook, [run] {
        run([](auto s) { return s->disable(); }, "disabling parental controls");
    });
    disableRow->setObjectName(QStringLiteral("disableRow"));
    sections.append(buildSection({enabledRow, pausedRow, disableRow}, RowIcon{ui::AppIcon::Lock, {}, colors::orange},
                                 QStringLiteral("STATUS")));

    // ZEITFENSTER
    auto* times = new QWidget;
    auto* timesRow = new QHBoxLayout(times);
    timesRow->setContentsMargins(16, 8, 16, 8);
    // Capturing by reference is fine for this helper because it is called only while the view is
    // being built. The click handler inside runs later and therefore copies what it needs.
    const auto timeButton = [&](bool start) {
        const auto& stored = start ? service_.timeWindowStart() : service_.timeWindowEnd();
        // With no stored time the button shows 08:00 or 20:00 as a suggestion. Nothing is written
        // to the service until a time is picked.
        const QString shown = stored.value_or(start ? QStringLiteral("08:00") : QStringLiteral("20:00"));
        auto* b = new QPushButton(QStringLiteral("%1\n%2").arg(start ? QStringLiteral("VON") : QStringLiteral("BIS"), shown));
        b->setObjectName(start ? QStringLiteral("timeFrom") : QStringLiteral("timeTo"));
        // The visible text breaks the line between "VON" and the time; the accessible name puts
        // both on one line, as in "VON 08:00".
        b->setAccessibleName((start ? QStringLiteral("VON ") : QStringLiteral("BIS ")) + shown);
        b->setMinimumHeight(64);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; font-size: 18px; "
                                        "border: 1px solid %3; border-radius: 12px; padding: 6px; }")
                             .arg(ui::cssRgb(colors::deepFill), ui::cssRgb(colors::orange), ui::cssRgb(colors::border)));
        connect(b, &QPushButton::clicked, this, [run, start] {
            run([start](auto s) { return s->pickTime(start); }, "picking a time");
        });
        return b;
    };
    timesRow->addWidget(timeButton(true), 1);
    timesRow->addWidget(ui::makeLabel(QStringLiteral("-"), ui::TextStyle{colors::grey, 14, QFont::Normal}));
    timesRow->addWidget(timeButton(false), 1);
    QList<QWidget*> timeRows{times};
    // The same test as for the tile in the locked view: without a start there is no window to
    // remove.
    if (service_.timeWindowStart()) {
        auto* remove = new QPushButton(QStringLiteral("ZEITFENSTER ENTFERNEN"));
        remove->setObjectName(QStringLiteral("removeTimeWindow"));
        ui::AppTheme::setButtonStyle(remove, ui::ButtonStyle::Text);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::red)));
        connect(remove, &QPushButton::clicked, this, [run] {
            run([](auto s) { return s->removeTimeWindow(); }, "removing the time window");
        });
        timeRows.append(remove);
    }
    sections.append(buildSection(timeRows, RowIcon{std::nullopt, QStringLiteral("⏱"), colors::orange},
                                 QStringLiteral("ZEITFENSTER")));

    // NACHRICHTENLIMIT
    SettingsRow::Look limitLook;
    limitLook.title = QStringLiteral("LIMIT PRO TAG");
    // Presence is tested here too, so a limit of 0 reads "0 Nachrichten" and not "Kein Limit".
    limitLook.subtitle = service_.dailyMessageLimit()
                             ? QStringLiteral("%1 Nachrichten (%2 gesendet)")
                                   .arg(*service_.dailyMessageLimit())
                                   .arg(service_.dailyMessageCount())
                             : QStringLiteral("Kein Limit");
    limitLook.trailing = ui::makeLabel(QStringLiteral("✎"), ui::TextStyle{colors::orange, 16, QFont::Normal});
    auto* limitRow = new SettingsRow(limitLook, [run] {
        run([](auto s) { return s->editMessageLimit(); }, "editing the message limit");
    });
    limitRow->setObjectName(QStringLiteral("limitRow"));
    limitRow->titleLabel()->setFont(ui::AppTheme::baseFont(13, QFont::Bold));
    sections.append(buildSection({limitRow}, RowIcon{ui::AppIcon::Chat, {}, colors::orange},
                                 QStringLiteral("NACHRICHTENLIMIT")));

    // GESPERRTE WÖRTER
    const QStringList words = service_.blockedWords();
    SettingsRow::Look wordsLook;
    wordsLook.title = QStringLiteral("WÖRTER BEARBEITEN");
    if (words.isEmpty()) {
        wordsLook.subtitle = QStringLiteral("Keine Wörter gesperrt");
    } else {
        // At most three words are listed, and the dots appear from the fourth on: five words a to
        // e give "5 Wörter gesperrt: a, b, c...".
        wordsLook.subtitle = QStringLiteral("%1 Wörter gesperrt: ").arg(words.size()) + words.mid(0, 3).join(QStringLiteral(", ")) +
                             (words.size() >= 4 ? QStringLiteral("...") : QString());
        wordsLook.subtitleColor = colors::red;
    }
    wordsLook.trailing = ui::makeLabel(QStringLiteral("✎"), ui::TextStyle{colors::orange, 16, QFont::Normal});
    auto* wordsRow = new SettingsRow(wordsLook, [run] {
        run([](auto s) { return s->editBlockedWords(); }, "editing blocked words");
    });
    wordsRow->setObjectName(QStringLiteral("wordsRow"));
    sections.append(buildSection({wordsRow}, RowIcon{std::nullopt, QStringLiteral("⊘"), colors::orange},
                                 QStringLiteral("GESPERRTE WÖRTER")));

    // KONTAKTMODUS
    const QString mode = service_.contactApprovalMode() == QLatin1String("approval") ? QStringLiteral("approval")
                                                                                       : QStringLiteral("whitelist");
    // The mode compared with here has been reduced to two values: anything but "approval" counts
    // as "whitelist", so exactly one of the two rows is checked even for an unexpected stored
    // value.
    const auto modeRow = [&](const QString& value, const QString& title, const QString& subtitle) {
        SettingsRow::Look look;
        look.title = title;
        look.subtitle = subtitle;
        look.leadingRadio = true;
        look.radioChecked = value == mode;
        auto* row = new SettingsRow(look, [run, value, mode] {
            // Choosing the mode already shown ends here, before a PIN is asked for or the service
            // is called.
            if (value == mode) return;
            run([value](auto s) { return s->setContactMode(value); }, "changing the contact mode");
        });
        row->setObjectName(QStringLiteral("mode_") + value);
        return row;
    };
    sections.append(buildSection({modeRow(QStringLiteral("whitelist"), QStringLiteral("WHITELIST"), QStringLiteral("Nur erlaubte Kontakte")),
                                  modeRow(QStringLiteral("approval"), QStringLiteral("GENEHMIGUNG"),
                                          QStringLiteral("Neue Kontakte müssen genehmigt werden"))},
                                 RowIcon{ui::AppIcon::People, {}, colors::orange}, QStringLiteral("KONTAKTMODUS")));

    // MEDIEN
    SettingsRow* mediaRow = makeSwitchRow(RowIcon{}, QStringLiteral("MEDIEN SPERREN"),
                                          QStringLiteral("Bilder, Videos und Sprachnachrichten blockieren"), service_.blockMedia(),
                                          [run](bool on) {
                                              run([on](auto s) { return s->setBlockMedia(on); }, "blocking media");
                                          },
                                          colors::red);
    mediaRow->setObjectName(QStringLiteral("mediaRow"));
    sections.append(buildSection({mediaRow}, RowIcon{std::nullopt, QStringLiteral("▣"), colors::orange}, QStringLiteral("MEDIEN")));

    // NOTFALLKONTAKTE
    const QStringList contacts = service_.emergencyContacts();
    SettingsRow::Look contactsLook;
    contactsLook.title = QStringLiteral("KONTAKTE BEARBEITEN");
    // Unlike the blocked words, the contacts are listed in full, however many there are.
    contactsLook.subtitle = contacts.isEmpty() ? QStringLiteral("Keine Notfallkontakte") : contacts.join(QStringLiteral(", "));
    contactsLook.subtitleColor = contacts.isEmpty() ? colors::grey : colors::cyan;
    contactsLook.trailing = ui::makeLabel(QStringLiteral("✎"), ui::TextStyle{colors::orange, 16, QFont::Normal});
    auto* contactsRow = new SettingsRow(contactsLook, [run] {
        run([](auto s) { return s->editEmergencyContacts(); }, "editing emergency contacts");
    });
    contactsRow->setObjectName(QStringLiteral("contactsRow"));
    sections.append(buildSection({contactsRow}, RowIcon{ui::AppIcon::Phone, {}, colors::orange},
                                 QStringLiteral("NOTFALLKONTAKTE")));

    // ALTERSPROFIL
    struct Profile {
        // The value is the key sent to the service and compared with its current profile. The
        // title is the row's caption, while the name is used in the message after applying, hence
        // "UNTER 10" beside "Unter 10".
        QString title, value, subtitle, name;
    };
    const QList<Profile> profiles{
        {QStringLiteral("UNTER 10"), QStringLiteral("under10"), QStringLiteral("Strenge Einschränkungen"), QStringLiteral("Unter 10")},
        {QStringLiteral("10-12"), QStringLiteral("10to12"), QStringLiteral("Moderate Einschränkungen"), QStringLiteral("10-12")},
        {QStringLiteral("13+"), QStringLiteral("13plus"), QStringLiteral("Leichte Einschränkungen"), QStringLiteral("13+")},
    };
    QList<QWidget*> profileRows;
    for (const Profile& p : profiles) {
        SettingsRow::Look look;
        look.title = p.title;
        look.subtitle = p.subtitle;
        look.leadingRadio = true;
        // If the service reports a profile that is not in the list, none of the three rows is
        // checked.
        look.radioChecked = service_.ageProfile() == p.value;
        // The profile is captured by copy because the list is local to this function and the click
        // comes later.
        auto* row = new SettingsRow(look, [run, p] {
            run([p](auto s) { return s->applyProfile(p.value, p.name); }, "applying an age profile");
        });
        row->setObjectName(QStringLiteral("profile_") + p.value);
        profileRows.append(row);
    }
    sections.append(buildSection(profileRows, RowIcon{ui::AppIcon::Person, {}, colors::orange}, QStringLiteral("ALTERSPROFIL")));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // The order in which sections were appended above is their order on the page.
    for (QWidget* s : sections) column->addWidget(s);
    column->addStretch();
    return scrolled(content);
}

// ---- Gate, set-up, disable ---------------------------------------------------------------------

QCoro::Task<bool> ParentalControlsScreen::requirePinVerification() {
    // The gate of the editing methods: while the service counts the user as verified no dialog
    // appears; otherwise the answer is that of the PIN dialog. Callers must stop on false.
    if (service_.isVerified()) co_return true;
    co_return co_await showPinDialog();
}

// Asks for the PIN and tells whether it was accepted. The check runs as a detached task that
// closes the dialog with its result, and that result is what this coroutine is waiting for. A
// wrong PIN closes the dialog as well and gives false, just like cancelling.
QCoro::Task<bool> ParentalControlsScreen::showPinDialog() {
    QPointer<ParentalControlsScreen> self(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    QLineEdit* field = makeDialogField(QStringLiteral("PIN eingeben"), true);
    field->setObjectName(QStringLiteral("pinField"));
    column->addWidget(pinFieldRow(field, QStringLiteral("PIN eingeben")));
    QPushButton* cancel = makeCancelButton(QStringLiteral("ABBRECHEN"));
    QPushButton* confirm = makeConfirmButton(QStringLiteral("BESTÄTIGEN"));
    auto* dialog = screenDialog(QStringLiteral("PIN EINGEBEN"), content, cancel, confirm);
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, false); });
    // The PIN accepted in this dialog, kept for the disable request of this visit.
    auto accepted = std::make_shared<QString>();
    // The accepted PIN sits in shared memory because two coroutines use it, the detached check and
    // this method, and either may end first.
    const auto submit = [self, field, confirm, accepted] {
        const QString pin = field->text().trimmed();
        // An empty or blank input is ignored and leaves the dialog open without asking the
        // service.
        if (pin.isEmpty()) return;
        auto verify = [](QPointer<ParentalControlsScreen> screen, QPointer<QPushButton> button, QString pin,
                         std::shared_ptr<QString> accepted) -> QCoro::Task<void> {
            if (!screen) co_return;
            const bool ok = co_await screen->service_.verifyPin(pin);
            // Stored before the dialog is closed, so that it is there when the waiting coroutine
            // resumes and copies it.
            if (ok) *accepted = pin;
            // The dialog may have been cancelled while the service was checking; the guarded
            // button is then null and there is nothing left to close.
            if (button) closeWith(button, ok);
        };
        startDetached(verify(self, confirm, pin, accepted), QStringLiteral("verifying the parental PIN"));
    };
    // Button and Return key share one handler. The confirm button is the context of both
    // connections, so neither outlives the dialog's controls.
    connect(confirm, &QPushButton::clicked, confirm, submit);
    connect(field, &QLineEdit::returnPressed, confirm, submit);
    const QVariant result = co_await ui::GlassDialog::open(this, dialog, {.dismissible = false});
    // A result that is not a bool, such as an empty one, counts as refused.
    const bool ok = result.typeId() == QMetaType::Bool && result.toBool();
    // The screen keeps the PIN itself, not just the fact that it was right, because disable() has
    // to send it to the service again.
    if (ok && self) typedPin_ = *accepted;
    co_return ok;
}

QCoro::Task<void> ParentalControlsScreen::showSetupPinDialog() {
    QPointer<ParentalControlsScreen> self(this);
    auto* content = new QWidget;
    content->setMinimumWidth(360);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLineEdit* pin = makeDialogField(QStringLiteral("Neue PIN"), true);
    pin->setObjectName(QStringLiteral("setupPinField"));
    column->addWidget(pinFieldRow(pin, QStringLiteral("Neue PIN")));
    column->addWidget(ui::makeLabel(QStringLiteral("ERLAUBTE KONTAKTE:"), ui::TextStyle{colors::orange, 13, QFont::Bold}));
    ChipListOptions contactOptions;
    contactOptions.hint = QStringLiteral("Kontakt hinzufügen");
    contactOptions.chipColor = colors::green;
    contactOptions.returnAdds = false;
    contactOptions.fieldName = QStringLiteral("setupContactField");
    contactOptions.addName = QStringLiteral("setupAddContact");
    auto* contacts = new ChipListEditor({}, contactOptions);
    column->addWidget(contacts);
    QPushButton* cancel = makeCancelButton(QStringLiteral("ABBRECHEN"));
    QPushButton* confirm = makeConfirmButton(QStringLiteral("EINRICHTEN"));
    auto* dialog = screenDialog(QStringLiteral("PIN EINRICHTEN"), content, cancel, confirm);
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, false); });
    connect(confirm, &QPushButton::clicked, confirm, [self, pin, contacts, confirm] {
        const QString typed = pin->text().trimmed();
        // Blanks at the ends do not count: " 12 " is two characters and is refused. Returning here
        // leaves the dialog open with what was typed.
        if (typed.size() < 4) {
            ui::Snackbar::show(confirm, QStringLiteral("PIN muss mindestens 4 Stellen haben"), ui::Snackbar::kLong, colors::red);
            return;
        }
        auto setUp = [](QPointer<ParentalControlsScreen> screen, QPointer<QPushButton> button, QString pin,
                        QStringList list) -> QCoro::Task<void> {
            if (!screen) co_return;
            const bool ok = co_await screen->service_.setupParentalControls(pin, list);
            // If the dialog is gone by now, neither outcome is reported here.
            if (!button) co_return;
            // The dialog closes whether or not the set-up worked. The failure message is therefore
            // shown on the screen and not on the button, which goes with the dialog.
            closeWith(button, true);
            if (!ok && screen) {
                ui::Snackbar::show(screen, QStringLiteral("Einrichtung fehlgeschlagen"), ui::Snackbar::kLong, colors::red);
            }
        };
        // PIN and contacts are read at the moment of the click and passed by value, so later edits
        // in the dialog do not affect the running set-up.
        startDetached(setUp(self, confirm, typed, contacts->entries()), QStringLiteral("setting up parental controls"));
    });
    // The result is not needed: the set-up has already been started by the button, and its outcome
    // is handled there.
    co_await ui::GlassDialog::open(this, dialog, {.dismissible = false});
}

QCoro::Task<void> ParentalControlsScreen::disable() {
    QPointer<ParentalControlsScreen> self(this);
    // The server checks the PIN itself: without one typed on this visit (after a set-up, or
    // within the window of an earlier visit) it is asked for.
    if (typedPin_.isEmpty() || !service_.isVerified()) {
        // When the dialog reports success and the screen still exists, showPinDialog() has already
        // filled typedPin_, so the call below has a PIN on both paths.
        if (!co_await showPinDialog() || !self) co_return;
    }
    co_await service_.disableParentalControls(typedPin_);
}

QCoro::Task<void> ParentalControlsScreen::setPaused(bool paused) {
    QPointer<ParentalControlsScreen> self(this);
    // The order of the two tests matters: the pointer has to be checked after the wait, since the
    // screen can disappear while the PIN dialog is open. The other editing methods use the same
    // line.
    if (!co_await requirePinVerification() || !self) co_return;
    co_await service_.updatePaused(paused);
}

// ---- Management sections -----------------------------------------------------------------------

QTime ParentalControlsScreen::parseTimeOfDay(const std::optional<QString>& stored) {
    // A missing value, or one that does not split into exactly two parts at the colon, becomes
    // 08:00 as a whole. "08:00:00" has three parts and falls under this too.
    if (!stored) return QTime(8, 0);
    const QStringList parts = stored->split(QLatin1Char(':'));
    if (parts.size() != 2) return QTime(8, 0);
    bool hourOk = false;
    bool minuteOk = false;
    int hour = parts.at(0).toInt(&hourOk);
    int minute = parts.at(1).toInt(&minuteOk);
    // toInt() gives 0 on failure, so the flags are needed to tell an unreadable hour from a real
    // 0: "ab:30" becomes 08:30, while "0:30" stays 00:30. With the limits below, "25:75" becomes
    // 23:59, where QTime would otherwise be invalid.
    if (!hourOk) hour = 8;
    if (!minuteOk) minute = 0;
    // Out-of-range parts are kept in range for the picker.
    return QTime(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59));
}

// Changes one end of the time window. The stored value is read after the PIN gate, so the picker
// starts from what is set at that moment and not from before the wait.
QCoro::Task<void> ParentalControlsScreen::pickTime(bool start) {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    const std::optional<QString> stored = start ? service_.timeWindowStart() : service_.timeWindowEnd();
    auto* edit = new QTimeEdit(parseTimeOfDay(stored));
    edit->setObjectName(QStringLiteral("timePicker"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setAccessibleName(start ? QStringLiteral("VON") : QStringLiteral("BIS"));
    QPushButton* cancel = makeCancelButton(QStringLiteral("ABBRECHEN"));
    QPushButton* ok = makeConfirmButton(QStringLiteral("OK"));
    // Cancelling closes with an empty QVariant and confirming with a string. The type test after
    // the wait relies on this difference, and so do the limit and list dialogs.
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, QVariant()); });
    connect(ok, &QPushButton::clicked, ok, [ok, edit] { closeWith(ok, edit->time().toString(QStringLiteral("HH:mm"))); });
    auto* dialog = screenDialog(start ? QStringLiteral("VON") : QStringLiteral("BIS"), edit, cancel, ok);
    const QVariant picked = co_await ui::GlassDialog::open(this, dialog);
    if (!self || picked.typeId() != QMetaType::QString) co_return;
    const QString time = picked.toString();
    // The service takes both ends together, so the one not edited is read afresh and passed along
    // unchanged, even when it is not set.
    if (start) co_await service_.updateTimeWindow(time, service_.timeWindowEnd());
    else co_await service_.updateTimeWindow(service_.timeWindowStart(), time);
}

QCoro::Task<void> ParentalControlsScreen::removeTimeWindow() {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    // Two empty values stand for "no window", so both ends are cleared in one update.
    co_await service_.updateTimeWindow(std::nullopt, std::nullopt);
}

// The result is read together with `valid`: no value with true means that no limit is wanted, no
// value with false that the text was refused. Callers must look at `valid` first.
std::optional<int> ParentalControlsScreen::parseMessageLimit(const QString& text, bool* valid) {
    const QString t = text.trimmed();
    *valid = true;
    // A blank field is a valid answer and removes the limit.
    if (t.isEmpty()) return std::nullopt;
    // Decimal digits only: no sign, no hexadecimal, no blanks inside.
    bool digits = t.size() <= 9;
    // Nine digits at most give 999999999, which fits an int, so the conversion below cannot
    // overflow. The comparison also leaves out digits of other scripts. " 50 " is trimmed and
    // gives 50; "-5" and "1 000" are refused.
    for (const QChar c : t) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int value = digits ? t.toInt() : -1;
    // The maximum itself is still allowed, in line with the range named in the error message.
    if (!digits || value > kMaxMessageLimit) {
        *valid = false;
        return std::nullopt;
    }
    return value;
}

QCoro::Task<void> ParentalControlsScreen::editMessageLimit() {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    QLineEdit* field = makeDialogField(QStringLiteral("Limit pro Tag (leer = kein Limit)"), true);
    field->setObjectName(QStringLiteral("limitField"));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Without a stored limit the field stays empty, which is also how "no limit" is entered, so
    // saving it unchanged keeps that state.
    if (const auto limit = service_.dailyMessageLimit()) field->setText(QString::number(*limit));
    QPushButton* cancel = makeCancelButton(QStringLiteral("ABBRECHEN"));
    QPushButton* save = makeConfirmButton(QStringLiteral("SPEICHERN"));
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, QVariant()); });
    connect(save, &QPushButton::clicked, save, [save, field] { closeWith(save, field->text()); });
    auto* dialog = screenDialog(QStringLiteral("NACHRICHTENLIMIT"), field, cancel, save);
    const QVariant text = co_await ui::GlassDialog::open(this, dialog);
    if (!self || text.typeId() != QMetaType::QString) co_return;
    bool valid = false;
    // The text is checked only after the dialog has closed. A refused input is reported on the
    // screen, the stored limit stays as it was, and the dialog has to be opened again.
    const std::optional<int> limit = parseMessageLimit(text.toString(), &valid);
    if (!valid) {
        ui::Snackbar::show(this, QStringLiteral("Limit muss eine ganze Zahl von 0 bis %1 sein").arg(kMaxMessageLimit),
                           ui::Snackbar::kLong, colors::red);
        co_return;
    }
    // The test asks whether there is a value, so 0 is passed on as a limit and not mistaken for
    // "no limit".
    co_await service_.updateMessageLimit(limit ? std::optional<std::int64_t>(*limit) : std::nullopt);
}

// Lets the user edit a list and returns the new one, or nothing when the dialog was left without
// saving. The arguments are taken by value because a coroutine keeps copies of them across its
// wait. The stored list is not touched here: the callers send the result to the service.
QCoro::Task<std::optional<QStringList>> ParentalControlsScreen::editList(QString title, QString hint, QStringList list,
                                                                         QRgb chipColor, bool lowerCase) {
    ChipListOptions options;
    options.hint = hint;
    options.chipColor = chipColor;
    options.lowerCase = lowerCase;
    options.fieldName = QStringLiteral("listField");
    options.addName = QStringLiteral("listAdd");
    auto* content = new ChipListEditor(std::move(list), options);
    content->setMinimumWidth(400);
    QPushButton* cancel = makeCancelButton(QStringLiteral("ABBRECHEN"));
    QPushButton* save = makeConfirmButton(QStringLiteral("SPEICHERN"));
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, QVariant()); });
    // The entries are collected when "SPEICHERN" is clicked, so changes made in the editor before
    // a cancel are simply dropped.
    connect(save, &QPushButton::clicked, save, [save, content] { closeWith(save, QVariant(content->entries())); });
    auto* dialog = screenDialog(title, content, cancel, save);
    const QVariant result = co_await ui::GlassDialog::open(this, dialog);
    // An emptied list is still a QStringList and is returned as such, apart from a cancel. No
    // member is used after the wait, so the check of the screen is left to the callers.
    if (result.typeId() != QMetaType::QStringList) co_return std::nullopt;
    co_return result.toStringList();
}

QCoro::Task<void> ParentalControlsScreen::editBlockedWords() {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    // The last argument turns on the editor's lower-case option for blocked words; the emergency
    // contacts are edited without it.
    const auto words = co_await editList(QStringLiteral("GESPERRTE WÖRTER"), QStringLiteral("Wort eingeben"),
                                         service_.blockedWords(), colors::red, true);
    // This stops on a cancel, not on an empty list: saving with no words left goes on and clears
    // the list in the service.
    if (!self || !words) co_return;
    co_await service_.updateBlockedWords(*words);
}

QCoro::Task<void> ParentalControlsScreen::setContactMode(QString mode) {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    // The radio rows are not switched here. They show the new mode when the view is built again
    // from the service's values.
    co_await service_.updateContactMode(mode);
}

QCoro::Task<void> ParentalControlsScreen::setBlockMedia(bool block) {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    // The value comes from the switch as flipped. If the PIN gate refuses, the method returns
    // before this call and the service keeps its setting.
    co_await service_.updateBlockMedia(block);
}

QCoro::Task<void> ParentalControlsScreen::editEmergencyContacts() {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    const auto contacts = co_await editList(QStringLiteral("NOTFALLKONTAKTE"), QStringLiteral("Kontakt hinzufügen"),
                                            service_.emergencyContacts(), colors::cyan, false);
    // As with the blocked words, an empty list that was saved is sent on, and a cancel leaves the
    // contacts as they are.
    if (!self || !contacts) co_return;
    co_await service_.updateEmergencyContacts(*contacts);
}

QCoro::Task<void> ParentalControlsScreen::applyProfile(QString value, QString name) {
    QPointer<ParentalControlsScreen> self(this);
    if (!co_await requirePinVerification() || !self) co_return;
    // Only the profile's key goes to the service; which restrictions it stands for is not decided
    // here.
    const bool ok = co_await service_.applyAgeProfile(value);
    // The message needs both a success and a screen to show it on. On failure this method shows
    // nothing.
    if (ok && self) {
        ui::Snackbar::show(this, QStringLiteral("Profil \"%1\" angewendet").arg(name), ui::Snackbar::kLong, colors::green);
    }
}

}  // namespace brenvoly
