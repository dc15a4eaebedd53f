/*
 * Keeps the application's theme in one shared object and turns the palette constants into what Qt
 * consumes: a QPalette, a base font and a generated style sheet. install() stores the theme and
 * then applies these to the application, while current() hands the stored theme to code that
 * paints itself. Buttons join in through a dynamic property that the sheet's selectors match, so
 * the property name, the style names and the selector text have to agree. Labels are styled
 * outside the sheet: applyTextStyle() sets font and palette on the widget itself. Brightness
 * changes the page and raised-surface colours, whereas the sheet has the same text for both
 * themes.
 */
#include "brenvoly_ui/theme/app_theme.h"

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/plain_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace brenvoly::ui {

namespace {
// The static is built on first use, so current() works before any install and does not depend on
// the order in which globals are initialised. install() assigns into this same object, so a
// reference obtained earlier from current() stays valid and shows the newly installed theme.
AppTheme& installedTheme() {
    static AppTheme theme = AppTheme::darkTheme();
    return theme;
}

// HexRgb drops the alpha byte: 0xFFFF6600 becomes "#ff6600". A translucent colour has to go
// through cssColor() instead.
QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

// The style sheet below spells this name out in its attribute selectors, so a rename here must be
// made there too, or marked buttons fall back to the default look.
const char* styleProperty() { return "brenvolyButtonStyle"; }

// These strings are the values the selectors in styleSheet() compare with. "filled" has no
// selector of its own: such a button matches just the plain QPushButton rules, which are the
// filled look.
QString buttonStyleName(ButtonStyle style) {
    switch (style) {
    case ButtonStyle::Filled: return QStringLiteral("filled");
    case ButtonStyle::Text: return QStringLiteral("text");
    case ButtonStyle::Outlined: return QStringLiteral("outlined");
    case ButtonStyle::Cancel: return QStringLiteral("cancel");
    case ButtonStyle::Destructive: return QStringLiteral("destructive");
    case ButtonStyle::Icon: return QStringLiteral("icon");
    }
    // Reached only by a value outside the enumerators, which then gets the default look.
    return QStringLiteral("filled");
}
}  // namespace

// The alpha byte already in `rgb` is overwritten, not multiplied: an opaque and a half-transparent
// orange give the same result for the same opacity.
QColor withOpacity(QRgb rgb, qreal opacity) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// Alpha is written on the 0 to 255 scale, as Qt style sheets accept it, not as a fraction: opaque
// orange gives "rgba(255, 102, 0, 255)".
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString cssRgb(QRgb rgb) { return cssColor(QColor::fromRgba(rgb)); }

QPainterPath AppShape::controlBorder(const QRectF& rect) { return rounded(rect, controlRadius()); }

QPainterPath AppShape::rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QFont TextStyle::font() const { return AppTheme::baseFont(size, weight); }

AppTheme AppTheme::darkTheme() { return buildTerminalTheme(Brightness::Dark); }
AppTheme AppTheme::lightTheme() { return buildTerminalTheme(Brightness::Light); }
AppTheme AppTheme::buildTerminalTheme(Brightness b) { return AppTheme(b); }

// Returns a reference to the shared object, so a caller that must keep the old values across an
// install has to take a copy.
const AppTheme& AppTheme::current() { return installedTheme(); }

QStringList AppTheme::fontFamilies() {
    // The colour emoji font last: emoji are in neither Noto family, and without it the system's
    // fallback draws them in a monochrome symbol font.
    return {QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")};
}

// Common source of fonts for the application default and, through TextStyle::font(), for styled
// widgets. The size is in pixels, so it does not follow the screen's DPI as a point size would.
QFont AppTheme::baseFont(qreal pixelSize, int weight) {
    QFont font;
    font.setFamilies(fontFamilies());
    font.setStyleHint(QFont::Monospace);
    // QFont rejects pixel sizes of zero or less, so small results are raised to 1: 0.4 rounds to 0
    // and becomes 1, while 13.6 becomes 14.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    // Absolute spacing adds half a pixel after each character whatever the font size, so text
    // widths have to be measured with this font and not with a plain one of the same family.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

QColor AppTheme::pageBackground() const {
    return QColor::fromRgba(brightness_ == Brightness::Dark ? colors::page : colors::surface);
}

QColor AppTheme::raisedSurface() const {
    return QColor::fromRgba(brightness_ == Brightness::Dark ? colors::surface : colors::raisedLight);
}

void AppTheme::install(QApplication& app) {
    // Qt 6.4 has no colour-scheme query; the platform's own palette, as it was before the
    // first install replaced it, tells the appearance.
    static const QPalette system = app.palette();
    // Both conditions must hold, so an unclear palette counts as dark: a white window (255) with
    // black text (0) is light, a window of exactly 128 is not. The saved copy matters on a
    // repeated call: the light theme's own window colour 0xFF1A1A1A has lightness 26 and would
    // read as dark. For the same reason this overload has to run before the one that takes a
    // theme, which replaces the palette without saving it.
    const bool light = system.color(QPalette::Window).lightness() > 128 &&
                       system.color(QPalette::WindowText).lightness() < 128;
    install(app, light ? lightTheme() : darkTheme());
}

void AppTheme::install(QApplication& app, const AppTheme& theme) {
    // Stored before anything is applied, so code that reads current() while the font, palette and
    // sheet changes reach the widgets already sees the new theme.
    installedTheme() = theme;
    installAccessibleFactories();
    installFocusRing();
    QApplication::setFont(baseFont(14));
    QApplication::setPalette(theme.palette());
    // Set last, because a new application style sheet makes Qt polish the existing widgets again,
    // and by then the font and palette they start from are in place.
    app.setStyleSheet(theme.styleSheet());
}

// `button` must not be null here, unlike in hasButtonStyle(). The mark is a dynamic property:
// ButtonStyle::Cancel stores "cancel", which the selector
// QPushButton[brenvolyButtonStyle="cancel"] matches.
void AppTheme::setButtonStyle(QAbstractButton* button, ButtonStyle style) {
    button->setProperty(styleProperty(), buttonStyleName(style));
    // Qt matches property selectors when a widget is polished and does not look again when the
    // property changes. Without this pair, a button restyled after it was shown would keep its
    // former look.
    if (button->style()) {
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    button->update();
}

bool AppTheme::hasButtonStyle(const QAbstractButton* button, ButtonStyle style) {
    // A null button gives false. So does a button that was never marked, even for Filled: its
    // property is an invalid QVariant, which differs from "filled" although the button is drawn
    // filled.
    return button && button->property(styleProperty()) == QVariant(buttonStyleName(style));
}

// Covers widgets and roles that the style sheet has no rule for, and code that reads colours from
// the palette. Window is the one role here that depends on the brightness.
QPalette AppTheme::palette() const {
    QPalette p;
    const QColor orange = QColor::fromRgba(colors::orange);
    const QColor grey = QColor::fromRgba(colors::grey);
    // The three groups are filled separately because the disabled one differs: its window, base
    // and button text turns grey. The other roles get the same colour in every group, so a window
    // that loses activation does not change its look.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, pageBackground());
        p.setColor(group, QPalette::WindowText, disabled ? grey : orange);
        p.setColor(group, QPalette::Base, QColor::fromRgba(colors::deepFill));
        p.setColor(group, QPalette::AlternateBase, QColor::fromRgba(colors::surface));
        p.setColor(group, QPalette::Text, disabled ? grey : orange);
        p.setColor(group, QPalette::PlaceholderText, grey);
        p.setColor(group, QPalette::Button, QColor::fromRgba(colors::surface));
        p.setColor(group, QPalette::ButtonText, disabled ? grey : orange);
        p.setColor(group, QPalette::BrightText, QColor::fromRgba(colors::white));
        // Selected text is black on orange, the same pair that the input rules of the style sheet
        // use for their selection.
        p.setColor(group, QPalette::Highlight, orange);
        p.setColor(group, QPalette::HighlightedText, QColor::fromRgba(colors::black));
        p.setColor(group, QPalette::ToolTipBase, QColor::fromRgba(colors::surface));
        p.setColor(group, QPalette::ToolTipText, orange);
        p.setColor(group, QPalette::Link, orange);
        p.setColor(group, QPalette::LinkVisited, orange);
        p.setColor(group, QPalette::Light, QColor::fromRgba(colors::border));
        p.setColor(group, QPalette::Midlight, QColor::fromRgba(colors::border));
        p.setColor(group, QPalette::Mid, QColor::fromRgba(colors::darkBorder));
        p.setColor(group, QPalette::Dark, QColor::fromRgba(colors::deepFill));
        p.setColor(group, QPalette::Shadow, QColor::fromRgba(colors::black));
    }
    return p;
}

// Builds the sheet block by block from the constants. Chained arg() calls fill the lowest
// placeholder numbers still left, so their order must follow the numbering: in the first block
// arg(deep, orange, border) takes %1 to %3, then arg(r) takes %4. Adding a placeholder in the
// middle means renumbering those after it and moving the arguments to match.
QString AppTheme::styleSheet() const {
    const QString orange = hex(colors::orange);
    const QString grey = hex(colors::grey);
    const QString border = hex(colors::border);
    const QString surface = hex(colors::surface);
    const QString deep = hex(colors::deepFill);
    const QString black = hex(colors::black);
    const QString red = hex(colors::red);
    const QString white = hex(colors::white);
    const int r = qRound(AppShape::surfaceRadius());
    const QMarginsF in = inputPadding();
    const QMarginsF fb = filledButtonPadding();
    // The fills are translucent orange, so one value works on any background. Hover (0.08) is
    // weaker than press (0.16), which also marks selected menu items and focused check boxes.
    const QString disabledFill = cssColor(withOpacity(colors::orange, 0.12));
    const QString disabledText = cssColor(withOpacity(colors::grey, 0.6));
    const QString hoverFill = cssColor(withOpacity(colors::orange, 0.08));
    const QString pressFill = cssColor(withOpacity(colors::orange, 0.16));

    // Order matters in what follows: of two matching rules with equal specificity the later one
    // wins, and an attribute or a state such as :hover counts the same.
    QString css;
    // Inputs: outline 1 px border colour, 2 px orange while focused (padding shrinks by the
    // extra pixel so the text does not move).
    css += QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox {"
               " background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
               " padding: %5px %6px; selection-background-color: %2; selection-color: %7;"
               " lineedit-password-character: 8226; }"
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QComboBox:focus {"
               " border: 2px solid %2; padding: %8px %9px; }"
               // The arrow lies inside the rounded frame; unstyled, the base style would paint its
               // square button over the frame's right edge and corners.
               "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
               " width: 20px; border: none; background: transparent; }"
               "QComboBox::down-arrow { image: url(:/brenvoly_ui/icons/drop_down_accent.svg); width: 20px; height: 20px; }"
               "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled {"
               " border: 1px solid %2; color: %10; }")
               .arg(deep, orange, border)
               .arg(r)
               .arg(in.top())
               .arg(in.left())
               .arg(black)
               .arg(in.top() - 1)
               .arg(in.left() - 1)
               .arg(grey);
    // Buttons: filled is the default; the named styles follow.
    css += QStringLiteral(
               "QPushButton { background: %1; color: %2; font-weight: bold; border: none;"
               " border-radius: %3px; padding: %4px %5px; }"
               "QPushButton:hover { background: %6; }"
               "QPushButton:disabled { background: %7; color: %8; }")
               .arg(orange, black)
               .arg(r)
               .arg(fb.top())
               .arg(fb.left())
               .arg(hex(0xFFFF7A22))
               .arg(disabledFill, disabledText);
    // The cancel colour comes after the shared rule because both selectors weigh the same and the
    // later one must win. The separate focus rules are needed as well: they carry an attribute and
    // a state, so they outweigh the general QPushButton:focus rule further down, which would draw
    // a 2 px black frame. A 1 px border with 7 and 11 px padding takes the same room as no border
    // with 8 and 12.
    css += QStringLiteral(
               "QPushButton[brenvolyButtonStyle=\"text\"], QPushButton[brenvolyButtonStyle=\"cancel\"],"
               " QToolButton[brenvolyButtonStyle=\"text\"] {"
               " background: transparent; color: %1; font-weight: bold; border: none; padding: 8px 12px; }"
               "QPushButton[brenvolyButtonStyle=\"cancel\"] { color: %2; }"
               "QPushButton[brenvolyButtonStyle=\"text\"]:hover, QPushButton[brenvolyButtonStyle=\"cancel\"]:hover {"
               " background: %3; }"
               "QPushButton[brenvolyButtonStyle=\"text\"]:disabled, QPushButton[brenvolyButtonStyle=\"cancel\"]:disabled {"
               " background: transparent; color: %4; }"
               // Focused (keyboard): an orange outline around the same padding, the label in its
               // usual colour (a focused "Abbrechen" must not look disabled).
               "QPushButton[brenvolyButtonStyle=\"text\"]:focus, QPushButton[brenvolyButtonStyle=\"cancel\"]:focus {"
               " background: %3; border: 1px solid %1; padding: 7px 11px; }"
               "QPushButton[brenvolyButtonStyle=\"cancel\"]:focus { color: %2; }")
               .arg(orange, grey, hoverFill, disabledText);
    // Radius, bold text and padding come from the plain QPushButton rule. The 1 px outline adds to
    // that padding, so the focus rule below uses 2 px with one pixel less padding: 1 + 12 and 2 +
    // 11 both make 13.
    css += QStringLiteral(
               "QPushButton[brenvolyButtonStyle=\"outlined\"] { background: transparent; color: %1;"
               " border: 1px solid %1; }"
               "QPushButton[brenvolyButtonStyle=\"outlined\"]:hover { background: %2; }"
               "QPushButton[brenvolyButtonStyle=\"outlined\"]:disabled { color: %3; border-color: %4; }")
               .arg(orange, hoverFill, disabledText, border);
    // Replaces just the colours; the geometry stays that of a filled button. Its focus frame is
    // white like its label, where a filled button's is black.
    css += QStringLiteral(
               "QPushButton[brenvolyButtonStyle=\"destructive\"] { background: %1; color: %2; }"
               "QPushButton[brenvolyButtonStyle=\"destructive\"]:hover { background: %3; }")
               .arg(red, white, hex(0xFFFF3366));
    // QToolButton:pressed stands after :hover because a button under the mouse is usually both,
    // and the later rule decides. The plain QToolButton rule is weaker than the attribute rule for
    // text tool buttons above, so those keep their padding and bold label, but they take the hover
    // fill from here.
    css += QStringLiteral(
               "QToolButton { background: transparent; color: %1; border: none; border-radius: %2px; }"
               "QToolButton:hover { background: %3; }"
               "QToolButton:pressed { background: %4; }"
               // A tool button that opens a menu ("⋮") shows only its own sign, no drop-down arrow.
               "QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }"
               "QToolButton[popupMode=\"2\"] { padding-right: 0px; }"
               "QPushButton[brenvolyButtonStyle=\"icon\"] { background: transparent; border: none; padding: 0; }"
               "QPushButton[brenvolyButtonStyle=\"icon\"]:hover { background: %3; }")
               .arg(orange)
               .arg(qRound(AppShape::controlRadius()))
               .arg(hoverFill, pressFill);
    // Keyboard focus on every control the style sheet draws: a 2 px frame in the colour of the
    // button's text (the padding shrinks by the frame, so nothing moves), an orange frame on
    // outlined, icon and tool buttons, a tinted field behind check boxes and radio buttons.
    css += QStringLiteral(
               "QPushButton:focus { border: 2px solid %1; padding: %2px %3px; }"
               "QPushButton[brenvolyButtonStyle=\"destructive\"]:focus { border: 2px solid %4; }"
               "QPushButton[brenvolyButtonStyle=\"outlined\"]:focus { border: 2px solid %5; padding: %6px %7px; }"
               "QPushButton[brenvolyButtonStyle=\"icon\"]:focus { border: 2px solid %5; padding: 0; }"
               "QToolButton:focus { border: 2px solid %5; }"
               "QCheckBox:focus, QRadioButton:focus { background: %8; border-radius: 6px; }")
               .arg(black)
               .arg(fb.top() - 2)
               .arg(fb.left() - 2)
               .arg(white, orange)
               .arg(fb.top() - 1)
               .arg(fb.left() - 1)
               .arg(pressFill);
    // Check boxes: orange when ticked, 1.5 px border frame otherwise.
    css += QStringLiteral(
               "QCheckBox { color: %1; spacing: 10px; }"
               "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid %2; border-radius: 4px;"
               " background: transparent; }"
               "QCheckBox::indicator:checked { background: %1; border-color: %1;"
               " image: url(:/brenvoly_ui/icons/check_on_accent.svg); }"
               "QCheckBox:disabled { color: %3; }")
               .arg(orange, border, grey);
    // Scroll bars: 8 px, thumb radius 4.
    css += QStringLiteral(
               "QScrollBar:vertical { background: %1; width: 8px; margin: 0; border: none; }"
               "QScrollBar:horizontal { background: %1; height: 8px; margin: 0; border: none; }"
               "QScrollBar::handle { background: %2; border-radius: 4px; min-height: 24px; min-width: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               "QScrollArea { background: transparent; border: none; }")
               .arg(deep, border);
    // Menus share the 12 px corner radius of panels and inputs. Their selected item uses the press
    // tint, so its label can stay orange, unlike selected text in inputs.
    css += QStringLiteral(
               "QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }"
               "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 6px; }"
               "QMenu::item { padding: 8px 16px; border-radius: 6px; }"
               "QMenu::item:selected { background: %5; }"
               "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
               .arg(surface, orange, border)
               .arg(r)
               .arg(pressFill);
    // Bars, lists, tabs, dialogs and progress: the top app bar, list tiles, navigation bar and
    // dialog settings of the theme for the standard widgets that show them.
    css += QStringLiteral(
               "QToolBar, QMenuBar, QStatusBar { background: %1; color: %2; border: none; }"
               "QMenuBar::item:selected { background: %3; }"
               "QListView, QTreeView, QTableView { background: %1; color: %2; border: none;"
               " selection-background-color: %3; selection-color: %2; outline: none; }"
               "QListView::item:hover, QTreeView::item:hover { background: %4; }"
               "QTabBar::tab { background: %1; color: %5; padding: 10px 16px; border: none; font-size: 12px; }"
               "QTabBar::tab:selected { color: %2; background: %3; }"
               "QDialog, QMessageBox { background: %1; color: %2; }"
               "QProgressBar { background: %6; border: 1px solid %7; border-radius: 4px; height: 8px; text-align: center; color: %2; }"
               "QProgressBar::chunk { background: %2; border-radius: 3px; }"
               "QRadioButton { color: %2; spacing: 10px; }"
               "QRadioButton::indicator { width: 16px; height: 16px; border: 2px solid %7; border-radius: 10px; }"
               "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx:0.5, cy:0.5,"
               " radius:0.5, fx:0.5, fy:0.5, stop:0 %2, stop:0.5 %2, stop:0.51 transparent, stop:1 transparent); }")
               .arg(surface, orange, cssColor(withOpacity(colors::orange, 0.2)), hoverFill, grey, deep, border);
    // The gradient in the last block draws the dot of a ticked radio button without an image:
    // orange up to half the radius, transparent from 0.51 on, which leaves a sharp edge.
    return css;
}

// `widget` must not be null. The style is copied into the widget's own font and palette, so a
// TextStyle changed later has no effect until this is called again.
void applyTextStyle(QWidget* widget, const TextStyle& style) {
    // Labels styled here show plain text unless they hold markup of our own.
    if (auto* label = qobject_cast<QLabel*>(widget); label && !holdsOwnMarkup(label)) {
        // QLabel's default format guesses whether a text is markup; with PlainText a string such
        // as "<b>hi</b>" appears with its tags.
        label->setTextFormat(Qt::PlainText);
    }
    widget->setFont(style.font());
    // Starting from the widget's current palette keeps its other roles. setColor() without a group
    // sets all groups, so a disabled label keeps this colour and does not turn grey. Both roles
    // are set because labels draw with WindowText and text fields with Text; the style sheet has
    // no rule for QLabel that would compete.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    p.setColor(QPalette::Text, QColor::fromRgba(style.color));
    widget->setPalette(p);
}

PlainLabel* makeLabel(const QString& text, const TextStyle& style, bool wrap) {
    // Created without a parent, so the caller owns the label until it gives it a parent or puts it
    // into a widget's layout.
    auto* label = new PlainLabel(text);
    applyTextStyle(label, style);
    label->setWordWrap(wrap);
    return label;
}

}  // namespace brenvoly::ui
