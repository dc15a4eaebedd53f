// Gallery: the overlay primitives over a stand-in window.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "brenvoly_ui/common/flow_layout.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/gallery/gallery_registry.h"
#include "brenvoly_ui/common/plain_label.h"

using namespace brenvoly::ui;
using brenvoly::gallery::GalleryEntry;

namespace {

// Something behind the overlay, so the dimming shows.
void fillBackground(QWidget* window) {
    auto* label = new PlainLabel(QStringLiteral("Hintergrund: Unterhaltungen, Nachrichten …"), window);
    // No layout manages this label, so it needs its size and position set by hand; without
    // adjustSize() the text could be cut off at the default size of a child widget.
    label->adjustSize();
    label->move(24, 24);
    label->show();
}

// Built without a parent, since the caller passes it to the overlay as its content. The colour is
// read here, so the panel shows the theme installed when it is built.
QWidget* panel(const QString& text) {
    auto* w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    // fromRgba() keeps the alpha part, which QColor's constructor from a QRgb ignores. The Window
    // colour is painted only because autoFillBackground is on.
    p.setColor(QPalette::Window, QColor::fromRgba(colors::surface));
    w->setPalette(p);
    auto* layout = new QVBoxLayout(w);
    auto* label = new PlainLabel(text, w);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* button = new QPushButton(QStringLiteral("Schließen"), w);
    layout->addWidget(button);
    return w;
}

// The background comes first: among siblings the later child lies on top, so the label ends up
// beneath the overlay.
QWidget* dialog(QWidget* window) {
    fillBackground(window);
    auto* d = new OverlayDialog(window, panel(QStringLiteral("Ein schlichter Dialograhmen über dem Fenster.")));
    d->open();
    return d;
}

QWidget* sheet(QWidget* window) {
    fillBackground(window);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (const char* t : {"Anheften", "Stumm: 8 Stunden", "Archivieren"}) {
        // The texts are UTF-8 bytes in plain char literals, so they are decoded explicitly; this
        // keeps umlauts intact if one is added.
        auto* b = new QPushButton(QString::fromUtf8(t), content);
        AppTheme::setButtonStyle(b, ButtonStyle::Text);
        layout->addWidget(b);
    }
    auto* s = new BottomSheet(window, content);
    s->open();
    return s;
}

// show() both creates and displays the snackbar, so no open() follows as with the other overlays.
QWidget* snackbar(QWidget* window) {
    fillBackground(window);
    return Snackbar::show(window, QStringLiteral("Wiederherstellungs-Code kopiert"));
}

// The text is too long for one line in a frame 480 wide, and its emoji takes two UTF-16 units, so
// wrapping and font fallback both show.
QWidget* snackbarLong(QWidget* window) {
    fillBackground(window);
    return Snackbar::show(window,
                          QStringLiteral("Eine sehr lange Meldung, die über mehrere Zeilen umbricht, weil sie so "
                                         "viel zu sagen hat: Übertragung fehlgeschlagen 😞"),
                          Snackbar::kShort, colors::red);
}

// The only entry here that is no overlay. It must be a direct child of `parent`, because
// GalleryFrame adds a component to its layout only then.
QWidget* chips(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* flow = new FlowLayout(w);
    for (const char* t : {"Musik 🎵", "Wandern", "Kochen", "Fußball", "Brettspiele", "Äpfel pflücken", "Lesen 📚",
                          "Schach", "Öl-Malerei"}) {
        auto* b = new QPushButton(QString::fromUtf8(t), w);
        AppTheme::setButtonStyle(b, ButtonStyle::Outlined);
        flow->addWidget(b);
    }
    return w;
}

// The overlays need a fixed size, as they stay out of the frame's layout and its hint would cover
// the margins alone. The chips pass an invalid size and a width of 360, which leaves 360 - 2 * 16
// = 328 for the rows of buttons; the height follows from the layout.
QList<GalleryEntry> entries() {
    return {
        {QStringLiteral("dialog"), dialog, QSize(480, 320)},
        {QStringLiteral("bottom_sheet"), sheet, QSize(480, 360)},
        {QStringLiteral("snackbar"), snackbar, QSize(480, 200)},
        {QStringLiteral("snackbar_long"), snackbarLong, QSize(480, 200)},
        {QStringLiteral("flow_chips"), chips, {}, 360},
    };
}

}  // namespace

BRENVOLY_GALLERY_AREA("overlays", entries);
