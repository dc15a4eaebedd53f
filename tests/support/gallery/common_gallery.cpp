// Gallery: avatars, panels, the standard dialog, the navigation rail and the progress ring.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/avatar_tile_with_status.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/common/nav_rail.h"
#include "brenvoly_ui/common/progress_ring.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/gallery/gallery_registry.h"
#include "support/gallery/sample_images.h"
#include "brenvoly_ui/common/plain_label.h"

using namespace brenvoly::ui;
using brenvoly::gallery::GalleryEntry;

namespace {

// Builds sample widgets for the shared interface parts, each chosen to show a normal case or an
// awkward one such as a blank name, a missing border or an overlong title. Every factory takes a
// parent or window and returns the finished widget, and the table at the end gives each one a name
// and, where needed, a size. Dialog samples go through one common builder that opens an overlay,
// and both rail samples share one list of destinations. Button and navigation callbacks set here
// do nothing, so the samples can be clicked without effect.
QWidget* avatars(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    const QColor surface = QColor::fromRgba(colors::surface);
    // Created without a parent because it is handed to the last tile through its child field.
    auto* child = new PlainLabel(QStringLiteral("KI"));
    // The spaces around the name and its lower-case first letter show how the tile derives an
    // initial from untidy input.
    row->addWidget(new AvatarTile({.size = 50, .name = QStringLiteral("  anna "), .background = surface}, w));
    row->addWidget(new AvatarTile({.size = 50, .name = QStringLiteral("Ömer"), .background = surface}, w));
    // The name begins with an emoji made of several code points joined into one visible character.
    // Taking just the first QChar would cut it apart.
    row->addWidget(new AvatarTile({.size = 50, .name = QStringLiteral("👩‍💻 Entwicklerin"), .background = surface}, w));
    // A name of blanks only leaves no letter to show, so this tile covers the case without an
    // initial.
    row->addWidget(new AvatarTile({.size = 50, .name = QStringLiteral("   "), .background = surface}, w));
    row->addWidget(new AvatarTile({.size = 50,
                                   .name = QStringLiteral("Bild"),
                                   .imageUrl = QStringLiteral("sample:picture"),
                                   .background = surface,
                                   .imageLoader = brenvoly::gallery::sampleImageLoader},
                                  w));
    // Uses the same loader as the tile before with a different key, and still carries a name
    // beside the image address.
    row->addWidget(new AvatarTile({.size = 50,
                                   .name = QStringLiteral("kaputt"),
                                   .imageUrl = QStringLiteral("sample:missing"),
                                   .background = surface,
                                   .imageLoader = brenvoly::gallery::sampleImageLoader},
                                  w));
    // No name is given here, so the icon is the only content, drawn with its own foreground colour
    // on orange.
    row->addWidget(new AvatarTile({.size = 36,
                                   .background = QColor::fromRgba(colors::orange),
                                   .foreground = QColor::fromRgba(colors::white),
                                   .icon = AppIcon::Person},
                                  w));
    // The upper-case form of this letter is "SS", so a single-letter name can grow to two letters
    // when it is capitalised, here in the smallest tile of the row.
    row->addWidget(new AvatarTile({.size = 32, .name = QStringLiteral("ß"), .background = surface}, w));
    row->addWidget(new AvatarTile({.size = 50, .background = surface, .child = child}, w));
    // The stretch takes up the spare width, which keeps the tiles together on the left.
    row->addStretch(1);
    return w;
}

// The same name at four sizes shows whether the status mark keeps its proportion to the tile; the
// last tile has the status switched off. The page colour is taken from the current theme when the
// row is built.
QWidget* avatarsWithStatus(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    const QColor page = AppTheme::current().pageBackground();
    const QColor surface = QColor::fromRgba(colors::surface);
    for (qreal size : {30.0, 40.0, 50.0, 56.0}) {
        row->addWidget(new AvatarTileWithStatus({.size = size, .name = QStringLiteral("Lena"), .background = surface},
                                                true, page, w));
    }
    row->addWidget(new AvatarTileWithStatus({.size = 50, .name = QStringLiteral("Offline"), .background = surface},
                                            false, page, w));
    row->addStretch(1);
    return w;
}

QWidget* panels(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setSpacing(24);
    // Returns a label without a parent, ready to be passed into a panel. Word wrap makes its
    // height depend on the width, so the panels have to grow with their text.
    auto text = [](const QString& t) {
        auto* l = new PlainLabel(t);
        l->setWordWrap(true);
        return l;
    };
    col->addWidget(new GlassPanel(text(QStringLiteral("Undurchsichtiges Panel mit Standardrand")), {.innerSpacing = QMargins(16, 16, 16, 16)}, w));
    // A border colour with alpha 0 is set explicitly here, because leaving the field out would
    // give the default border of the first panel.
    col->addWidget(new GlassPanel(text(QStringLiteral("Ohne Rand (transparente Randfarbe)")),
                                  {.borderColor = QColor(0, 0, 0, 0), .innerSpacing = QMargins(16, 16, 16, 16)}, w));
    col->addWidget(new GlassPanel(text(QStringLiteral("Glühen in Orange, unscharfer Hintergrund – Größe wächst mit dem Text.")),
                                  {.blur = true, .glowColor = QColor::fromRgba(colors::orange), .innerSpacing = QMargins(24, 24, 24, 24)},
                                  w));
    return w;
}

// The panel is a child of the picture label, so there is something with detail behind it for the
// blur to act on.
QWidget* panelOverPicture(QWidget* parent) {
    auto* back = new PlainLabel(parent);
    back->setPixmap(QPixmap::fromImage(brenvoly::gallery::samplePicture(380, 180)));
    auto* panel = new GlassPanel(new PlainLabel(QStringLiteral("Weichgezeichnet")),
                                 {.blur = true, .innerSpacing = QMargins(16, 16, 16, 16)}, back);
    // No layout manages the label, so this position holds. It centres the panel: (380 - 200) / 2
    // is 90 and (180 - 80) / 2 is 50. Change the picture size, the fixed size and these numbers
    // together.
    panel->setGeometry(90, 50, 200, 80);
    back->setFixedSize(380, 180);
    return back;
}

// One flag decides both the buttons and how the dialog can be left: with two choices it is not
// dismissible, so one of the buttons has to be used, while the version with a single OK button is.
QWidget* dialog(QWidget* window, QRgb accent, const QString& title, const QString& text, bool twoChoices) {
    QList<QWidget*> actions;
    if (twoChoices) {
        actions << GlassDialog::actionButton(QStringLiteral("Abbrechen"), GlassDialog::cancelButtonStyle(), false)
                << GlassDialog::actionButton(QStringLiteral("Löschen"), GlassDialog::destructiveButtonStyle(), true);
    } else {
        actions << GlassDialog::actionButton(QStringLiteral("OK"), ButtonStyle::Text, true);
    }
    // An empty text becomes a null content widget instead of an empty label, which is how the
    // sample with only a title is made.
    auto* d = new GlassDialog(title, text.isEmpty() ? nullptr : GlassDialog::textContent(text), actions, accent);
    auto* overlay = new OverlayDialog(window, d, {.dismissible = !twoChoices});
    overlay->open();
    return overlay;
}

QWidget* deleteDialog(QWidget* window) {
    return dialog(window, colors::orange, QStringLiteral("Chat löschen?"),
                  QStringLiteral("Möchtest du den Chat mit Jürgen Müller-Lüdenscheidt wirklich löschen?\n"
                                 "Die Nachrichten werden unwiderruflich entfernt."),
                  true);
}

QWidget* redDialog(QWidget* window) {
    return dialog(window, colors::red, QStringLiteral("Achtung: Gerät entfernt 🔒"),
                  QStringLiteral("Der Rand bleibt orange, nur der Titel nimmt die Akzentfarbe an."), false);
}

// The empty text leaves the title as the only content, and the entry's window is just 420 wide, so
// the long title has to cope with little room.
QWidget* longTitleDialog(QWidget* window) {
    return dialog(window, colors::cyan,
                  QStringLiteral("Vapor-Nachricht an Maximilian Müller-Lüdenscheidt senden? 💨 Sie verschwindet nach dem Lesen"),
                  QString(), false);
}

// Each destination carries two icons, the second being the filled form. Exactly one is marked
// selected for an index from 0 to 2; any other value marks none.
QList<NavRailDestination> destinations(int selected) {
    const QList<std::tuple<AppIcon, AppIcon, QString>> d = {
        {AppIcon::Chat, AppIcon::ChatFilled, QStringLiteral("Chats")},
        {AppIcon::People, AppIcon::PeopleFilled, QStringLiteral("Kontakte")},
        {AppIcon::Settings, AppIcon::SettingsFilled, QStringLiteral("Einstellungen")},
    };
    QList<NavRailDestination> out;
    for (int i = 0; i < d.size(); ++i) {
        out << NavRailDestination{std::get<0>(d[i]), std::get<1>(d[i]), std::get<2>(d[i]), i == selected, [] {}};
    }
    return out;
}

// Combines a long name with a rail that the table limits to 110. The height is fixed because the
// rail is shown without a window that would set it.
QWidget* navRail(QWidget* parent) {
    auto* rail = new NavRail(destinations(1), QStringLiteral("maximilian.müller-lüdenscheidt"), parent);
    rail->setFixedHeight(420);
    return rail;
}

// The counterpart with a two-letter name, another selected destination and 120 pixels less height,
// to show how the rail's parts share a smaller space.
QWidget* navRailShort(QWidget* parent) {
    auto* rail = new NavRail(destinations(0), QStringLiteral("jo"), parent);
    rail->setFixedHeight(300);
    return rail;
}

// Progress rings in a few sizes and colours, and one on an accent button as a save shows it.
QWidget* progressRings(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setSpacing(16);
    row->addWidget(new ProgressRing(colors::orange, 16, w));
    row->addWidget(new ProgressRing(colors::cyan, 24, w));
    row->addWidget(new ProgressRing(colors::green, 40, w));
    auto* button = new QWidget(w);
    // The stylesheet below selects by this name, so the background and rounded corners apply to
    // this widget alone and are not passed on to the ring inside. Rename both together.
    button->setObjectName(QStringLiteral("ringButton"));
    button->setAttribute(Qt::WA_StyledBackground, true);
    button->setStyleSheet(QStringLiteral("QWidget#ringButton { background: %1; border-radius: 12px; }").arg(cssRgb(colors::orange)));
    button->setFixedSize(124, 44);
    auto* inside = new QHBoxLayout(button);
    // Centre alignment keeps the ring at its own size; without it the layout would offer it the
    // whole area inside the button's margins.
    inside->addWidget(new ProgressRing(colors::black, 16, button), 0, Qt::AlignCenter);
    row->addWidget(button);
    row->addStretch();
    return w;
}

// Factories already have the required signature, so they are listed directly. Dialogs are given a
// full window size, the avatar row and the rails a single number after an empty size, and the rest
// use the defaults.
QList<GalleryEntry> entries() {
    return {
        {QStringLiteral("avatar_tile"), avatars, {}, 640},
        {QStringLiteral("avatar_tile_with_status"), avatarsWithStatus},
        {QStringLiteral("glass_panel"), panels},
        {QStringLiteral("glass_panel_blur"), panelOverPicture},
        {QStringLiteral("glass_dialog_delete"), deleteDialog, QSize(560, 360)},
        {QStringLiteral("glass_dialog_red_accent"), redDialog, QSize(560, 300)},
        {QStringLiteral("glass_dialog_long_title_no_text"), longTitleDialog, QSize(420, 300)},
        {QStringLiteral("nav_rail"), navRail, {}, 110},
        {QStringLiteral("nav_rail_short_name"), navRailShort, {}, 110},
        {QStringLiteral("progress_ring"), progressRings},
    };
}

}  // namespace

BRENVOLY_GALLERY_AREA("common", entries);
