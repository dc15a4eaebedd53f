/*
 * Builds an appointment form and turns its input into a CalendarEvent. Date, times and ticked
 * contacts live in members that change as the user picks, while title and description are read
 * from their inputs only on saving. The pickers are coroutines: each opens a dialog, waits for its
 * result, writes an accepted value to its member and calls refresh() to bring the labels into
 * line. Saving stops at a blank title; otherwise the event goes to CalendarService and the router
 * leaves the page.
 */
#include "desktop/ui/add_event_screen.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QHBoxLayout>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <memory>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/glass_panel.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/models/calendar_event.h"
#include "desktop/services/calendar_service.h"
#include "desktop/ui/feature_screen_kit.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
// A framed box that shows one value and opens its picker on a tap.
TapArea* makePickerBox(const QString& caption, QWidget* value, const QString& accessibleName) {
    auto* box = new TapArea;
    box->setObjectName(QStringLiteral("pickerBox"));
    // A plain QWidget subclass paints a style sheet background only with this attribute. The
    // selector below names the box by its object name, so the labels inside don't get a border of
    // their own.
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QStringLiteral("QWidget#pickerBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
                           .arg(ui::cssRgb(colors::deepFill), ui::cssRgb(colors::border)));
    box->setAccessibleName(accessibleName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    // The date box passes an empty caption and so gets no blank line above its value.
    if (!caption.isEmpty()) layout->addWidget(ui::makeLabel(caption, ui::AppTheme::labelSmall()));
    layout->addWidget(value);
    return box;
}
}  // namespace

QList<AddEventScreen::DemoContact> AddEventScreen::demoContacts() {
    // The jids are normalized here once, so the text shown in the row and the value stored in
    // selected_ are the same string.
    return {{normalizeJid(QStringLiteral("anna")), QStringLiteral("Anna")},
            {normalizeJid(QStringLiteral("ben")), QStringLiteral("Ben")},
            {normalizeJid(QStringLiteral("clara")), QStringLiteral("Clara")},
            {normalizeJid(QStringLiteral("david")), QStringLiteral("David")}};
}

QString AddEventScreen::dateText(const QDate& date) {
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString AddEventScreen::timeText(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

// The three value labels start empty and are filled by refresh() at the end of the body. The date
// starts as today, and the times keep their member defaults, 09:00 and 10:00. Widgets created
// without a parent get one when their layout is attached to a widget.
AddEventScreen::AddEventScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent),
      router_(router),
      title_(new QLineEdit),
      description_(new QPlainTextEdit),
      titleError_(ui::makeLabel(QStringLiteral("FEHLER: Titel ist erforderlich"), ui::AppTheme::bodySmall().withColor(colors::red))),
      save_(makeWideButton(QStringLiteral("Termin speichern"))),
      dateLabel_(ui::makeLabel(QString(), ui::AppTheme::bodyLarge())),
      startLabel_(ui::makeLabel(QString(), ui::AppTheme::bodyLarge())),
      endLabel_(ui::makeLabel(QString(), ui::AppTheme::bodyLarge())),
      date_(QDate::currentDate()) {
    setObjectName(QStringLiteral("addEventScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("Termin hinzufügen"), [this] { leavePage(router_); }, true).bar);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(8);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("TITEL *")));
    title_->setPlaceholderText(QStringLiteral("Termintitel"));
    title_->setAccessibleName(QStringLiteral("Titel"));
    column->addWidget(title_);
    titleError_->setObjectName(QStringLiteral("titleError"));
    titleError_->hide();
    column->addWidget(titleError_);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("BESCHREIBUNG")));
    ui::setPlaceholder(description_, QStringLiteral("Optionale Beschreibung"));
    description_->setAccessibleName(QStringLiteral("Beschreibung"));
    description_->setTabChangesFocus(true);  // Tab moves on, as in every other field
    // Room for three lines of text plus 24 pixels: with a line spacing of 16 that makes 72. The
    // height stays fixed, and longer text scrolls inside the field.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 3 + 24);
    column->addWidget(description_);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("DATUM")));
    auto* dateValue = new QWidget;
    auto* dateLine = new QHBoxLayout(dateValue);
    dateLine->setContentsMargins(0, 0, 0, 0);
    dateLine->addWidget(ui::makeLabel(QStringLiteral("📅"), ui::AppTheme::bodyLarge()));
    dateLine->addWidget(dateLabel_, 1);
    dateRow_ = makePickerBox(QString(), dateValue, QStringLiteral("Datum wählen"));
    column->addWidget(dateRow_);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("ZEIT")));
    auto* times = new QHBoxLayout;
    times->setSpacing(12);
    startBox_ = makePickerBox(QStringLiteral("VON"), startLabel_, QStringLiteral("Beginn wählen"));
    endBox_ = makePickerBox(QStringLiteral("BIS"), endLabel_, QStringLiteral("Ende wählen"));
    times->addWidget(startBox_);
    times->addWidget(endBox_);
    column->addLayout(times);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("MIT KONTAKTEN TEILEN")));
    auto* contacts = new QWidget;
    auto* contactList = new QVBoxLayout(contacts);
    contactList->setContentsMargins(0, 0, 0, 0);
    for (const DemoContact& c : demoContacts()) {
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox;
        box->setAccessibleName(c.name);
        boxes_.append(box);
        ui::AvatarTile::Options avatar;
        avatar.size = 40;
        avatar.name = c.name;
        avatar.background = ui::withOpacity(colors::orange, 0.15);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(ui::makeLabel(c.name, ui::AppTheme::bodyMedium()));
        texts->addWidget(ui::makeLabel(c.jid, ui::AppTheme::labelSmall()));
        row->addWidget(box);
        row->addWidget(new ui::AvatarTile(avatar));
        row->addLayout(texts, 1);
        contactList->addLayout(row);
        // The jid is captured by value because c refers into a list that is gone after the loop,
        // while the slot runs for as long as the box exists.
        connect(box, &QCheckBox::toggled, this, [this, jid = c.jid](bool on) {
            // Removing before appending keeps each jid in the list at most once. The order is that
            // of ticking, not of the rows: ticking Clara and then Anna gives Clara, Anna, and
            // unticking and reticking Clara moves her to the end.
            selected_.removeAll(jid);
            if (on) selected_.append(jid);
        });
    }
    ui::GlassPanelOptions panelOptions;
    panelOptions.innerSpacing = QMargins(12, 8, 12, 8);
    column->addWidget(new ui::GlassPanel(contacts, panelOptions));
    column->addSpacing(16);
    column->addWidget(save_);
    column->addStretch();
    layout->addWidget(makeScrollPage(content), 1);

    // The slots return at once; the picker coroutine goes on by itself until its dialog closes.
    // The text names the task.
    connect(dateRow_, &TapArea::tapped, this, [this] { startDetached(_pickDate(), QStringLiteral("picking a date")); });
    connect(startBox_, &TapArea::tapped, this, [this] { startDetached(_pickTime(true), QStringLiteral("picking a time")); });
    connect(endBox_, &TapArea::tapped, this, [this] { startDetached(_pickTime(false), QStringLiteral("picking a time")); });
    connect(save_, &QPushButton::clicked, this, [this] { _saveEvent(); });
    refresh();
}

// Copies the members into the labels. Changing date_, start_ or end_ shows nothing until this
// runs, so code that sets one of them must call it afterwards.
void AddEventScreen::refresh() {
    dateLabel_->setText(dateText(date_));
    startLabel_->setText(timeText(start_));
    endLabel_->setText(timeText(end_));
}

QCoro::Task<void> AddEventScreen::_pickDate() {
    // The page can be destroyed while the dialog is open. The guarded pointer then turns null,
    // which a bare this would not reveal after the co_await.
    QPointer<AddEventScreen> self(this);
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("datePicker"));
    calendar->setAccessibleName(QStringLiteral("Datum"));
    // The range is set before the selection, since the calendar keeps a selected date within its
    // limits.
    calendar->setMinimumDate(firstDate());
    calendar->setMaximumDate(lastDate());
    calendar->setSelectedDate(date_);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The choice lives in shared storage, so it can be read after the dialog and its calendar are
    // gone. It starts with the current selection because pressing OK without touching the calendar
    // sends no selectionChanged.
    auto chosen = std::make_shared<QDate>(calendar->selectedDate());
    connect(calendar, &QCalendarWidget::selectionChanged, calendar, [calendar, chosen] { *chosen = calendar->selectedDate(); });
    auto* ok = ui::GlassDialog::actionButton(QStringLiteral("OK"), ui::ButtonStyle::Text, true);
    // Double-clicking a day or pressing Enter on it counts as OK, through the same button and thus
    // the same result.
    connect(calendar, &QCalendarWidget::activated, ok, &QPushButton::click);
    auto* dialog = new ui::GlassDialog(
        QStringLiteral("Datum wählen"), calendar,
        {ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::GlassDialog::cancelButtonStyle(), false), ok});
    const QVariant result = co_await ui::GlassDialog::open(this, dialog);
    // The check of self comes first, as no member may be touched once the page is gone. A result
    // other than true leaves the date as it was.
    if (!self || result != QVariant(true)) co_return;
    if (chosen->isValid()) date_ = *chosen;
    refresh();
}

QCoro::Task<void> AddEventScreen::_pickTime(bool start) {
    QPointer<AddEventScreen> self(this);
    auto* edit = new QTimeEdit(start ? start_ : end_);
    edit->setObjectName(QStringLiteral("timePicker"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setAccessibleName(start ? QStringLiteral("Beginn") : QStringLiteral("Ende"));
    // As with the date, the value starts with the time shown, so OK without an edit keeps it, and
    // it outlives the edit field.
    auto chosen = std::make_shared<QTime>(edit->time());
    connect(edit, &QTimeEdit::timeChanged, edit, [chosen](QTime t) { *chosen = t; });
    auto* dialog = new ui::GlassDialog(
        start ? QStringLiteral("Beginn wählen") : QStringLiteral("Ende wählen"), edit,
        {ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::GlassDialog::cancelButtonStyle(), false),
         ui::GlassDialog::actionButton(QStringLiteral("OK"), ui::ButtonStyle::Text, true)});
    const QVariant result = co_await ui::GlassDialog::open(this, dialog);
    if (!self || result != QVariant(true)) co_return;
    (start ? start_ : end_) = *chosen;
    refresh();
}

void AddEventScreen::_saveEvent() {
    const QString title = title_->text().trimmed();
    // Runs on each attempt, so it also hides the message left by an earlier one. A title of spaces
    // only is trimmed to nothing and counts as missing.
    titleError_->setVisible(title.isEmpty());
    if (title.isEmpty()) return;
    CalendarEvent event;
    // The id is the present time in milliseconds since the epoch, written as decimal text.
    event.id = QString::number(QDateTime::currentMSecsSinceEpoch());
    event.title = title;
    event.description = description_->toPlainText().trimmed();
    // Both ends lie on the one chosen date. Rebuilding the times from hour and minute drops
    // seconds and milliseconds, so 09:00 becomes exactly 09:00:00.000.
    event.start = QDateTime(date_, QTime(start_.hour(), start_.minute()));
    event.end = QDateTime(date_, QTime(end_.hour(), end_.minute()));
    // A copy in ticking order; it is empty when no contact is ticked, which does not stop the
    // saving.
    event.participants = selected_;
    router_.services().get<CalendarService>().addEvent(event);
    leavePage(router_);
}

}  // namespace brenvoly
