// Gallery: the theme's text styles and the standard widgets under the generated style sheet.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <QToolBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/gallery/gallery_registry.h"
#include "brenvoly_ui/common/plain_label.h"

using namespace brenvoly::ui;
using brenvoly::gallery::GalleryEntry;

namespace {

// Stacks one label per text style. The shared sample mixes umlauts, a sharp s and an emoji, so
// each style also shows its accents and its font fallback.
QWidget* textStyles(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    const struct {
        const char* name;
        TextStyle style;
    } styles[] = {
        {"headline large", AppTheme::headlineLarge()}, {"headline medium", AppTheme::headlineMedium()},
        {"headline small", AppTheme::headlineSmall()}, {"body large", AppTheme::bodyLarge()},
        {"body medium", AppTheme::bodyMedium()},       {"body small", AppTheme::bodySmall()},
        {"label large", AppTheme::labelLarge()},       {"label medium", AppTheme::labelMedium()},
        {"label small", AppTheme::labelSmall()},
    };
    for (const auto& s : styles) {
        // The style name is read as Latin-1, so the names in the table must stay ASCII; a UTF-8
        // umlaut there would turn into two wrong characters.
        auto* label = new PlainLabel(QStringLiteral("%1: Grüße aus Köln ÄÖÜß 😀").arg(QLatin1String(s.name)), w);
        applyTextStyle(label, s.style);
        layout->addWidget(label);
    }
    return w;
}

QWidget* buttons(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    const struct {
        const char* text;
        ButtonStyle style;
        bool enabled;
    } rows[] = {
        {"Speichern", ButtonStyle::Filled, true},     {"Deaktiviert", ButtonStyle::Filled, false},
        {"Textknopf", ButtonStyle::Text, true},       {"Umrandet", ButtonStyle::Outlined, true},
        {"Abbrechen", ButtonStyle::Cancel, true},     {"Endgültig löschen", ButtonStyle::Destructive, true},
    };
    for (const auto& r : rows) {
        // These captions hold umlauts as UTF-8 bytes, as in "Endgültig löschen", hence fromUtf8
        // and not a Latin-1 conversion.
        auto* b = new QPushButton(QString::fromUtf8(r.text), w);
        AppTheme::setButtonStyle(b, r.style);
        b->setEnabled(r.enabled);
        layout->addWidget(b);
    }
    auto* icon = new QPushButton(w);
    icon->setIcon(AppIcons::icon(AppIcon::Search, colors::orange));
    icon->setIconSize(QSize(24, 24));
    // A 24 pixel icon in a 44 pixel square leaves 10 pixels on each side.
    icon->setFixedSize(44, 44);
    icon->setToolTip(QStringLiteral("Suchen"));
    // The button has no text, so a screen reader depends on this name.
    icon->setAccessibleName(QStringLiteral("Suchen"));
    AppTheme::setButtonStyle(icon, ButtonStyle::Icon);
    layout->addWidget(icon);
    return w;
}

QWidget* inputs(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    auto* empty = new QLineEdit(w);
    empty->setPlaceholderText(QStringLiteral("Benutzername"));
    empty->setAccessibleName(QStringLiteral("Benutzername eingeben"));
    auto* filled = new QLineEdit(QStringLiteral("Jürgen Müller-Lüdenscheidt"), w);
    filled->setAccessibleName(QStringLiteral("Name"));
    auto* disabled = new QLineEdit(QStringLiteral("gesperrt"), w);
    disabled->setAccessibleName(QStringLiteral("Gesperrtes Feld"));
    disabled->setEnabled(false);
    auto* check = new QCheckBox(QStringLiteral("Ich habe den Code sicher gespeichert"), w);
    check->setChecked(true);
    auto* unchecked = new QCheckBox(QStringLiteral("Nicht angehakt"), w);
    // The casts give the braced list a single element type, without which the loop does not
    // compile. The order here is the order on the page.
    for (QWidget* x : {static_cast<QWidget*>(empty), static_cast<QWidget*>(filled), static_cast<QWidget*>(disabled),
                       static_cast<QWidget*>(check), static_cast<QWidget*>(unchecked)}) {
        layout->addWidget(x);
    }
    // The page is normally not visible yet; Qt remembers the request and gives this field the
    // focus once it is shown, so the focused look appears next to the unfocused fields.
    filled->setFocus();
    return w;
}

QWidget* scrolling(QWidget* parent) {
    // Forty lines in a height of 200 leave 5 pixels per line, less than readable text needs, so
    // the content overflows and the vertical scroll bar appears.
    auto* area = new QScrollArea(parent);
    auto* inner = new PlainLabel(area);
    QStringList lines;
    for (int i = 1; i <= 40; ++i) {
        lines << QStringLiteral("Zeile %1 – Übersicht").arg(i);
    }
    inner->setText(lines.join(QLatin1Char('\n')));
    // The text has to be set before this call: the area is not widget-resizable, so it sizes the
    // label from its size hint here and would not grow it for later text. The area also takes
    // ownership of the label.
    area->setWidget(inner);
    area->setFixedHeight(200);
    return area;
}

QWidget* icons(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QHBoxLayout(w);
    // Walks the enum by number, which relies on values without gaps from 0 up to Shield. An icon
    // placed after Shield is not drawn until this bound is moved.
    for (int i = 0; i <= static_cast<int>(AppIcon::Shield); ++i) {
        auto* l = new PlainLabel(w);
        l->setPixmap(AppIcons::pixmap(static_cast<AppIcon>(i), colors::orange, 22));
        layout->addWidget(l);
    }
    return w;
}

QWidget* standardWidgets(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    auto* bar = new QToolBar(w);
    auto* title = new PlainLabel(QStringLiteral("Einstellungen"), bar);
    applyTextStyle(title, AppTheme::appBarTitle());
    bar->addWidget(title);
    layout->addWidget(bar);
    auto* tabs = new QTabBar(w);
    for (const char* t : {"Medien", "Dateien", "Links"}) {
        tabs->addTab(QString::fromUtf8(t));
    }
    layout->addWidget(tabs);
    auto* list = new QListWidget(w);
    // The ampersand is drawn as it stands in a list item; in a button caption it would mark a
    // shortcut letter.
    for (const char* t : {"Benachrichtigungen", "Datenschutz & Sicherheit", "Über brenvoly"}) {
        list->addItem(QString::fromUtf8(t));
    }
    // Rows count from 0, so this makes the second entry current and shows the highlighted state
    // between two plain rows.
    list->setCurrentRow(1);
    list->setFixedHeight(110);
    list->setAccessibleName(QStringLiteral("Einstellungen"));
    layout->addWidget(list);
    auto* progress = new QProgressBar(w);
    // The bar keeps its default range of 0 to 100, so 64 fills a little under two thirds.
    progress->setValue(64);
    progress->setTextVisible(false);
    layout->addWidget(progress);
    auto* radio = new QRadioButton(QStringLiteral("Immer"), w);
    // Radio buttons with the same parent exclude each other, so "Immer" stays checked and "Nie"
    // shows the unchecked state.
    radio->setChecked(true);
    layout->addWidget(radio);
    layout->addWidget(new QRadioButton(QStringLiteral("Nie"), w));
    return w;
}

// The builders are passed as functions and not called here. Rows that stop after the builder take
// the defaults of GalleryEntry for the rest.
QList<GalleryEntry> entries() {
    return {
        {QStringLiteral("text_styles"), textStyles, {}, 560},
        {QStringLiteral("buttons"), buttons},
        {QStringLiteral("inputs"), inputs},
        {QStringLiteral("scrollbar"), scrolling},
        {QStringLiteral("icons"), icons, {}, 560},
        {QStringLiteral("standard_widgets"), standardWidgets},
    };
}

}  // namespace

BRENVOLY_GALLERY_AREA("theme", entries);
