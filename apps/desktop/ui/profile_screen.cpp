/*
 * Builds the profile tab and holds the edited name, status and picture path in plain members, with
 * no write to storage here. The constructor lays out the cards, and each tappable row opens its
 * dialog as a detached coroutine. The editing coroutines wait for the dialog to close, check that
 * the screen still exists, write the members and then call refresh(), which carries the values
 * into the widgets. Picture picking runs in its own coroutine while the photo dialog is open and
 * closes that dialog after a success.
 */
#include "desktop/ui/profile_screen.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/platform/camera_channel.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/util/macos_camera_delegate.h"
#include "shared/util/async.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
// The avatar shows a local picture file.
QCoro::Task<QImage> loadLocalImage(QString path) {
    // The path is taken by value, so the coroutine frame owns its copy. Nothing is awaited, so the
    // decoding runs on the calling thread. An unreadable file yields a null image rather than an
    // exception.
    QImageReader reader(path);
    // Applies the orientation stored in the picture's metadata. Without it, photos taken with a
    // rotated camera would show lying on their side.
    reader.setAutoTransform(true);
    co_return reader.read();
}

// A glass dialog with the dialog's usual "Abbrechen" and "Speichern".
ui::GlassDialog* makeEditDialog(const QString& title, QWidget* content) {
    return new ui::GlassDialog(title, content,
                               {ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::GlassDialog::cancelButtonStyle(), false),
                                ui::GlassDialog::actionButton(QStringLiteral("Speichern"), ui::ButtonStyle::Text, true)});
}

// A multi-line input of `lines` lines whose text is mirrored into `into`.
QPlainTextEdit* makeStatusInput(const QString& text, int lines, std::shared_ptr<QString> into) {
    // `into` must already hold the same text as `text`: the signal is connected after
    // construction, so the initial text is never mirrored, and saving without typing would
    // otherwise store whatever `into` held.
    auto* edit = new QPlainTextEdit(text);
    edit->setAccessibleName(QStringLiteral("Status"));
    edit->setTabChangesFocus(true);  // Tab moves on, as in every other field
    edit->setPlaceholderText(QStringLiteral("Status"));
    // The height follows the font, with 20 pixels on top of the text lines: a line spacing of 16
    // and 2 lines give 52 pixels.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 20);
    // The lambda shares ownership of the string, so the typed text can still be read after the
    // dialog has destroyed this input.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, into] { *into = edit->toPlainText(); });
    return edit;
}

QLabel* dialogText(const QString& text, const ui::TextStyle& style) {
    auto* label = ui::makeLabel(text, style, true);
    return label;
}

// `title` is a reference, often to a temporary of the caller. That works because a QCoro task
// starts running at once and the title is read before the first co_await; using it after the wait
// would read a dead string.
QCoro::Task<void> showInfo(QWidget* anchor, const QString& title, QWidget* content) {
    auto* dialog = new ui::GlassDialog(title, content,
                                       {ui::GlassDialog::actionButton(QStringLiteral("Schließen"), ui::ButtonStyle::Text, true)});
    co_await ui::GlassDialog::open(anchor, dialog);
}
}  // namespace

// avatarHost_ starts without a parent and gets one when it is added to the header column. The name
// label stays empty and the avatar slot unfilled until the refresh() at the end, which is the one
// place that fills them.
ProfileScreen::ProfileScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), avatarHost_(new QVBoxLayout), name_(ui::makeLabel(QString(), ui::AppTheme::headlineMedium().withWeight(QFont::Bold))) {
    setObjectName(QStringLiteral("profileScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("featureTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the object, so background and border apply to the bar alone and are not
    // inherited by the label inside it.
    bar->setStyleSheet(QStringLiteral("QWidget#featureTitleBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(ui::cssRgb(colors::surface), ui::cssRgb(colors::border)));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 14, 20, 14);
    barRow->addWidget(ui::makeLabel(QStringLiteral("Profil"), ui::AppTheme::appBarTitle()));
    layout->addWidget(bar);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setSpacing(8);
    avatarHost_->setAlignment(Qt::AlignHCenter);
    headerColumn->addLayout(avatarHost_);
    name_->setObjectName(QStringLiteral("profileDisplayName"));
    name_->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(name_);
    // The user name is read once, here; refresh() does not renew it.
    auto* user = ui::makeLabel(userName(), ui::AppTheme::bodyMedium().withColor(colors::grey));
    user->setObjectName(QStringLiteral("profileUserName"));
    user->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(user);
    column->addWidget(new ui::GlassPanel(header, {.innerSpacing = QMargins(16, 16, 16, 16)}));

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("ACCOUNT")));
    auto* account = new QWidget;
    auto* accountRows = new QVBoxLayout(account);
    accountRows->setContentsMargins(0, 0, 0, 0);
    connect(addRow(accountRows, QStringLiteral("✎"), QStringLiteral("Profil bearbeiten"), QString(), colors::orange, true),
            &TapArea::tapped, this, [this] { _showEditProfileDialog(); });
    connect(addRow(accountRows, QStringLiteral("🖼"), QStringLiteral("Profilbild"), QString(), colors::orange, true),
            &TapArea::tapped, this, [this] { _showChangePhotoDialog(); });
    // The address of aboutSubtitle_ is handed over so that refresh() can later rewrite this row's
    // subtitle when the status changes.
    connect(addRow(accountRows, QStringLiteral("ⓘ"), QStringLiteral("Über mich"), statusText_, colors::orange, true,
                   &aboutSubtitle_),
            &TapArea::tapped, this, [this] { _showAboutDialog(); });
    column->addWidget(new ui::GlassPanel(account, {.innerSpacing = QMargins(8, 8, 8, 8)}));

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("SICHERHEIT")));
    auto* security = new QWidget;
    auto* securityRows = new QVBoxLayout(security);
    securityRows->setContentsMargins(0, 0, 0, 0);
    QLabel* encryption = nullptr;
    // This row only informs: it has no chevron and no tapped handler, and the next lines take away
    // keyboard focus and set the plain arrow cursor. It is still registered under its title, so
    // row() finds it too.
    TapArea* lock = addRow(securityRows, QStringLiteral("🔒"), QStringLiteral("Verschlüsselung"),
                           QStringLiteral("Ende-zu-Ende verschlüsselt (Signal Protokoll)"), colors::green, false, &encryption);
    lock->setFocusPolicy(Qt::NoFocus);
    lock->setCursor(Qt::ArrowCursor);
    encryption->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::green)));
    auto* verified = ui::makeLabel(QStringLiteral("✔"), ui::AppTheme::bodyLarge().withColor(colors::green));
    verified->setAccessibleName(QStringLiteral("Verifiziert"));
    // The cast relies on addRow() giving each row a QHBoxLayout. Changing the layout type there
    // would make this cast invalid. The mark lands at the right end, where other rows have their
    // chevron.
    static_cast<QHBoxLayout*>(lock->layout())->addWidget(verified);
    connect(addRow(securityRows, QStringLiteral("🔏"), QStringLiteral("Datenschutz"), QString(), colors::orange, true),
            &TapArea::tapped, this, [this] { _showPrivacyDialog(); });
    connect(addRow(securityRows, QStringLiteral("🛡"), QStringLiteral("Sicherheit"), QString(), colors::orange, true),
            &TapArea::tapped, this, [this] { _showSecurityDialog(); });
    column->addWidget(new ui::GlassPanel(security, {.innerSpacing = QMargins(8, 8, 8, 8)}));
    column->addStretch();
    layout->addWidget(makeScrollPage(content), 1);
    // Must come after the rows and the header are built, since it writes to aboutSubtitle_ and
    // fills avatarHost_.
    refresh();
}

// Without a current user the result is an empty string.
QString ProfileScreen::userName() const {
    // The session's current user, as the composition root publishes it.
    return router_.services().currentUser().value_or(QString());
}

// Compares the exact title stored by addRow() as the "rowTitle" property. The first match wins,
// and an unknown title gives nullptr.
TapArea* ProfileScreen::row(const QString& title) const {
    for (TapArea* r : rows_) {
        if (r->property("rowTitle").toString() == title) return r;
    }
    return nullptr;
}

TapArea* ProfileScreen::addRow(QVBoxLayout* card, const QString& icon, const QString& title, const QString& subtitle,
                               QRgb iconColor, bool chevron, QLabel** subtitleOut) {
    // A divider goes before each row except the first of a card. The count includes dividers,
    // which does no harm as only zero matters: three rows end up as five items.
    if (card->count() > 0) {
        auto* divider = new QWidget;
        divider->setFixedHeight(1);
        divider->setAttribute(Qt::WA_StyledBackground, true);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(ui::cssRgb(colors::border)));
        card->addWidget(divider);
    }
    auto* row = new TapArea;
    row->setProperty("rowTitle", title);
    row->setAccessibleName(title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 10, 8, 10);
    line->setSpacing(12);
    auto* glyph = ui::makeLabel(icon, ui::AppTheme::bodyLarge().withColor(iconColor).withSize(18));
    glyph->setFixedWidth(28);
    glyph->setAlignment(Qt::AlignCenter);
    line->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::makeLabel(title, ui::AppTheme::bodyLarge()));
    auto* sub = ui::makeLabel(subtitle, ui::AppTheme::bodySmall(), true);
    // An empty subtitle takes no space, unless the caller keeps the label: the status may be empty
    // now and filled later, and refresh() sets only the text, not the visibility.
    sub->setVisible(!subtitle.isEmpty() || subtitleOut);
    texts->addWidget(sub);
    if (subtitleOut) *subtitleOut = sub;
    line->addLayout(texts, 1);
    if (chevron) line->addWidget(ui::makeLabel(QStringLiteral("›"), ui::AppTheme::headlineSmall().withColor(colors::grey)));
    // The list holds plain pointers for lookup; the widgets belong to their card through Qt's
    // parent chain.
    rows_.append(row);
    card->addWidget(row);
    return row;
}

// Returns a new tile without a parent, so the caller must put it into a layout. Both colours
// matter only partly once a picture is set: the fill is still passed on, the icon colour is not
// used.
QWidget* ProfileScreen::makeAvatar(QRgb fill, QRgb iconColor) const {
    ui::AvatarTile::Options options;
    options.size = 100;
    // fromRgba keeps the alpha value, which QColor's constructor from a QRgb would ignore.
    options.background = QColor::fromRgba(fill);
    if (avatarPath_.isEmpty()) {
        options.icon = ui::AppIcon::Person;
        options.foreground = QColor::fromRgba(iconColor);
    } else {
        options.imageUrl = avatarPath_;
        options.imageLoader = &loadLocalImage;
    }
    auto* tile = new ui::AvatarTile(options);
    tile->setObjectName(QStringLiteral("profileAvatar"));
    tile->setAccessibleName(QStringLiteral("Profilbild"));
    return tile;
}

void ProfileScreen::refresh() {
    name_->setText(displayName_);
    if (aboutSubtitle_) aboutSubtitle_->setText(statusText_);
    // The tile is replaced, not updated. The old one leaves the layout at once, so the two never
    // share it, but is deleted only when control is back in the event loop, which is safe even if
    // it is still handling an event. On the first call there is none to remove.
    if (avatar_) {
        avatarHost_->removeWidget(avatar_);
        avatar_->deleteLater();
    }
    avatar_ = makeAvatar(colors::orange, colors::white);
    avatarHost_->addWidget(avatar_, 0, Qt::AlignHCenter);
}

void ProfileScreen::_showEditProfileDialog() {
    // The dialog works on shared copies. The members stay untouched until the dialog is confirmed,
    // so cancelling needs no undo, and the copies outlive the input fields.
    auto name = std::make_shared<QString>(displayName_);
    auto status = std::make_shared<QString>(statusText_);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* nameField = new QLineEdit(displayName_);
    nameField->setPlaceholderText(QStringLiteral("Anzeigename"));
    nameField->setAccessibleName(QStringLiteral("Anzeigename"));
    connect(nameField, &QLineEdit::textChanged, nameField, [name](const QString& t) { *name = t; });
    column->addWidget(ui::makeLabel(QStringLiteral("Anzeigename"), ui::AppTheme::labelMedium()));
    column->addWidget(nameField);
    column->addWidget(ui::makeLabel(QStringLiteral("Status"), ui::AppTheme::labelMedium()));
    column->addWidget(makeStatusInput(statusText_, 2, status));
    auto* dialog = makeEditDialog(QStringLiteral("Profil bearbeiten"), content);
    dialog->setObjectName(QStringLiteral("editProfileDialog"));
    QPointer<ProfileScreen> self(this);
    // The lambda captures nothing and takes all it needs as parameters. The closure is a temporary
    // that is gone after this statement, so captures would dangle after the first wait, whereas
    // parameters are copied into the coroutine frame.
    startDetached([](QPointer<ProfileScreen> self, ui::GlassDialog* dialog, std::shared_ptr<QString> name,
                     std::shared_ptr<QString> status) -> QCoro::Task<void> {
        const QVariant result = co_await ui::GlassDialog::open(self, dialog);
        // The screen may have been destroyed while the dialog was open, so `self` is checked
        // before any member is touched. Any result other than true, including an empty one,
        // discards the edits.
        if (!self || result != QVariant(true)) co_return;
        // An empty field keeps the old value; the texts are taken as typed.
        if (!name->isEmpty()) self->displayName_ = *name;
        if (!status->isEmpty()) self->statusText_ = *status;
        self->refresh();
        ui::Snackbar::show(self, QStringLiteral("Profil aktualisiert"));
    }(self, dialog, name, status), QStringLiteral("editing the profile"));
}

void ProfileScreen::_showAboutDialog() {
    auto status = std::make_shared<QString>(statusText_);
    auto* dialog = makeEditDialog(QStringLiteral("Status bearbeiten"), makeStatusInput(statusText_, 3, status));
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    QPointer<ProfileScreen> self(this);
    startDetached([](QPointer<ProfileScreen> self, ui::GlassDialog* dialog, std::shared_ptr<QString> status) -> QCoro::Task<void> {
        const QVariant result = co_await ui::GlassDialog::open(self, dialog);
        if (!self || result != QVariant(true)) co_return;
        // Unlike in the profile dialog, an empty text is stored here, so this is the way to clear
        // the status.
        self->statusText_ = *status;
        self->refresh();
        ui::Snackbar::show(self, QStringLiteral("Status aktualisiert"));
    }(self, dialog, status), QStringLiteral("editing the status"));
}

void ProfileScreen::_showPrivacyDialog() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(dialogText(QStringLiteral("Deine Nachrichten sind durch Ende-zu-Ende-Verschlüsselung geschützt."),
                                 ui::AppTheme::dialogContent()));
    column->addWidget(dialogText(QStringLiteral("Datenschutzfunktionen:"), ui::AppTheme::dialogContent().withWeight(QFont::Bold)));
    column->addWidget(dialogText(QStringLiteral("• Ende-zu-Ende verschlüsseltes Messaging\n• Keine Nachrichtenspeicherung auf "
                                                "Servern\n• Deine Kontakte werden lokal gespeichert\n• Tippindikatoren können "
                                                "deaktiviert werden"),
                                 ui::AppTheme::dialogContent()));
    // Nothing of the screen is used after the dialog closes, so no guarded pointer is needed here.
    startDetached(showInfo(this, QStringLiteral("Datenschutz"), content), QStringLiteral("showing the privacy notes"));
}

void ProfileScreen::_showSecurityDialog() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(dialogText(QStringLiteral("Deine Sicherheit ist unsere Priorität."),
                                 ui::AppTheme::dialogContent().withColor(colors::green).withWeight(QFont::Bold)));
    column->addWidget(dialogText(QStringLiteral("Sicherheitsfunktionen:"), ui::AppTheme::dialogContent().withWeight(QFont::Bold)));
    column->addWidget(dialogText(QStringLiteral("• Signal Protokoll Verschlüsselung\n• Perfekte Vorwärtsgeheimhaltung\n• "
                                                "Sitzungsschlüsselrotation\n• Lokale Schlüsselspeicherung"),
                                 ui::AppTheme::dialogContent()));
    column->addWidget(dialogText(QStringLiteral("Alle deine Nachrichten werden mit dem Signal Protokoll verschlüsselt, sodass "
                                                "nur du und dein Empfänger sie lesen können."),
                                 ui::AppTheme::dialogContent()));
    startDetached(showInfo(this, QStringLiteral("Sicherheit"), content), QStringLiteral("showing the security notes"));
}

// The flag is set before the lookups, so the body runs once per screen. cameraHookInstalled()
// therefore tells that this step was taken, even when no suitable picker was found.
void ProfileScreen::_initializeCameraDelegate() {
    if (cameraHookInstalled_) return;
    cameraHookInstalled_ = true;
    if (!router_.services().has<PhotoPicker>()) return;
    // Only a QtPhotoPicker takes a delegate here; for another PhotoPicker implementation the cast
    // gives null and the picker is left as it is.
    auto* picker = dynamic_cast<QtPhotoPicker*>(&router_.services().get<PhotoPicker>());
    if (!picker) return;
    // The channel is optional: when none is registered, the delegate is created with a null
    // pointer.
    CameraChannel* channel = router_.services().has<CameraChannel>() ? &router_.services().get<CameraChannel>() : nullptr;
    picker->setCameraDelegate(std::make_shared<MacOSCameraDelegate>(channel));
}

void ProfileScreen::_showChangePhotoDialog() {
    // Done before the dialog exists, so the delegate is in place by the time the selfie button can
    // be pressed.
    _initializeCameraDelegate();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // A separate tile with its own colours, not stored in avatar_. It shows the picture as it was
    // when the dialog opened, and refresh() does not touch it.
    column->addWidget(makeAvatar(colors::page, colors::orange), 0, Qt::AlignHCenter);
    auto* upload = makeWideButton(QStringLiteral("⇧  Foto hochladen"));
    upload->setAccessibleName(QStringLiteral("Foto hochladen"));
    auto* selfie = makeWideButton(QStringLiteral("📷  Selfie aufnehmen"), true);
    selfie->setAccessibleName(QStringLiteral("Selfie aufnehmen"));
    column->addWidget(upload);
    column->addWidget(selfie);
    auto* dialog = new ui::GlassDialog(QStringLiteral("Avatar ändern"), content,
                                       {ui::GlassDialog::actionButton(QStringLiteral("Schließen"), ui::ButtonStyle::Text, false)});
    dialog->setObjectName(QStringLiteral("photoDialog"));
    // The dialog can be closed while the picker is still waiting for the user. The guarded pointer
    // then turns null instead of dangling.
    QPointer<QWidget> handle(dialog);
    connect(upload, &QPushButton::clicked, this,
            [this, handle] { startDetached(pickImage(PhotoSource::gallery, handle), QStringLiteral("picking a picture")); });
    connect(selfie, &QPushButton::clicked, this,
            [this, handle] { startDetached(pickImage(PhotoSource::camera, handle), QStringLiteral("taking a photo")); });
    // The dialog's result is ignored, because the work is done by the two buttons and not by
    // closing it.
    startDetached([](QPointer<ProfileScreen> self, ui::GlassDialog* d) -> QCoro::Task<void> {
        co_await ui::GlassDialog::open(self, d);
    }(QPointer<ProfileScreen>(this), dialog), QStringLiteral("showing the photo dialog"));
}

QCoro::Task<void> ProfileScreen::pickImage(PhotoSource source, QPointer<QWidget> dialog) {
    // Guards the member accesses after the wait, as the screen can go away while the picker is
    // open.
    QPointer<ProfileScreen> self(this);
    if (!router_.services().has<PhotoPicker>()) co_return;
    PhotoPicker& picker = router_.services().get<PhotoPicker>();
    std::optional<QString> path;
    try {
        path = co_await picker.pickImage(source, CameraDevice::front);
    } catch (const std::exception& e) {
        // A failed pick changes nothing and leaves the photo dialog open for another try. If the
        // screen is gone, the message is dropped.
        if (self) ui::Snackbar::show(self, QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // No path means that no picture was chosen: the avatar stays and so does the dialog.
    if (!self || !path) co_return;
    avatarPath_ = *path;
    refresh();
    // The picture is kept even when the dialog was closed in the meantime; then there is just
    // nothing left to close. Otherwise the overlay around the dialog is finished with an empty
    // result, which lets the coroutine waiting in _showChangePhotoDialog() end.
    if (dialog) {
        if (ui::ModalOverlay* overlay = ui::ModalOverlay::of(dialog)) overlay->done(QVariant());
    }
}

}  // namespace brenvoly
