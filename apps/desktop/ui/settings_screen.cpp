/*
 * Builds a scrolling settings page out of what the services hold at that moment and swaps in a
 * whole new page when they report a change. Row and button handlers don't edit the page: they call
 * a service, go to another route or start a dialog coroutine, and the page catches up through the
 * watches set in the constructor. A dialog coroutine builds its widgets, awaits openDialog() and
 * then acts on the QVariant that was handed to closeWith(). The screen or a service may be gone by
 * the time a wait ends, so code that runs after one tests a QPointer first. The inquiry list is
 * the one widget carried over from the old page to the new one.
 */
#include "desktop/ui/settings_screen.h"

#include "brenvoly_ui/common/focus_keeper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "brenvoly_ui/common/progress_ring.h"
#include "brenvoly_ui/common/emoji_tile.h"
#include "brenvoly_ui/common/flow_layout.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/config/server_settings.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/parental_control_service.h"
#include "desktop/services/password_service.h"
#include "desktop/services/preferences_service.h"
#include "desktop/ui/support_dialog.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/real_contact_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/verification_service.h"
#include "desktop/ui/inquiry_list.h"
#include "desktop/services/websocket_bridge_service.h"
#include "desktop/ui/screen_kit.h"
#include "desktop/ui/settings_kit.h"
#include "desktop/util/terminal_card.h"
#include "shared/models/jid.h"
#include "shared/models/vapor_timer.h"
#include "shared/util/async.h"
#include "shared/util/json_util.h"
#include "brenvoly_ui/common/plain_label.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {

// A card of the screen: the rows with dividers, 16 px from the sides.
QWidget* card(const QList<QWidget*>& rows) { return buildTerminalCard(makeRowColumn(rows), QMargins(16, 0, 16, 0)); }

// An empty action makes a row that shows information and does nothing on a click, as the status
// rows of the verification section do. The chevron is chosen separately, so a row with an action
// can still go without one, as the mood code rows do.
SettingsRow* navRow(const RowIcon& icon, const QString& title, const QString& subtitle, std::function<void()> action,
                    bool chevron = true) {
    SettingsRow::Look look;
    look.icon = icon;
    look.title = title;
    look.subtitle = subtitle;
    look.chevron = chevron;
    return new SettingsRow(look, std::move(action));
}

// sym() and icon() fill the two exclusive halves of a RowIcon: sym() leaves the theme icon unset
// and gives a text symbol, icon() gives a theme icon and an empty symbol.
RowIcon sym(const QString& symbol, QRgb color) { return RowIcon{std::nullopt, symbol, color}; }
RowIcon icon(ui::AppIcon i, QRgb color) { return RowIcon{i, QString(), color}; }

// A button that ends its dialog with an invalid QVariant. The callers rely on that: toBool() on it
// is false, toString() is empty and its type is not QStringList, so closing this way reads as
// "nothing chosen" in each of the result checks below. The colour has an effect just together with
// accent; the cancel style keeps its own.
QPushButton* closeButton(const QString& label, bool accent = false, QRgb color = colors::orange) {
    auto* b = new QPushButton(label);
    ui::AppTheme::setButtonStyle(b, accent ? ui::ButtonStyle::Text : ui::ButtonStyle::Cancel);
    if (accent && color != colors::orange) b->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(color)));
    b->setMinimumHeight(ui::AppTheme::minTouchTarget());
    QObject::connect(b, &QPushButton::clicked, b, [b] { closeWith(b, QVariant()); });
    return b;
}

// Returns the widget it was given, so that a width can be set in the middle of a nested expression
// that builds dialog content.
QWidget* fixedWidth(QWidget* w, int width) {
    w->setFixedWidth(width);
    return w;
}

// Label in grey 12 px in a column of 120 px, value in orange 12 px.
QWidget* infoRow(const QString& label, const QString& value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    QLabel* l = ui::makeLabel(label, ui::TextStyle{colors::grey, 12, QFont::Normal});
    l->setFixedWidth(120);
    QLabel* v = ui::makeLabel(value, ui::TextStyle{colors::orange, 12, QFont::Normal});
    v->setWordWrap(true);
    layout->addWidget(l);
    layout->addWidget(v, 1);
    return row;
}

// Stacks the widgets without outer margins, which leaves the distance from the edges to the card
// or dialog around them. Adding a widget to the layout also makes the new column its parent, so a
// widget passed in leaves the parent it had; the inquiry list moves into the page this way.
QWidget* column(const QList<QWidget*>& items, int spacing = 6) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* i : items) l->addWidget(i);
    return w;
}

// Title and actions come in as references, and callers pass temporaries that die at the end of the
// statement that creates the task. This works because a QCoro task starts running at once: the
// GlassDialog is built from them before the first suspension. Don't read these parameters after
// the co_await. The result is whatever value the dialog was closed with.
QCoro::Task<QVariant> openDialog(QWidget* anchor, const QString& title, QWidget* content, const QList<QWidget*>& actions,
                                 QRgb accent = colors::orange, bool dismissible = true) {
    auto* dialog = new ui::GlassDialog(title, content, actions, accent);
    co_return co_await ui::GlassDialog::open(anchor, dialog, {.dismissible = dismissible});
}

// Plain UTF-8 literals, so that the table in showTrustInfoDialog() can be a static array; they
// become QStrings through fromUtf8() when the rows are built.
struct TrustRow {
    const char* emoji;
    const char* title;
    const char* description;
};

}  // namespace

// The list is built on the first call and handed out by reference, so looping over it copies
// nothing. Its order is the order of the tiles in the emoji picker.
const QStringList& SettingsScreen::moodEmojis() {
    static const QStringList emojis{
        QStringLiteral("👋"), QStringLiteral("😊"), QStringLiteral("😎"), QStringLiteral("🤔"), QStringLiteral("😴"),
        QStringLiteral("🤩"), QStringLiteral("🥳"), QStringLiteral("😇"), QStringLiteral("🤓"), QStringLiteral("🧐"),
        QStringLiteral("😏"), QStringLiteral("🤗"), QStringLiteral("😐"), QStringLiteral("🙃"), QStringLiteral("😜"),
        QStringLiteral("🤠"), QStringLiteral("🎮"), QStringLiteral("🎧"), QStringLiteral("⚽"), QStringLiteral("📚"),
        QStringLiteral("🎬"), QStringLiteral("💻"), QStringLiteral("🎨"), QStringLiteral("✈️"), QStringLiteral("🍳"),
        QStringLiteral("📸"), QStringLiteral("🎵"), QStringLiteral("🏋️"), QStringLiteral("🌱"), QStringLiteral("🎲"),
        QStringLiteral("🐕"), QStringLiteral("☕"), QStringLiteral("🎭"), QStringLiteral("🔬"), QStringLiteral("📱"),
        QStringLiteral("🧘"), QStringLiteral("🏄"), QStringLiteral("🎸"), QStringLiteral("🧩"), QStringLiteral("🎪"),
    };
    return emojis;
}

// The inquiry list is a child of the screen from the start and stays hidden until a page takes it
// in. The scroll area has no parent yet; adding it to the layout below gives it one.
SettingsScreen::SettingsScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), scroll_(new QScrollArea), inquiryList_(new InquiryList(this)) {
    setObjectName(QStringLiteral("settingsScreen"));
    inquiryList_->hide();
    setAccessibleName(QStringLiteral("Einstellungen"));
    // A subclass of QWidget doesn't paint a style sheet background by itself; this attribute makes
    // it do so. The selector names the object, so the background stays with the screen and isn't
    // inherited by the widgets inside it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#settingsScreen { background: %1; }").arg(ui::cssRgb(colors::page)));
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    AppServices& s = router_.services();
    s.watch<PreferencesService>(this, [this] { scheduleRebuild(); });
    s.watch<ProfileService>(this, [this] { scheduleRebuild(); });
    s.watch<VerificationService>(this, [this] { scheduleRebuild(); });
    s.watch<RealContactService>(this, [this] { scheduleRebuild(); });
    s.watch<ParentalControlService>(this, [this] { scheduleRebuild(); });
    // The chat provider can report changes that this page doesn't show. Comparing with the value
    // the page was last built with lets just a changed anwesenheitGeteilt() lead to a rebuild;
    // other notifications leave the page, its scroll position and its focus alone.
    s.watch<ChatProvider>(this, [this] {
        if (router_.services().get<ChatProvider>().anwesenheitGeteilt() != shownPresence_) scheduleRebuild();
    });
    // The first page is built from what the services already hold, so there is something to show
    // before the loads below have finished. Until the mood code is there, for example, its row
    // reads "Laden...".
    rebuild();
    // After the first frame: the profile data, the verification status and the real contacts.
    QPointer<SettingsScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        AppServices& services = self->router_.services();
        startDetached(services.get<ProfileService>().loadAllProfileData(), QStringLiteral("loading profile data"));
        startDetached(services.get<VerificationService>().loadStatus(), QStringLiteral("loading verification status"));
        // The wrapper awaits loadContacts() and drops what it yields, which gives startDetached()
        // a Task<void>. The service goes in as a parameter and not as a capture, because the
        // closure of a coroutine lambda is gone after this statement while its parameters live on
        // in the coroutine frame.
        startDetached([](RealContactService& rc) -> QCoro::Task<void> { co_await rc.loadContacts(); }(
                          services.get<RealContactService>()),
                      QStringLiteral("loading real contacts"));
    });
}

// Finds a row of the current page by its accessible name, compared exactly and with upper and
// lower case told apart. The search goes through the nested cards too. When two rows share a title
// the first one found is returned, and null when there is none. The pointer is good until the next
// rebuild, which replaces the rows.
SettingsRow* SettingsScreen::row(const QString& title) const {
    if (!content_) return nullptr;
    for (SettingsRow* r : content_->findChildren<SettingsRow*>()) {
        if (r->accessibleName() == title) return r;
    }
    return nullptr;
}

// The list object exists for as long as the screen does, but it is handed out just while it sits
// inside the current page. When the verification status is not "inquiry", or there are no
// inquiries, its parent is the screen itself and the result is null.
InquiryList* SettingsScreen::inquiryList() const {
    return content_ && content_->isAncestorOf(inquiryList_) ? inquiryList_ : nullptr;
}

void SettingsScreen::goReplacing(const QString& path) { router_.go(path); }

// Replaces the whole page instead of updating single rows. The order matters: scroll position and
// focus are read from the old page, the inquiry list is taken out of it, the new page is built and
// put in place, and then the old one is discarded and focus and position are restored.
void SettingsScreen::rebuild() {
    const int position = scroll_->verticalScrollBar()->value();
    // The control that had the focus goes with the old content: its twin in the new one takes it.
    const ui::FocusKey focus = ui::focusKeyIn(content_);
    AppServices& s = router_.services();
    const QString userName = s.get<SessionService>().currentUsername().value_or(QString());
    // Remembers the value the presence switch is about to be built with, so that the chat
    // provider's watch can tell whether a later notification changes what the page shows.
    shownPresence_ = s.get<ChatProvider>().anwesenheitGeteilt();

    // The inquiry list leaves the old content before it goes; the new one takes it where it shows.
    inquiryList_->hide();
    // Without this move the list would be deleted together with the old page, whose child it may
    // be. buildVerificationSection() puts it into the new page when there are inquiries to show;
    // otherwise it stays hidden under the screen.
    inquiryList_->setParent(this);
    auto* next = new QWidget;
    next->setObjectName(QStringLiteral("settingsContent"));
    auto* list = new QVBoxLayout(next);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->addWidget(buildProfileHeader(userName));
    list->addSpacing(8);
    for (QWidget* w : buildProfileSections()) list->addWidget(w);
    for (QWidget* w : buildPreferenceSections()) list->addWidget(w);
    for (QWidget* w : buildAccountSections()) list->addWidget(w);
    list->addSpacing(24);
    // Grey rather than the border colour, which on the page's near-black could hardly be read.
    QLabel* footer = ui::makeLabel(kVersionLine, ui::TextStyle{colors::grey, 11, QFont::Normal});
    footer->setObjectName(QStringLiteral("settingsFooter"));
    footer->setAlignment(Qt::AlignCenter);
    list->addWidget(footer);
    list->addSpacing(20);
    // Takes up the height that is left when the window is taller than the page, so the sections
    // stay together at the top and don't spread out.
    list->addStretch();

    // setWidget() deletes the widget the scroll area holds at that time. Taking the old page out
    // first hands it back to this method, which can then hide it and delete it later.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(next);
    content_ = next;
    if (old) {
        old->hide();
        // The deletion waits until control is back in the event loop, so a signal handler of a
        // widget in the old page that is still on the call stack can finish first.
        old->deleteLater();
    }
    ui::restoreFocus(next, focus);
    QPointer<QScrollArea> scroll(scroll_);
    // A scroll bar limits setValue() to its current range, and the range for the new page isn't
    // settled until that page has been laid out. Setting the position on the next turn of the
    // event loop gives the layout time to happen; done at once, a position of 900 could end up cut
    // to a much smaller maximum.
    QTimer::singleShot(0, scroll_, [scroll, position] {
        if (scroll) scroll->verticalScrollBar()->setValue(position);
    });
}

// ---- Profile header and profile sections -------------------------------------------------------

QWidget* SettingsScreen::buildProfileHeader(const QString& userName) {
    const PreferencesModel& prefs = router_.services().get<PreferencesService>().preferences();
    // The display name wins over the user name. With no display name and the user name "anna" the
    // header shows "anna" and the avatar "A". With neither, the header shows a dash and the avatar
    // a question mark.
    const QString name = prefs.displayName.isEmpty() ? userName : prefs.displayName;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("profileHeader"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("QWidget#profileHeader { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(ui::cssRgb(colors::surface), ui::cssRgb(colors::border)));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* avatar = new ui::PlainLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(ui::AppTheme::baseFont(18, QFont::Bold));
    avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;").arg(ui::cssRgb(colors::orange), ui::cssRgb(colors::black)));
    row->addWidget(avatar);
    QLabel* nameLabel = ui::makeLabel(name.isEmpty() ? QStringLiteral("—") : name, ui::TextStyle{colors::orange, 16, QFont::Bold});
    nameLabel->setObjectName(QStringLiteral("profileName"));
    const QString statusText =
        prefs.statusMessage.isEmpty() ? QStringLiteral("Hey there! Ich nutze BrenvolyShell") : prefs.statusMessage;
    QLabel* status = ui::makeLabel(statusText, ui::TextStyle{colors::grey, 12, QFont::Normal});
    status->setObjectName(QStringLiteral("profileStatus"));
    // A label without word wrap asks for at least the width of its text. An explicit minimum of 1
    // px overrides that, so a long status message can be cut off by a narrow window instead of
    // forcing the page to be wider.
    status->setMinimumWidth(1);
    auto* texts = new QVBoxLayout;
    texts->addWidget(nameLabel);
    texts->addWidget(status);
    row->addLayout(texts, 1);
    // The panel draws its own border and fill, so the 16 px distance from the page edges comes
    // from this wrapper. Margins on the panel's own layout would lie inside the border.
    auto* outer = new QWidget;
    auto* l = new QVBoxLayout(outer);
    l->setContentsMargins(16, 16, 16, 0);
    l->addWidget(panel);
    return outer;
}

// Returns headers and cards in page order, and rebuild() adds them one below the other. The
// preferences and the profile are read through references while the page is built; what a handler
// needs later is captured as a copy or through a QPointer.
QList<QWidget*> SettingsScreen::buildProfileSections() {
    QPointer<SettingsScreen> self(this);
    // Starts a dialog from a click. The argument is a small function that gets the screen and
    // returns the dialog's task; the text names the task for startDetached(). Nothing happens when
    // the screen is gone. These small functions aren't coroutines themselves, they just call a
    // member that is one, so their captures needn't outlive the call.
    const auto run = [self](auto make, const char* what) {
        if (self) startDetached(make(self), QString::fromLatin1(what));
    };
    AppServices& s = router_.services();
    ProfileService& profile = s.get<ProfileService>();
    const PreferencesModel& prefs = s.get<PreferencesService>().preferences();
    QList<QWidget*> out;

    // MOOD-CODE
    const bool known = profile.moodCode().has_value();
    // The row's text and the share action both use this copy. It stays as it was when the page was
    // built, and a change reported by the profile service leads to a new page with the new code.
    const QString full = profile.fullMoodCode();
    QList<QWidget*> moodRows;
    SettingsRow* code = navRow(icon(ui::AppIcon::QrCode, colors::cyan), QStringLiteral("Mood-Code"),
                               known ? full : QStringLiteral("Laden..."), [self] {
                                   if (self) self->goReplacing(QStringLiteral("/mood-code"));
                               }, false);
    // A row without a subtitle has a null subtitle label. The placeholder "Laden..." makes sure
    // that this row has one before the code is known, so the label can be used here without a
    // check.
    code->subtitleLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::cyan)));
    code->subtitleLabel()->setFont(ui::AppTheme::baseFont(12));
    moodRows.append(code);
    SettingsRow* share = navRow(icon(ui::AppIcon::Copy, colors::cyan), QStringLiteral("Mood-Code teilen"),
                                known ? QStringLiteral("Code in Zwischenablage kopieren") : QStringLiteral("Noch kein Code"),
                                known ? std::function<void()>([run, full] {
                                    run([full](auto sc) { return sc->showShareMoodCodeDialog(full); }, "sharing the mood code");
                                })
                                      : std::function<void()>(),
                                false);
    // Before a code exists the row is greyed out and has no action either, so neither a click nor
    // the keyboard can open a share dialog for an empty code. The row stays visible, which keeps
    // the card from changing its shape when the code arrives.
    share->setEnabled(known);
    moodRows.append(share);
    if (known) {
        moodRows.append(navRow(sym(QStringLiteral("☺"), colors::orange), QStringLiteral("Emoji ändern"),
                               QStringLiteral("Aktuell: ") + profile.moodEmoji(), [run] {
                                   run([](auto sc) { return sc->showEmojiPickerDialog(); }, "choosing the mood emoji");
                               }));
    }
    out << makeSectionHeader(QStringLiteral("MOOD-CODE")) << card(moodRows);

    // INTERESSEN
    const QStringList interests = profile.interests();
    QList<QWidget*> interestRows{navRow(sym(QStringLiteral("▦"), colors::orange), QStringLiteral("Interessen bearbeiten"),
                                        interests.isEmpty() ? QStringLiteral("Noch keine ausgewählt")
                                                            : QStringLiteral("%1 Interessen").arg(interests.size()),
                                        [run] { run([](auto sc) { return sc->showInterestsDialog(); }, "editing interests"); })};
    // These chips get no delete function and so have no cross: the page shows the interests, and
    // editing them is left to the dialog. With no interests the chip area is left out, since an
    // empty one would still take up its margins.
    if (!interests.isEmpty()) {
        QList<QWidget*> chips;
        for (const QString& i : interests) chips.append(makeChip(i, colors::orange));
        QWidget* flow = makeChipFlow(chips);
        flow->layout()->setContentsMargins(16, 8, 16, 8);
        interestRows.append(flow);
    }
    // A plain column and not card(), so that no divider is drawn between the row and the chips
    // that belong to it. The soundtrack and radar cards are put together in the same way.
    auto* interestColumn = column(interestRows, 0);
    out << makeSectionHeader(QStringLiteral("INTERESSEN")) << buildTerminalCard(interestColumn, QMargins(16, 0, 16, 0));

    // VERFÜGBARKEIT
    QString availability = profile.availabilityDisplayText();
    // A note is appended after a dot and an empty one adds nothing: a display text of "Abends"
    // with the note "ab 19 Uhr" becomes "Abends · ab 19 Uhr".
    if (!profile.availabilityNote().isEmpty()) availability += QStringLiteral(" · ") + profile.availabilityNote();
    out << makeSectionHeader(QStringLiteral("VERFÜGBARKEIT"))
        << card({navRow(sym(QStringLiteral("◷"), colors::green), QStringLiteral("Verfügbarkeit"), availability,
                        [run] { run([](auto sc) { return sc->showAvailabilityDialog(); }, "editing availability"); })});

    // SOUNDTRACK
    const std::optional<QString> song = profile.moodSongLabel();
    QList<QWidget*> songRows{navRow(sym(QStringLiteral("♪"), colors::yellow), QStringLiteral("Mein Soundtrack"),
                                    song ? *song : QStringLiteral("Nicht festgelegt"),
                                    [run] { run([](auto sc) { return sc->showMoodSongDialog(); }, "editing the soundtrack"); })};
    if (song) {
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(16, 0, 16, 8);
        l->addWidget(ui::makeLabel(QStringLiteral("🎵 ") + *song, ui::TextStyle{colors::yellow, 13, QFont::Normal}), 1);
        auto* remove = new QPushButton(QStringLiteral("Löschen"));
        remove->setObjectName(QStringLiteral("songDelete"));
        ui::AppTheme::setButtonStyle(remove, ui::ButtonStyle::Text);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::red)));
        QPointer<ProfileService> p(&profile);
        // Deletes at once, without a dialog. The service is reached through a QPointer because the
        // click comes long after this method has returned. The coroutine gets it as a parameter,
        // since captures of the lambda wouldn't last across the wait.
        connect(remove, &QPushButton::clicked, this, [p] {
            if (p) startDetached([](ProfileService& ps) -> QCoro::Task<void> { co_await ps.deleteMoodSong(); }(*p),
                                 QStringLiteral("deleting the soundtrack"));
        });
        l->addWidget(remove);
        songRows.append(line);
    }
    out << makeSectionHeader(QStringLiteral("SOUNDTRACK")) << buildTerminalCard(column(songRows, 0), QMargins(16, 0, 16, 0));

    // NÄHERUNGS-RADAR
    QPointer<PreferencesService> prefService(&s.get<PreferencesService>());
    // A click hands the requested position to the setter and the switch itself stays as it is. The
    // new position appears when the preferences service reports the change and the page is rebuilt
    // from the stored value, so the switch can't show something that wasn't stored.
    SettingsRow* radar = makeSwitchRow(sym(QStringLiteral("◎"), colors::cyan), QStringLiteral("Näherungs-Radar aktiv"), QString(),
                                       prefs.proximityEnabled, [prefService](bool on) {
                                           if (prefService) prefService->setProximityEnabled(on);
                                       });
    QLabel* note = ui::makeLabel(QStringLiteral("Erlaubt es, Nutzer in der Nähe zu finden. Sendet alle 30 Sek. deinen Standort."), ui::TextStyle{colors::grey, 11, QFont::Normal});
    note->setWordWrap(true);
    note->setContentsMargins(16, 0, 16, 12);
    out << makeSectionHeader(QStringLiteral("NÄHERUNGS-RADAR")) << buildTerminalCard(column({radar, note}, 0), QMargins(16, 0, 16, 0));

    // VERTRAUENSSTUFE
    auto* info = new QPushButton(QStringLiteral("Info"));
    info->setObjectName(QStringLiteral("trustInfo"));
    ui::AppTheme::setButtonStyle(info, ui::ButtonStyle::Text);
    connect(info, &QPushButton::clicked, this, [run] { run([](auto sc) { return sc->showTrustInfoDialog(); }, "showing trust levels"); });
    SettingsRow::Look trustLook;
    // Levels below 2 get a yellow mark and levels from 2 up a green one, so level 1 is yellow and
    // level 2 is green.
    trustLook.icon = icon(ui::AppIcon::Check, profile.trustLevel() < 2 ? colors::yellow : colors::green);
    trustLook.title = profile.trustEmoji() + QStringLiteral(" Stufe ") + QString::number(profile.trustLevel()) +
                      QStringLiteral(": ") + profile.trustLabel();
    trustLook.trailing = info;
    // The row gets no action of its own. The info button at its end is the one thing to click
    // here, and it opens the explanation of the levels.
    auto* trust = new SettingsRow(trustLook);
    trust->setObjectName(QStringLiteral("trustRow"));
    out << makeSectionHeader(QStringLiteral("VERTRAUENSSTUFE")) << card({trust});
    return out;
}

// ---- Preference sections -----------------------------------------------------------------------

QString SettingsScreen::vaporTimerLabel(int seconds) {
    // The value -1 stands for deletion after reading and is no duration, so it is answered here
    // and doesn't reach VaporTimer::fromSeconds(). Other values get their label from there.
    if (seconds == -1) return QStringLiteral("Nach Lesen");
    return VaporTimer::fromSeconds(seconds).label();
}

// The keys are those that showFontSizeDialog() stores. A key that is neither "small" nor "large"
// counts as medium, which covers "medium" itself as well as an empty or unknown value.
QString SettingsScreen::fontSizeLabel(const QString& key) {
    if (key == QLatin1String("small")) return QStringLiteral("Klein");
    if (key == QLatin1String("large")) return QStringLiteral("Groß");
    return QStringLiteral("Mittel");
}

// Builds the sections from notifications to accessibility. The switches of this page that belong
// to preferences are wired through one helper, the presence switch goes to the chat provider, and
// rows that need a choice open a dialog.
QList<QWidget*> SettingsScreen::buildPreferenceSections() {
    QPointer<SettingsScreen> self(this);
    const auto run = [self](auto make, const char* what) {
        if (self) startDetached(make(self), QString::fromLatin1(what));
    };
    AppServices& s = router_.services();
    QPointer<PreferencesService> ps(&s.get<PreferencesService>());
    const PreferencesModel& p = ps->preferences();
    QPointer<ChatProvider> chat(&s.get<ChatProvider>());
    // Turns a setter of the preferences service, given as a member function pointer, into the
    // callback a switch row wants. QPointer has no operator for member pointers, so the raw
    // pointer is taken with data() after the check. A further on/off preference then needs just a
    // row and the name of its setter.
    const auto setter = [ps](void (PreferencesService::*set)(bool)) {
        return [ps, set](bool on) {
            if (ps) (ps.data()->*set)(on);
        };
    };
    QList<QWidget*> out;

    // The first switch is the odd one out: its value comes from the chat provider and its change
    // goes back there, not to the preferences. That is why the constructor watches the provider
    // and rebuild() keeps the shown value in shownPresence_.
    out << makeSectionHeader(QStringLiteral("BENACHRICHTIGUNGEN"))
        << card({makeSwitchRow(icon(ui::AppIcon::Eye, colors::cyan), QStringLiteral("Anwesenheit zeigen (und sehen)"), QString(),
                               chat->anwesenheitGeteilt(),
                               [chat](bool on) {
                                   if (chat) chat->zeigeAnwesenheit(on);
                               }),
                 makeSwitchRow(sym(QStringLiteral("🔔"), colors::red), QStringLiteral("Push-Benachrichtigungen"), QString(),
                               p.notificationsEnabled, setter(&PreferencesService::setNotificationsEnabled)),
                 makeSwitchRow(icon(ui::AppIcon::VolumeUp, colors::red), QStringLiteral("Ton"), QString(), p.soundEnabled,
                               setter(&PreferencesService::setSoundEnabled)),
                 makeSwitchRow(sym(QStringLiteral("▤"), colors::red), QStringLiteral("Vorschau zeigen"), QString(), p.showPreviews,
                               setter(&PreferencesService::setShowPreviews))});

    out << makeSectionHeader(QStringLiteral("DATENSCHUTZ"))
        << card({makeSwitchRow(icon(ui::AppIcon::Check, colors::green), QStringLiteral("Lesebestätigungen senden"), QString(),
                               p.readReceipts, setter(&PreferencesService::setReadReceipts)),
                 makeSwitchRow(sym(QStringLiteral("✎"), colors::green), QStringLiteral("Tipp-Indikatoren anzeigen"), QString(),
                               p.typingIndicators, setter(&PreferencesService::setTypingIndicators))});

    out << makeSectionHeader(QStringLiteral("VAPOR"))
        << card({navRow(sym(QStringLiteral("⚡"), colors::cyan), QStringLiteral("Vapor-Standard-Timer"),
                        vaporTimerLabel(p.vaporDefaultTimer),
                        [run] { run([](auto sc) { return sc->showVaporTimerDialog(); }, "choosing the vapor default"); })});

    const bool parental = s.get<ParentalControlService>().enabled();
    out << makeSectionHeader(QStringLiteral("KINDERSICHERUNG"))
        << card({navRow(icon(ui::AppIcon::People, colors::red), QStringLiteral("Kindersicherung"),
                        parental ? QStringLiteral("Aktiv") : QStringLiteral("Kontakt-Whitelist & PIN"), [self] {
                            if (self) self->goReplacing(QStringLiteral("/parental-controls"));
                        })});

    // VERIFIZIERUNG comes between the parental controls and the real contacts.
    out << makeSectionHeader(QStringLiteral("VERIFIZIERUNG"))
        << buildTerminalCard(buildVerificationSection(), QMargins(16, 0, 16, 0));

    RealContactService& rc = s.get<RealContactService>();
    // One handler shared by the rows of the real contact card, since they lead to the same screen.
    // It is copied into the rows, and the QPointer inside keeps a late click harmless once the
    // screen is gone.
    const auto toRealContact = [self] {
        if (self) self->goReplacing(QStringLiteral("/real-contact"));
    };
    // An empty badge is taken as the sign that there are no contacts yet. Otherwise the count
    // follows it, so with three meetings the subtitle is the badge and then "3 bestätigte
    // Treffen". The arg() call works on the literal alone, so a percent sign in the badge would
    // not be replaced.
    const QString badge = rc.contactBadge();
    QList<QWidget*> rcRows{navRow(icon(ui::AppIcon::Hand, colors::green), QStringLiteral("Reale Kontakte"),
                                  badge.isEmpty() ? QStringLiteral("Noch keine Kontakte")
                                                  : badge + QStringLiteral(" %1 bestätigte Treffen").arg(rc.contactCount()),
                                  toRealContact)};
    // This row exists just when there is a last contact. The row for confirming a new one follows
    // in either case, so the card is not empty even for a new account.
    if (const auto last = rc.lastContact()) {
        rcRows.append(navRow(sym(QStringLiteral("📅"), colors::cyan), QStringLiteral("Letzter Kontakt"),
                             last->contactUsername + QStringLiteral(" · ") + last->formattedDate(), toRealContact));
    }
    rcRows.append(navRow(icon(ui::AppIcon::QrCode, colors::orange), QStringLiteral("Neuen Kontakt bestätigen"),
                         QStringLiteral("QR-Code oder Schütteln"), toRealContact));
    out << makeSectionHeader(QStringLiteral("REALER KONTAKT")) << card(rcRows);

    out << makeSectionHeader(QStringLiteral("DARSTELLUNG"))
        << card({navRow(sym(QStringLiteral("Aa"), colors::cyan), QStringLiteral("Schriftgröße"), fontSizeLabel(p.fontSize),
                        [run] { run([](auto sc) { return sc->showFontSizeDialog(); }, "choosing the font size"); }),
                 makeSwitchRow(sym(QStringLiteral("➤"), colors::cyan), QStringLiteral("Enter sendet Nachricht"), QString(),
                               p.enterSends, setter(&PreferencesService::setEnterSends))});

    out << makeSectionHeader(QStringLiteral("BARRIEREFREIHEIT"))
        << card({makeSwitchRow(sym(QStringLiteral("◐"), colors::yellow), QStringLiteral("Hoher Kontrast"), QString(),
                               p.highContrast, setter(&PreferencesService::setHighContrast)),
                 makeSwitchRow(sym(QStringLiteral("∿"), colors::yellow), QStringLiteral("Reduzierte Animationen"), QString(),
                               p.reducedMotion, setter(&PreferencesService::setReducedMotion)),
                 makeSwitchRow(icon(ui::AppIcon::Hand, colors::yellow), QStringLiteral("Größere Bedienelemente"), QString(),
                               p.largerTouchTargets, setter(&PreferencesService::setLargerTouchTargets)),
                 navRow(sym(QStringLiteral("⌨"), colors::yellow), QStringLiteral("Tastenkürzel anzeigen"),
                        QStringLiteral("Übersicht aller Kürzel"),
                        [run] { run([](auto sc) { return sc->showShortcutsDialog(); }, "showing shortcuts"); })});
    return out;
}

// ---- Verification, account, support, info ------------------------------------------------------

QWidget* SettingsScreen::buildVerificationSection() {
    QPointer<SettingsScreen> self(this);
    // Used by the states in which a request can be sent: after a rejection, after an inquiry and
    // when none was made. The verified and pending rows don't get it, so they can't start a second
    // request.
    const auto request = [self] {
        if (self) startDetached(self->showVerificationRequestDialog(), QStringLiteral("requesting verification"));
    };
    VerificationService& v = router_.services().get<VerificationService>();
    if (v.isVerified()) {
        return navRow(icon(ui::AppIcon::Check, colors::green), QStringLiteral("Status: Geprüft"),
                      QStringLiteral("Dein Konto ist verifiziert"), {}, false);
    }
    const QString status = v.verificationStatus();
    if (status == QLatin1String("pending")) {
        return navRow(sym(QStringLiteral("⌛"), colors::yellow), QStringLiteral("Anfrage ausstehend"),
                      QStringLiteral("Deine Verifizierungsanfrage wird geprüft"), {}, false);
    }
    if (status == QLatin1String("rejected")) {
        return navRow(icon(ui::AppIcon::Close, colors::red), QStringLiteral("Anfrage abgelehnt"),
                      QStringLiteral("Du kannst eine neue Anfrage stellen"), request);
    }
    if (status == QLatin1String("inquiry")) {
        QList<QWidget*> items{navRow(icon(ui::AppIcon::Chat, colors::yellow), QStringLiteral("Rückfrage vom Admin"),
                                     QStringLiteral("Bitte prüfe die Nachricht und reiche ggf. erneut ein"), {}, false)};
        if (!v.inquiries().isEmpty()) {
            // The list goes from the page's last content into this one: its rows and their
            // measured heights stay, and only the inquiries that changed are laid out anew.
            QList<Inquiry> shown;
            shown.reserve(v.inquiries().size());
            // The service keeps the inquiries as JSON. They are turned into values here, so the
            // list widget gets its own data and doesn't depend on the service's copy, which a
            // later load may replace.
            for (const Json& inquiry : v.inquiries()) shown.append(Inquiry::fromJson(inquiry));
            inquiryList_->setInquiries(shown);
            items.append(inquiryList_);
        }
        items.append(navRow(sym(QStringLiteral("↻"), colors::cyan), QStringLiteral("Erneut anfragen"), QString(), request));
        QWidget* section = column(items, 0);
        // rebuild() hid the list explicitly, and a widget hidden that way stays hidden when its
        // new parent is shown. The ancestor test tells whether the list was put into this section;
        // with no inquiries it is still parked under the screen and must stay hidden.
        if (section->isAncestorOf(inquiryList_)) inquiryList_->show();
        return section;
    }
    // The fallback for a status without a case of its own. The button sits at the end of the row
    // and the row has no action, so a click on the text beside it sends nothing.
    auto* send = new QPushButton(QStringLiteral("Anfrage senden"));
    send->setObjectName(QStringLiteral("verificationSend"));
    ui::AppTheme::setButtonStyle(send, ui::ButtonStyle::Text);
    connect(send, &QPushButton::clicked, this, request);
    SettingsRow::Look look;
    look.icon = icon(ui::AppIcon::Shield, colors::cyan);
    look.title = QStringLiteral("Verifizierung beantragen");
    look.subtitle = QStringLiteral("Geprüfter Nutzer werden");
    look.trailing = send;
    return new SettingsRow(look);
}

// The user name is read once while the page is built and goes into the account dialog as a copy.
// It is an empty string when there is no session.
QList<QWidget*> SettingsScreen::buildAccountSections() {
    QPointer<SettingsScreen> self(this);
    const auto run = [self](auto make, const char* what) {
        if (self) startDetached(make(self), QString::fromLatin1(what));
    };
    const QString userName = router_.services().get<SessionService>().currentUsername().value_or(QString());
    QList<QWidget*> out;
    // navRow() has no parameter for the title colour, so the red logout row fills in its Look by
    // hand. It also goes without a chevron, because the Look's default is none.
    SettingsRow::Look logoutLook;
    logoutLook.icon = icon(ui::AppIcon::Logout, colors::red);
    logoutLook.title = QStringLiteral("Abmelden");
    logoutLook.titleColor = colors::red;
    out << makeSectionHeader(QStringLiteral("KONTO"))
        << card({navRow(icon(ui::AppIcon::Info, colors::orange), QStringLiteral("Konto-Info"), QString(),
                        [run, userName] {
                            run([userName](auto sc) { return sc->showAccountInfoDialog(userName); }, "showing account info");
                        }),
                 navRow(icon(ui::AppIcon::Lock, colors::orange), QStringLiteral("Passwort ändern"), QString(),
                        [run] { run([](auto sc) { return sc->showChangePasswordDialog(); }, "changing the password"); }),
                 new SettingsRow(logoutLook, [run] { run([](auto sc) { return sc->showLogoutDialog(); }, "logging out"); })});
    out << makeSectionHeader(QStringLiteral("HILFE & SUPPORT"))
        << card({navRow(sym(QStringLiteral("☏"), colors::green), QStringLiteral("Support kontaktieren"),
                        QStringLiteral("Anfrage stellen und Antworten lesen"), [self] {
                            // Support isn't opened through run(), because showSupportDialog() is
                            // an ordinary method and returns no task that could be started.
                            if (self) self->showSupportDialog();
                        })});
    out << makeSectionHeader(QStringLiteral("INFO"))
        << card({navRow(icon(ui::AppIcon::Shield, colors::grey), QStringLiteral("App-Info"), kVersionLine,
                        [run] { run([](auto sc) { return sc->showAppInfoDialog(); }, "showing app info"); }),
                 navRow(sym(QStringLiteral("▤"), colors::grey), QStringLiteral("Lizenz"), QString(),
                        [run] { run([](auto sc) { return sc->showLicenseDialog(); }, "showing the licence"); })});
    return out;
}

// ---- Dialogs of the profile sections ------------------------------------------------------------

QCoro::Task<void> SettingsScreen::showShareMoodCodeDialog(QString code) {
    QPointer<SettingsScreen> self(this);
    auto* box = ui::makeLabel(code, ui::TextStyle{colors::cyan, 16, QFont::Bold});
    box->setObjectName(QStringLiteral("shareCode"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 8px; padding: 10px;")
                           .arg(ui::cssRgb(colors::cyan), ui::cssRgb(colors::deepFill)));
    auto* copy = new QPushButton(QStringLiteral("Kopieren"));
    ui::AppTheme::setButtonStyle(copy, ui::ButtonStyle::Text);
    copy->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::cyan)));
    // Closes with true, which is what tells copying apart from the close button. The copying
    // itself happens after the wait, so the message about it isn't covered by the dialog.
    connect(copy, &QPushButton::clicked, copy, [copy] { closeWith(copy, true); });
    auto dialogTask1 = openDialog(this, QStringLiteral("Mood-Code teilen"),
                                           column({ui::makeLabel(QStringLiteral("Dein Mood-Code:"), ui::TextStyle{colors::grey, 13, QFont::Normal}), box}),
                                           {copy, closeButton(QStringLiteral("Schließen"))}, colors::cyan);
    const QVariant r = co_await std::move(dialogTask1);
    // The clipboard belongs to the application, so the code is copied even if the screen was
    // destroyed while the dialog was open. The message needs the screen as its anchor and is left
    // out in that case.
    if (r.toBool()) {
        QGuiApplication::clipboard()->setText(code);
        if (self) ui::Snackbar::show(self, QStringLiteral("Mood-Code kopiert: ") + code);
    }
}

QCoro::Task<void> SettingsScreen::showEmojiPickerDialog() {
    // The plain reference is good for the part up to the first wait, where the tiles are built.
    // The click handlers run later and use the QPointer instead.
    ProfileService& profile = router_.services().get<ProfileService>();
    QPointer<ProfileService> ps(&profile);
    auto* grid = new QWidget;
    // Six tiles of 48 px with gaps of 4 px take 6 * 48 + 5 * 4 = 308 px and fit; a seventh would
    // need 360. A change to the tile size or the gap should be checked against this width.
    grid->setFixedWidth(320);
    auto* flow = new ui::FlowLayout(grid, 4, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& emoji : moodEmojis()) {
        // The strings are compared code unit by code unit. An emoji that is stored without the
        // variation selector it has in moodEmojis() looks the same but isn't marked as the current
        // one.
        const bool current = emoji == profile.moodEmoji();
        auto* tile = new ui::EmojiTile(emoji, {.size = 48,
                                               .emojiSize = 24,
                                               .radius = 8,
                                               .fill = current ? ui::withOpacity(colors::orange, 0.2) : QColor(),
                                               .border = QColor::fromRgba(current ? colors::orange : colors::border)});
        tile->setObjectName(QStringLiteral("emojiTile"));
        connect(tile, &QPushButton::clicked, tile, [tile, ps, emoji] {
            // A coroutine lambda without captures: what it needs is passed as parameters, which
            // are kept in the coroutine frame. Captures would sit in the closure, and that is gone
            // once this click handler returns, while the update may still be running.
            auto choose = [](QPointer<ProfileService> ps, QPointer<QPushButton> tile, QString emoji) -> QCoro::Task<void> {
                if (ps) co_await ps->updateMoodEmoji(emoji);
                // The dialog closes after the update has finished, not at the click. The user may
                // have cancelled in the meantime and so destroyed the tile, hence the check. If
                // the service is gone, the update is skipped and the dialog still closes.
                if (tile) closeWith(tile, QVariant());
            };
            startDetached(choose(ps, tile, emoji), QStringLiteral("changing the mood emoji"));
        });
        flow->addWidget(tile);
    }
    auto dialogTask2 = openDialog(this, QStringLiteral("Mood-Emoji"), grid, {closeButton(QStringLiteral("Abbrechen"))});
    co_await std::move(dialogTask2);
}

// Edits a copy of the interests inside the chip editor. Adding and removing chips there changes
// nothing in the profile until the save button hands the list back, so cancelling needs no undo.
QCoro::Task<void> SettingsScreen::showInterestsDialog() {
    QPointer<SettingsScreen> self(this);
    QPointer<ProfileService> ps(&router_.services().get<ProfileService>());
    ChipListOptions options;
    options.hint = QStringLiteral("Interesse hinzufügen");
    options.chipsFirst = true;
    options.prefix = false;
    options.fieldName = QStringLiteral("interestField");
    options.addName = QStringLiteral("interestAdd");
    auto* content = new ChipListEditor(ps->interests(), options);
    content->setFixedWidth(360);
    auto* save = new QPushButton(QStringLiteral("Speichern"));
    ui::AppTheme::setButtonStyle(save, ui::ButtonStyle::Text);
    connect(save, &QPushButton::clicked, save, [save, content] { closeWith(save, QVariant(content->entries())); });
    auto dialogTask3 = openDialog(this, QStringLiteral("Interessen"), content,
                                           {closeButton(QStringLiteral("Abbrechen")), save});
    const QVariant r = co_await std::move(dialogTask3);
    // The type is tested and not the content, because an empty list is a valid answer: it means
    // that the last interest was removed. A cancelled dialog gives an invalid QVariant, which
    // toStringList() would turn into an empty list as well, and without the test cancelling would
    // erase the interests.
    if (r.typeId() == QMetaType::QStringList && ps) co_await ps->setInterests(r.toStringList());
}

QCoro::Task<void> SettingsScreen::showAvailabilityDialog() {
    QPointer<ProfileService> ps(&router_.services().get<ProfileService>());
    // The selection is shared between the option buttons, which write it, and the painting and
    // saving code, which read it. These handlers run while the coroutine is suspended, and shared
    // ownership keeps the value alive for as long as one of them exists.
    auto selected = std::make_shared<QString>(QStringLiteral("always"));
    auto* content = new QWidget;
    content->setFixedWidth(360);
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    const QList<std::pair<QString, QString>> options{
        {QStringLiteral("always"), QStringLiteral("Immer verfügbar")}, {QStringLiteral("mornings"), QStringLiteral("Morgens")},
        {QStringLiteral("evenings"), QStringLiteral("Abends")},        {QStringLiteral("weekends"), QStringLiteral("Wochenende")},
        {QStringLiteral("rarely"), QStringLiteral("Selten")},          {QStringLiteral("custom"), QStringLiteral("Benutzerdefiniert")},
    };
    QLineEdit* note = makeDialogField(QStringLiteral("Notiz"));
    note->setObjectName(QStringLiteral("availabilityNote"));
    note->setText(ps->availabilityNote());
    auto buttons = std::make_shared<QList<QPushButton*>>();
    // Repaints the whole group from the selection, so no button has to know which one was chosen
    // before. Buttons and options are matched by index, so a button must be appended for each
    // option and in the same order. The note field shows just for "custom".
    const auto paint = [buttons, selected, options, note] {
        for (qsizetype i = 0; i < buttons->size(); ++i) {
            const bool on = options.at(i).first == *selected;
            buttons->at(i)->setText((on ? QStringLiteral("◉  ") : QStringLiteral("○  ")) + options.at(i).second);
            buttons->at(i)->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; "
                                                         "background: transparent; padding: 8px 4px; }")
                                              .arg(ui::cssRgb(on ? colors::green : colors::orange)));
        }
        note->setVisible(*selected == QLatin1String("custom"));
    };
    for (const auto& option : options) {
        // Named copies: a lambda cannot capture a structured binding in every compiler we build with.
        const QString value = option.first;
        const QString label = option.second;
        auto* b = new QPushButton;
        b->setObjectName(QStringLiteral("rhythm_") + value);
        b->setAccessibleName(label);
        // The dialog's content is the context of the connection, so the handler goes away with it
        // and paint() can't run on buttons that have been deleted.
        connect(b, &QPushButton::clicked, content, [selected, value, paint] {
            *selected = value;
            paint();
        });
        buttons->append(b);
        l->addWidget(b);
    }
    l->addSpacing(12);
    l->addWidget(note);
    // The buttons have no text until this first call. It comes after the note was added to the
    // layout, because making a widget visible while it has no parent would open it as a window of
    // its own.
    paint();
    auto* save = new QPushButton(QStringLiteral("Speichern"));
    ui::AppTheme::setButtonStyle(save, ui::ButtonStyle::Text);
    save->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::green)));
    connect(save, &QPushButton::clicked, save, [save, selected, note] {
        // The result has exactly two entries, the key and the trimmed note. The code after the
        // wait reads them with at(0) and at(1), and its test for the type keeps a cancelled
        // dialog, which has no such list, away from those reads.
        closeWith(save, QStringList{*selected, note->text().trimmed()});
    });
    auto dialogTask4 = openDialog(this, QStringLiteral("Verfügbarkeit"), content,
                                           {closeButton(QStringLiteral("Abbrechen")), save}, colors::green);
    const QVariant r = co_await std::move(dialogTask4);
    if (r.typeId() != QMetaType::QStringList || !ps) co_return;
    const QStringList chosen = r.toStringList();
    co_await ps->setAvailabilityRhythm(chosen.at(0), chosen.at(1));
}

// Three outcomes share one string result: "delete", "save:" with the text behind it, or an empty
// string after cancelling, which matches neither branch and changes nothing.
QCoro::Task<void> SettingsScreen::showMoodSongDialog() {
    QPointer<ProfileService> ps(&router_.services().get<ProfileService>());
    const std::optional<QString> current = ps->moodSongLabel();
    QLineEdit* field = makeDialogField(QStringLiteral("z.B. Song - Artist"));
    field->setObjectName(QStringLiteral("songField"));
    field->setAccessibleName(QStringLiteral("Titel / Künstler"));
    field->setText(current.value_or(QString()));
    QWidget* content = fixedWidth(column({ui::makeLabel(QStringLiteral("Titel / Künstler"), ui::TextStyle{colors::yellow, 12, QFont::Normal}), field}), 360);
    QList<QWidget*> actions;
    // Deleting is offered just when there is a song to delete, so the action list is built step by
    // step here instead of in one expression.
    if (current) {
        auto* remove = new QPushButton(QStringLiteral("Löschen"));
        ui::AppTheme::setButtonStyle(remove, ui::ButtonStyle::Text);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::red)));
        connect(remove, &QPushButton::clicked, remove, [remove] { closeWith(remove, QStringLiteral("delete")); });
        actions.append(remove);
    }
    actions.append(closeButton(QStringLiteral("Abbrechen")));
    auto* save = new QPushButton(QStringLiteral("Speichern"));
    ui::AppTheme::setButtonStyle(save, ui::ButtonStyle::Text);
    save->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::yellow)));
    // The prefix keeps user text apart from the command. A song called "delete" comes back as
    // "save:delete" and is stored under its name, where the bare text would be taken for the
    // delete button.
    connect(save, &QPushButton::clicked, save, [save, field] { closeWith(save, QStringLiteral("save:") + field->text().trimmed()); });
    actions.append(save);
    // Waits for the next turn of the event loop, by which time openDialog() has put the field into
    // the dialog; focus set now would go to a widget that isn't in a window yet. With the field as
    // the context, the timer does nothing if the field is gone.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    auto dialogTask5 = openDialog(this, QStringLiteral("Mein Soundtrack"), content, actions, colors::yellow);
    const QString r = (co_await std::move(dialogTask5)).toString();
    if (!ps) co_return;
    if (r == QLatin1String("delete")) co_await ps->deleteMoodSong();
    else if (r.startsWith(QLatin1String("save:"))) {
        // Cuts off the five characters of "save:". The service takes two texts, and the one input
        // serves for both.
        const QString text = r.mid(5);
        co_await ps->setMoodSong(text, text);
    }
}

// A fixed explanation of the levels, independent of the user's own level. The texts are kept here
// and not read from the profile service, so a change to the levels there has to be carried over by
// hand.
QCoro::Task<void> SettingsScreen::showTrustInfoDialog() {
    static const TrustRow rows[] = {
        {"🌱", "Stufe 0: Neu", "Frisch registriert."},
        {"🌿", "Stufe 1: Aktiv", "Regelmäßig aktiv."},
        {"🌲", "Stufe 2: Bestätigt", "Reale Kontakte vorhanden."},
        {"🌳", "Stufe 3: Vertrauenswürdig", "Viele reale Kontakte und langlebiges Konto."},
        {"🏆", "Stufe 4: Verifiziert", "Vom Admin geprüft."},
    };
    QList<QWidget*> items;
    for (const TrustRow& r : rows) {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        QLabel* emoji = ui::makeLabel(QString::fromUtf8(r.emoji), ui::TextStyle{colors::orange, 16, QFont::Normal});
        emoji->setAlignment(Qt::AlignTop);
        l->addWidget(emoji);
        QLabel* desc = ui::makeLabel(QString::fromUtf8(r.description), ui::TextStyle{colors::grey, 12, QFont::Normal});
        desc->setWordWrap(true);
        // The stretch factor gives the text column the width that is left beside the emoji, which
        // the wrapped description needs to break its lines within the 360 px set for the content.
        l->addWidget(column({ui::makeLabel(QString::fromUtf8(r.title), ui::TextStyle{colors::orange, 13, QFont::Bold}), desc}, 2), 1);
        items.append(row);
    }
    auto dialogTask6 = openDialog(this, QStringLiteral("Vertrauensstufen"), fixedWidth(column(items), 360),
                        {closeButton(QStringLiteral("Schließen"), true)});
    co_await std::move(dialogTask6);
}

// ---- Dialogs of the preference sections --------------------------------------------------------

QCoro::Task<void> SettingsScreen::showVaporTimerDialog() {
    QPointer<PreferencesService> ps(&router_.services().get<PreferencesService>());
    const int current = ps->preferences().vaporDefaultTimer;
    QList<QWidget*> rows;
    for (const VaporTimer& t : VaporTimer::values()) {
        const int seconds = t.seconds();
        // A stored number that matches none of the listed timers leaves every row unmarked, and
        // the list can still be used.
        const bool on = seconds == current;
        SettingsRow::Look look;
        look.icon = sym(QStringLiteral("⚡"), on ? colors::cyan : colors::grey);
        look.title = t.label();
        look.titleColor = on ? colors::cyan : colors::orange;
        if (on) {
            auto* check = new ui::PlainLabel;
            check->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::Check, colors::cyan, 20));
            look.trailing = check;
        }
        // The action must close the dialog through its own row, but the row doesn't exist yet when
        // the action is handed to its constructor. The shared slot is empty at first and is filled
        // right after construction, before a click can come in.
        auto rowRef = std::make_shared<QPointer<QWidget>>();
        auto* row = new SettingsRow(look, [rowRef, ps, seconds] {
            // The pointer is copied to the stack before the setter runs. Should the change lead to
            // the row being destroyed, the action stored in it goes too, and the local copy can
            // still be tested without touching the captures.
            const QPointer<QWidget> self = *rowRef;
            if (ps) ps->setVaporDefaultTimer(seconds);
            if (self) closeWith(self, QVariant());
        });
        *rowRef = row;
        row->setObjectName(QStringLiteral("vapor_%1").arg(seconds));
        rows.append(row);
    }
    auto dialogTask7 = openDialog(this, QStringLiteral("Vapor-Standard-Timer"), column(rows, 0),
                        {closeButton(QStringLiteral("Abbrechen"))}, colors::cyan);
    co_await std::move(dialogTask7);
}

// The choice is stored at the click and the dialog closes right after. The OK button returns an
// invalid result and stores nothing, so leaving through it keeps the current size.
QCoro::Task<void> SettingsScreen::showFontSizeDialog() {
    QPointer<PreferencesService> ps(&router_.services().get<PreferencesService>());
    const QString current = ps->preferences().fontSize;
    QList<QWidget*> rows;
    const QList<std::pair<QString, QString>> options{{QStringLiteral("small"), QStringLiteral("Klein")},
                                                     {QStringLiteral("medium"), QStringLiteral("Mittel")},
                                                     {QStringLiteral("large"), QStringLiteral("Groß")}};
    for (const auto& [key, label] : options) {
        // The current size gets a check mark and the others get spaces in its place, which keeps
        // the labels roughly in line. The accessible name is the label alone, so a screen reader
        // doesn't read out the mark or the padding.
        auto* b = new QPushButton((key == current ? QStringLiteral("✓  ") : QStringLiteral("    ")) + label);
        b->setObjectName(QStringLiteral("font_") + key);
        b->setAccessibleName(label);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; background: transparent; "
                                        "padding: 10px 4px; }")
                             .arg(ui::cssRgb(colors::orange)));
        // A copy for the lambda below, for the same reason as in the availability dialog: the name
        // comes from a structured binding.
        const QString k = key;
        connect(b, &QPushButton::clicked, b, [b, ps, k] {
            if (ps) ps->setFontSize(k);
            closeWith(b, QVariant());
        });
        rows.append(b);
    }
    auto dialogTask8 = openDialog(this, QStringLiteral("Schriftgröße"), fixedWidth(column(rows, 0), 300),
                        {closeButton(QStringLiteral("OK"), true)});
    co_await std::move(dialogTask8);
}

QCoro::Task<void> SettingsScreen::showShortcutsDialog() {
    // Border and padding are used twice, in the style of the key box and in the top margin of the
    // description beside it: 1 + 4 = 5 px. Keeping them as constants means that a change to the
    // box moves the text along with it.
    constexpr int kKeyBoxBorder = 1;
    constexpr int kKeyBoxPadding = 4;
    static const std::pair<const char*, const char*> entries[] = {
        {"Ctrl+N", "Neuer Chat"},
        {"Ctrl+Shift+E", "Nachrichteneingabe fokussieren"},
        {"Ctrl+,", "Einstellungen öffnen"},
        {"Ctrl+↓ / Ctrl+↑", "Chat wechseln"},
        {"Ctrl+Shift+M", "Sprachaufnahme starten/stoppen"},
        {"Ctrl+Shift+A", "Datei anhängen"},
        {"Esc", "Zurück/Schließen"},
        {"Enter", "Nachricht senden"},
        {"Shift+Enter", "Zeilenumbruch"},
    };
    QList<QWidget*> rows;
    for (const auto& [keys, action] : entries) {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 4, 0, 4);
        l->setSpacing(12);
        QLabel* k = ui::makeLabel(QString::fromUtf8(keys), ui::TextStyle{colors::green, 12, QFont::Normal});
        // One width for the key boxes makes the descriptions start in one column. With the 12 px
        // gap they begin at 172 px, which leaves 188 of the 360 px for the text, so the longer
        // ones wrap.
        k->setFixedWidth(160);
        // The call with three strings fills %1 to %3 together; the two numbers after it fill the
        // lowest marker still open, so the border goes to %4 and the padding to %5. Swapping those
        // two calls would swap the two measures.
        k->setStyleSheet(QStringLiteral("color: %1; background: %2; border: %4px solid %3; border-radius: 6px; padding: %5px 8px;")
                             .arg(ui::cssRgb(colors::green), ui::cssRgb(colors::deepFill), ui::cssRgb(colors::border))
                             .arg(kKeyBoxBorder)
                             .arg(kKeyBoxPadding));
        // A description longer than its column wraps under itself; the key box keeps its height,
        // and the first line of the description stands level with the keys (below the box's
        // border and padding).
        l->addWidget(k, 0, Qt::AlignTop);
        QLabel* description = ui::makeLabel(QString::fromUtf8(action), ui::TextStyle{colors::orange, 12, QFont::Normal}, true);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        description->setContentsMargins(0, kKeyBoxBorder + kKeyBoxPadding, 0, 0);
        l->addWidget(description, 1);
        rows.append(row);
    }
    auto dialogTask9 = openDialog(this, QStringLiteral("Tastenkürzel"), fixedWidth(column(rows, 0), 360),
                        {closeButton(QStringLiteral("Schließen"), true)});
    co_await std::move(dialogTask9);
}

// ---- Dialogs of verification, account and info -------------------------------------------------

QCoro::Task<void> SettingsScreen::showVerificationRequestDialog() {
    QPointer<SettingsScreen> self(this);
    QPointer<VerificationService> vs(&router_.services().get<VerificationService>());
    QLabel* intro = ui::makeLabel(QStringLiteral("Beschreibe kurz, warum du verifiziert werden möchtest. Ein Admin prüft deine Anfrage."), ui::TextStyle{colors::grey, 13, QFont::Normal});
    intro->setWordWrap(true);
    auto* reason = new QPlainTextEdit;
    reason->setObjectName(QStringLiteral("verificationReason"));
    reason->setPlaceholderText(QStringLiteral("Begründung"));
    reason->setAccessibleName(QStringLiteral("Begründung"));
    reason->setTabChangesFocus(true);  // Tab moves on, as in every other field
    // Room for four lines of the current font and 16 px for frame and margins. At a line spacing
    // of 17 px that is 84 px; longer text scrolls inside the field.
    reason->setFixedHeight(4 * reason->fontMetrics().lineSpacing() + 16);
    auto* send = new QPushButton(QStringLiteral("Senden"));
    ui::AppTheme::setButtonStyle(send, ui::ButtonStyle::Text);
    send->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ui::cssRgb(colors::cyan)));
    connect(send, &QPushButton::clicked, send, [self, vs, send, reason] {
        const QString text = reason->toPlainText().trimmed();
        // The text was trimmed above, so a reason of spaces or line breaks counts as empty. The
        // message appears over the screen and the dialog stays open for another try.
        if (text.isEmpty()) {
            if (self) ui::Snackbar::show(self, QStringLiteral("Bitte gib eine Begründung an"));
            return;
        }
        // Runs on its own after the click, with what it needs passed as parameters so that it
        // survives the wait. A missing service counts as a failure. The dialog closes after
        // success and failure alike, and the coloured message tells which it was.
        auto submit = [](QPointer<SettingsScreen> self, QPointer<VerificationService> vs, QPointer<QPushButton> send,
                         QString text) -> QCoro::Task<void> {
            const bool ok = vs ? co_await vs->submitRequest(text) : false;
            if (send) closeWith(send, QVariant());
            if (self) {
                ui::Snackbar::show(self, ok ? QStringLiteral("Anfrage gesendet") : QStringLiteral("Fehler beim Senden"),
                                   ui::Snackbar::kLong, ok ? colors::green : colors::red);
            }
        };
        startDetached(submit(self, vs, send, text), QStringLiteral("sending a verification request"));
    });
    QTimer::singleShot(0, reason, [reason] { reason->setFocus(); });
    auto dialogTask10 = openDialog(this, QStringLiteral("Verifizierung anfragen"), fixedWidth(column({intro, reason}, 8), 360),
                        {closeButton(QStringLiteral("Abbrechen")), send}, colors::cyan);
    co_await std::move(dialogTask10);
}

// The server row shows the default domain. The status and encryption rows are fixed texts and
// aren't looked up for this account.
QCoro::Task<void> SettingsScreen::showAccountInfoDialog(QString userName) {
    auto dialogTask11 = openDialog(this, QStringLiteral("Konto-Info"),
                        fixedWidth(column({infoRow(QStringLiteral("Benutzername"), userName),
                                           infoRow(QStringLiteral("Server"), defaultJidDomain()),
                                           infoRow(QStringLiteral("Status"), QStringLiteral("Aktiv")),
                                           infoRow(QStringLiteral("Verschlüsselung"), QStringLiteral("E2E (Signal Protocol)"))},
                                          0),
                                   360),
                        {closeButton(QStringLiteral("OK"), true)});
    co_await std::move(dialogTask11);
}

// Turns the error code of a failed password change into a text for the dialog. No code at all
// gives a general message. A known one is looked up by its exact spelling, so "SAME_PASSWORD"
// gives the sentence that the new password must differ from the old one.
QString SettingsScreen::mapErrorToText(const std::optional<QString>& error) {
    if (!error) return QStringLiteral("Unbekannter Fehler");
    static const QHash<QString, QString> texts{
        {QStringLiteral("INVALID_OLD_PASSWORD"), QStringLiteral("Altes Passwort ist falsch")},
        {QStringLiteral("PASSWORD_TOO_SHORT"), QStringLiteral("Neues Passwort muss mindestens 6 Zeichen haben")},
        {QStringLiteral("SAME_PASSWORD"), QStringLiteral("Neues Passwort muss sich vom alten unterscheiden")},
        {QStringLiteral("MISSING_FIELDS"), QStringLiteral("Alle Felder ausfüllen")},
        {QStringLiteral("NETWORK_ERROR"), QStringLiteral("Netzwerkfehler — bitte erneut versuchen")},
        {QStringLiteral("NO_SERVER"), QStringLiteral("Server nicht konfiguriert")},
    };
    // An unknown code is the server's own text: shown as far as a line goes.
    return texts.value(*error, boundedText(*error, kShownLineMaxUnits));
}

// Unlike the other dialogs this one works while it is open: it checks the input, runs the change
// and shows errors under the fields. It closes after a success or through the cancel button, and
// nothing is left to do after the final wait.
QCoro::Task<void> SettingsScreen::showChangePasswordDialog() {
    QPointer<SettingsScreen> self(this);
    AppServices& services = router_.services();
    QPointer<PasswordService> passwords(&services.get<PasswordService>());
    QPointer<WebSocketBridgeService> bridge(&services.get<WebSocketBridgeService>());
    QPointer<SessionService> session(&services.get<SessionService>());
    // A plain pointer for the coroutine below, which can't use the member once the screen may be
    // gone. It is followed just after a check that the screen still exists.
    AppRouter* router = &router_;

    // Builds one labelled field with its button for showing the text, and returns both the input,
    // which the save handler reads, and the box around it, which goes into the layout.
    const auto passwordField = [](const QString& label, const QString& name) {
        QLineEdit* field = makeDialogField(QString());
        field->setObjectName(name);
        field->setAccessibleName(label);
        field->setEchoMode(QLineEdit::Password);
        QToolButton* eye = makePasswordToggle(
            field, [field](bool hidden) { field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal); });
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->addWidget(field, 1);
        rl->addWidget(eye);
        return std::make_pair(field, column({ui::makeLabel(label.toUpper(), ui::TextStyle{colors::green, 11, QFont::Normal}), row}, 4));
    };
    auto [oldField, oldBox] = passwordField(QStringLiteral("Altes Passwort"), QStringLiteral("oldPassword"));
    auto [newField, newBox] = passwordField(QStringLiteral("Neues Passwort"), QStringLiteral("newPassword"));
    auto [confirmField, confirmBox] = passwordField(QStringLiteral("Passwort bestätigen"), QStringLiteral("confirmPassword"));
    auto* error = ui::makeLabel(QString(), ui::TextStyle{colors::red, 12, QFont::Normal});
    error->setObjectName(QStringLiteral("passwordError"));
    error->setWordWrap(true);
    // Hidden explicitly, so it stays hidden when the dialog is shown and takes no space in the
    // column until there is an error to report.
    error->hide();
    QWidget* content = fixedWidth(column({oldBox, newBox, confirmBox, error}, 12), 360);

    QPushButton* cancel = makeCancelButton(QStringLiteral("Abbrechen"));
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, QVariant()); });
    QPushButton* save = makeConfirmButton(QStringLiteral("Speichern"));
    save->setObjectName(QStringLiteral("passwordSave"));
    // While the change runs the button shows a small black ring in place of its label. The ring
    // exists only then, so that no hidden control sits inside the button for a screen reader.
    auto saving = std::make_shared<QPointer<ui::ProgressRing>>();
    const auto setSaving = [save, saving](bool on) {
        save->setText(on ? QString() : QStringLiteral("Speichern"));
        save->setAccessibleName(on ? QStringLiteral("Speichern läuft") : QStringLiteral("Speichern"));
        if (on && !*saving) {
            // Without its text the button would shrink; holding the present width keeps the row of
            // buttons still and makes the centring below come out right.
            save->setMinimumWidth(save->width());
            auto* ring = new ui::ProgressRing(colors::black, 16, save);
            ring->setObjectName(QStringLiteral("passwordSaving"));
            // The ring is a child of the button but in no layout, so it is placed by hand: a 16 px
            // ring in a button 120 px wide goes to x = (120 - 16) / 2 = 52. It needs show() as
            // well, because a child added to a visible parent starts out hidden.
            ring->move((save->width() - ring->width()) / 2, (save->height() - ring->height()) / 2);
            ring->show();
            *saving = ring;
        } else if (!on && *saving) {
            delete saving->data();
        }
    };
    const auto showError = [error](const QString& text) {
        error->setText(QStringLiteral("! ") + text);
        error->setAccessibleName(QStringLiteral("Fehler: ") + text);
        error->show();
    };
    // The three fields are captured by name because they come from structured bindings. The checks
    // run from the simplest to the most specific and stop at the first failure: with the old
    // password "abcdef", a new one of "abcde" is reported as too short before it is compared with
    // anything. Passwords are taken as typed, without trimming.
    connect(save, &QPushButton::clicked, save,
            [=, oldField = oldField, newField = newField, confirmField = confirmField] {
                const QString oldPw = oldField->text();
                const QString newPw = newField->text();
                const QString confirm = confirmField->text();
                if (oldPw.isEmpty() || newPw.isEmpty() || confirm.isEmpty()) return showError(QStringLiteral("Alle Felder ausfüllen"));
                // The length is counted in UTF-16 units. This check and the one for an unchanged
                // password use the same sentences as mapErrorToText(), so the user reads the same
                // text whether the problem is found here or reported by the service. The two
                // places should be changed together.
                if (newPw.size() < 6) return showError(QStringLiteral("Neues Passwort muss mindestens 6 Zeichen haben"));
                if (newPw != confirm) return showError(QStringLiteral("Passwörter stimmen nicht überein"));
                if (newPw == oldPw) return showError(QStringLiteral("Neues Passwort muss sich vom alten unterscheiden"));
                // An old error is cleared and both buttons are locked before the request starts,
                // so a second click can't start another change and cancelling isn't possible
                // halfway. Together with the dialog being opened as not dismissible, this keeps it
                // in place until there is an answer.
                error->hide();
                save->setEnabled(false);
                cancel->setEnabled(false);
                setSaving(true);
                // Takes its state as parameters, for the reason given at the emoji tiles. Widgets
                // and services come as QPointers, because the request may take long enough for
                // them to disappear.
                auto change = [](QPointer<SettingsScreen> self, QPointer<PasswordService> passwords,
                                 QPointer<WebSocketBridgeService> bridge, QPointer<SessionService> session, AppRouter* router,
                                 QPointer<QPushButton> save, QPointer<QPushButton> cancel, QPointer<QLabel> error,
                                 std::function<void(bool)> setSaving, QString newPw, QString oldPw) -> QCoro::Task<void> {
                    if (!passwords) co_return;
                    const PasswordChangeResult result = co_await passwords->changePassword(newPw, oldPw);
                    // This check covers setSaving too: the lambda holds the button as a plain
                    // pointer, so it may be called just while the button exists.
                    if (!save) co_return;
                    if (result.success) {
                        // After a success the user has to log in again. The dialog closes and the
                        // message is shown first, while the screen still exists; then the
                        // connection is ended, the session is closed and the login page replaces
                        // this one. The route changes after logout() has finished.
                        closeWith(save, QVariant());
                        if (!self) co_return;
                        ui::Snackbar::show(self, QStringLiteral("Passwort geändert. Bitte neu anmelden."), ui::Snackbar::kLong,
                                           colors::green);
                        if (bridge) bridge->disconnect();
                        if (session) co_await session->logout();
                        // The wait for logout() may have outlived the screen. The screen is tested
                        // again before the plain router pointer is used.
                        if (self) router->go(QStringLiteral("/login"));
                        co_return;
                    }
                    // A failed change makes the dialog usable again with what was typed still in
                    // the fields, so that a mistyped old password can be corrected without filling
                    // in the rest once more.
                    save->setEnabled(true);
                    setSaving(false);
                    if (cancel) cancel->setEnabled(true);
                    if (error) {
                        const QString text = mapErrorToText(result.error);
                        error->setText(QStringLiteral("! ") + text);
                        error->setAccessibleName(QStringLiteral("Fehler: ") + text);
                        error->show();
                    }
                };
                startDetached(change(self, passwords, bridge, session, router, save, cancel, error, setSaving, newPw, oldPw),
                              QStringLiteral("changing the password"));
            });
    // The last argument makes the dialog not dismissible, so it ends through its own buttons. A
    // stray click beside it can't throw away the typed passwords.
    auto dialogTask12 = openDialog(this, QStringLiteral("Passwort ändern"), content, {cancel, save}, colors::orange, false);
    co_await std::move(dialogTask12);
}

// Asks before logging out. Just the red button closes with true; cancelling gives an invalid
// value, which toBool() reads as false, and nothing happens.
QCoro::Task<void> SettingsScreen::showLogoutDialog() {
    QPointer<SettingsScreen> self(this);
    QPushButton* logout = makeConfirmButton(QStringLiteral("Abmelden"), colors::red);
    logout->setObjectName(QStringLiteral("logoutConfirm"));
    connect(logout, &QPushButton::clicked, logout, [logout] { closeWith(logout, true); });
    QPushButton* cancel = makeCancelButton(QStringLiteral("Abbrechen"));
    connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeWith(cancel, QVariant()); });
    auto dialogTask13 = openDialog(this, QStringLiteral("Abmelden?"),
                                           ui::makeLabel(QStringLiteral("Möchtest du dich wirklich abmelden?"), ui::TextStyle{colors::grey, 13, QFont::Normal}),
                                           {cancel, logout}, colors::red, false);
    const QVariant r = co_await std::move(dialogTask13);
    // The check for the screen comes before the first use of router_, which is a member and can't
    // be read once the screen is gone.
    if (!r.toBool() || !self) co_return;
    AppServices& s = router_.services();
    // The connection ends first, so this path sends no "offline" presence.
    s.get<WebSocketBridgeService>().disconnect();
    // Logging out isn't waited for, so the login page appears at once even if the rest of the
    // logout takes a while. This differs from the password dialog, which waits for it before it
    // changes the route.
    startDetached(s.get<SessionService>().logout(), QStringLiteral("logging out"));
    // A task runs up to its first suspension as soon as it is created, so parts of logout() may
    // already have run and had effects on the screen. That is why it is tested once more.
    if (self) router_.go(QStringLiteral("/login"));
}

// Support needs the session's token. A missing and an empty token are treated alike: a message
// asks the user to log in again and no dialog opens.
void SettingsScreen::showSupportDialog() {
    AppServices& s = router_.services();
    const std::optional<QString> token = s.get<WebSocketBridgeService>().token();
    if (!token || token->isEmpty()) {
        ui::Snackbar::show(this, QStringLiteral("Nicht angemeldet, bitte erneut anmelden"));
        return;
    }
    // A registered launcher with a function set takes the place of the built-in dialog and gets
    // the same token. Without a launcher, or with one whose function is empty, the dialog is
    // opened with an endpoint made from the server settings.
    if (s.has<SupportDialogLauncher>() && s.get<SupportDialogLauncher>().open) {
        s.get<SupportDialogLauncher>().open(this, *token);
        return;
    }
    SupportDialog::open(this, SupportDialog::endpointFor(s.get<ServerSettings>(), *token));
}

// Apart from the version, which comes from kVersion, the rows are fixed texts that have to be kept
// up to date by hand.
QCoro::Task<void> SettingsScreen::showAppInfoDialog() {
    QLabel* about = ui::makeLabel(QStringLiteral("BrenvolyShell nutzt das Signal Protocol für Ende-zu-Ende-Verschlüsselung. "
                                            "Nachrichten können nur vom Sender und Empfänger gelesen werden."), ui::TextStyle{colors::grey, 12, QFont::Normal});
    about->setWordWrap(true);
    // An empty widget as a spacer: column() takes widgets and uses one spacing for the whole
    // stack, which is 0 here, so the larger distance before the paragraph has to be an item of its
    // own.
    auto* gap = new QWidget;
    gap->setFixedHeight(12);
    auto dialogTask14 = openDialog(this, QStringLiteral("BrenvolyShell"),
                        fixedWidth(column({infoRow(QStringLiteral("Version"), kVersion),
                                           infoRow(QStringLiteral("Plattform"), QStringLiteral("Desktop (macOS/Windows/Linux)")),
                                           infoRow(QStringLiteral("Verschlüsselung"), QStringLiteral("Signal Protocol (E2E)")),
                                           infoRow(QStringLiteral("Protokoll"), QStringLiteral("WebSocket + XMPP")), gap, about},
                                          0),
                                   360),
                        {closeButton(QStringLiteral("OK"), true)});
    co_await std::move(dialogTask14);
}

// Two dialogs one after the other. The first shows the app's name and version, and its licence
// button closes it with true; after that the second one opens with the list. They aren't stacked,
// so closing the list leads back to the settings page.
QCoro::Task<void> SettingsScreen::showLicenseDialog() {
    QPointer<SettingsScreen> self(this);
    auto* logo = new ui::PlainLabel(QStringLiteral(">_"));
    logo->setFixedSize(48, 48);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFont(ui::AppTheme::baseFont(20, QFont::Bold));
    logo->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px;").arg(ui::cssRgb(colors::orange), ui::cssRgb(colors::black)));
    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(logo);
    hl->addWidget(column({ui::makeLabel(QStringLiteral("BrenvolyShell"), ui::TextStyle{colors::orange, 16, QFont::Bold}), ui::makeLabel(kVersion, ui::TextStyle{colors::grey, 12, QFont::Normal})}, 2), 1);
    auto* licences = new QPushButton(QStringLiteral("Lizenzen anzeigen"));
    ui::AppTheme::setButtonStyle(licences, ui::ButtonStyle::Text);
    connect(licences, &QPushButton::clicked, licences, [licences] { closeWith(licences, true); });
    auto dialogTask15 = openDialog(
        this, QStringLiteral("BrenvolyShell"),
        fixedWidth(column({header, ui::makeLabel(QStringLiteral("E2E verschlüsselter Messenger mit Signal Protokoll"), ui::TextStyle{colors::grey, 13, QFont::Normal})}, 12),
                   360),
        {licences, closeButton(QStringLiteral("Schließen"))});
    const QVariant r = co_await std::move(dialogTask15);
    // The second dialog is opened over the screen, so the screen must still exist. Closing the
    // first dialog in another way ends the method here.
    if (!r.toBool() || !self) co_return;
    // The licence page: the libraries the App is built on.
    QLabel* page = ui::makeLabel(QStringLiteral("Qt 6 — LGPL-3.0\nQCoro — MIT\nOpenSSL 3 — Apache-2.0\nSQLite — Public Domain\n"
                                           "nlohmann/json — MIT\nQtKeychain — BSD-3-Clause\nGStreamer — LGPL-2.1\n"
                                           "libqrencode — LGPL-2.1\nNoto Fonts — OFL-1.1"), ui::TextStyle{colors::orange, 12, QFont::Normal});
    auto dialogTask16 = openDialog(this, QStringLiteral("Lizenzen"), fixedWidth(page, 360), {closeButton(QStringLiteral("Schließen"), true)});
    co_await std::move(dialogTask16);
}

}  // namespace brenvoly
