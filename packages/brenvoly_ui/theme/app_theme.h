#pragma once
// The terminal look of the App: one palette, one monospace font, the text styles, the corner
// radii and the styles of the standard widgets. Every colour, font, size and radius of the UI
// comes from here; widgets read these values and never write a literal of their own.
//
// Installation: the root calls AppTheme::install() once. It sets the application palette, the
// base font and one style sheet generated from the theme (standard widgets: inputs, buttons,
// check boxes, scroll bars, tool tips, menus). Components that draw more than a standard widget
// can (chips, avatars, panels, rows) paint themselves with the same values.
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QString>

#include "brenvoly_ui/common/plain_label.h"

class QAbstractButton;
class QApplication;
class QLabel;
class QWidget;

namespace brenvoly::ui {

// The palette (ARGB). Names describe the role in the look, not a widget.
namespace colors {
inline constexpr QRgb orange = 0xFFFF6600;      // accent: text, icons, focus and dialog borders
inline constexpr QRgb green = 0xFF00FF41;       // online marks, success, input prefixes
inline constexpr QRgb red = 0xFFFF0040;         // errors, destructive actions
inline constexpr QRgb cyan = 0xFF00D4FF;        // everything about vapor messages
inline constexpr QRgb yellow = 0xFFFFFF00;      // warning dialogs
inline constexpr QRgb grey = 0xFF888888;        // secondary text, unselected items
inline constexpr QRgb border = 0xFF3A3A3A;      // dividers, input and card borders
inline constexpr QRgb darkBorder = 0xFF2A2A2A;  // composer frame, scroll-to-bottom frame
inline constexpr QRgb surface = 0xFF1A1A1A;     // bars, cards, dialogs, snack bars
inline constexpr QRgb deepFill = 0xFF0A0A0A;    // input fill, scroll bar track, nav rail
inline constexpr QRgb page = 0xFF0D0D0D;        // page background of the dark theme
inline constexpr QRgb raisedLight = 0xFF282828; // bubbles and chips on the light theme's page
inline constexpr QRgb black = 0xFF000000;       // on orange, green, red and cyan fills
inline constexpr QRgb white = 0xFFFFFFFF;       // on red fills
inline constexpr QRgb scrim = 0xFF000000;       // dims the window behind modal overlays
inline constexpr QRgb callRed = 0xFFFF3B30;        // hang-up and decline tiles of the call screen
inline constexpr QRgb callRedPressed = 0xFFB0231B; // the hang-up tile while pressed
}  // namespace colors

// `rgb` with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QRgb rgb, qreal opacity);
// CSS form "rgba(r, g, b, a)" for style sheets.
QString cssColor(const QColor& color);
// The same for a palette value (alpha in the top byte).
QString cssRgb(QRgb rgb);

// Corner radii and the control shape.
class AppShape {
public:
    static qreal chipRadius() { return 6; }      // chips and badges
    static qreal controlRadius() { return 10; }  // small controls
    static qreal surfaceRadius() { return 12; }  // panels, dialogs, cards, inputs, buttons
    static qreal tileRadius() { return 16; }     // large tiles
    static qreal brandRadius() { return 32; }    // the logo tile of the sign-in screens
    static qreal sheetRadius() { return 20; }    // the top corners of bottom sheets
    // The control surface: `rect` with circular corners of radius 10 and no visible side.
    static QPainterPath controlBorder(const QRectF& rect);
    // Any rounded rectangle with the same radius at every corner.
    static QPainterPath rounded(const QRectF& rect, qreal radius);
};

// Colour, size (pixels) and weight of one text; everything else is the base text style.
struct TextStyle {
    QRgb color = colors::orange;
    qreal size = 14;
    int weight = QFont::Normal;

    QFont font() const;
    TextStyle withColor(QRgb c) const { return {c, size, weight}; }
    TextStyle withSize(qreal s) const { return {color, s, weight}; }
    TextStyle withWeight(int w) const { return {color, size, w}; }
};

enum class Brightness { Dark, Light };

// Named styles of QPushButton/QToolButton, chosen with AppTheme::setButtonStyle.
enum class ButtonStyle {
    Filled,       // orange fill, black bold text (the default for QPushButton)
    Text,         // no fill, orange bold text
    Outlined,     // 1 px orange outline, orange bold text
    Cancel,       // text button with grey text
    Destructive,  // red fill, white text
    Icon,         // a bare icon button (no fill, no border)
};

class AppTheme {
public:
    static AppTheme darkTheme();
    static AppTheme lightTheme();
    static AppTheme forBrightness(Brightness b) { return b == Brightness::Dark ? darkTheme() : lightTheme(); }

    // The theme installed last (the dark theme before any install).
    static const AppTheme& current();

    // Installs the theme chosen by the system appearance (dark unless the platform's palette is
    // light) on `app`: palette, base font and the generated style sheet. The appearance is read
    // once, at the first install.
    static void install(QApplication& app);
    // Installs this very theme.
    static void install(QApplication& app, const AppTheme& theme);

    // Marks `button` with a named style of the generated style sheet.
    static void setButtonStyle(QAbstractButton* button, ButtonStyle style);
    // Whether `button` was marked with `style`.
    static bool hasButtonStyle(const QAbstractButton* button, ButtonStyle style);

    // Base text style: "Noto Sans Mono", falling back to "Noto Sans" (and to "Noto Color Emoji"
    // for emoji), letter spacing 0.5.
    static QStringList fontFamilies();
    static QFont baseFont(qreal pixelSize = 14, int weight = QFont::Normal);
    // A family for symbols that must take the text colour (♥), which the colour emoji font of
    // the fallback list would draw in its own colours.
    static QString symbolFontFamily() { return QStringLiteral("Noto Sans Symbols2"); }

    Brightness brightness() const { return brightness_; }

    // Colour scheme.
    QColor primary() const { return QColor::fromRgba(colors::orange); }
    QColor onPrimary() const { return QColor::fromRgba(colors::black); }
    QColor secondary() const { return QColor::fromRgba(colors::green); }
    QColor onSecondary() const { return QColor::fromRgba(colors::black); }
    QColor error() const { return QColor::fromRgba(colors::red); }
    QColor onError() const { return QColor::fromRgba(colors::black); }
    QColor surface() const { return QColor::fromRgba(colors::surface); }
    QColor onSurface() const { return QColor::fromRgba(colors::orange); }
    QColor divider() const { return QColor::fromRgba(colors::border); }
    QColor icon() const { return QColor::fromRgba(colors::orange); }
    // The page: 0xFF0D0D0D dark, 0xFF1A1A1A light.
    QColor pageBackground() const;
    // The fill of what lies directly on the page with the surface colour (the peer's bubbles,
    // the timeline's chips, the scroll-to-bottom button): the surface colour in the dark theme,
    // and a step lighter (0xFF282828) in the light one, whose page is the surface colour itself
    // and would swallow them.
    QColor raisedSurface() const;

    // Text styles.
    static TextStyle headlineLarge() { return {colors::orange, 28, QFont::Bold}; }
    static TextStyle headlineMedium() { return {colors::orange, 24, QFont::DemiBold}; }
    static TextStyle headlineSmall() { return {colors::orange, 20, QFont::DemiBold}; }
    static TextStyle bodyLarge() { return {colors::orange, 16, QFont::Normal}; }
    static TextStyle bodyMedium() { return {colors::orange, 14, QFont::Normal}; }
    static TextStyle bodySmall() { return {colors::grey, 12, QFont::Normal}; }
    static TextStyle labelLarge() { return {colors::orange, 14, QFont::Bold}; }
    static TextStyle labelMedium() { return {colors::grey, 12, QFont::Normal}; }
    static TextStyle labelSmall() { return {colors::grey, 10, QFont::Normal}; }
    // Component titles.
    static TextStyle appBarTitle() { return {colors::orange, 18, QFont::Bold}; }
    static TextStyle dialogTitle() { return {colors::orange, 18, QFont::Bold}; }
    static TextStyle dialogContent() { return {colors::orange, 14, QFont::Normal}; }

    // Component metrics.
    static QMarginsF inputPadding() { return {16, 12, 16, 12}; }
    static QMarginsF filledButtonPadding() { return {24, 12, 24, 12}; }
    static int minTouchTarget() { return 44; }
    static int scrollBarThickness() { return 8; }
    static int navRailIconSize() { return 24; }
    static int hoverAnimationMs() { return 200; }
    static qreal scrimOpacity() { return 0.6; }  // the dimming behind modal overlays
    static int dialogMaxWidth() { return 560; }
    static int sheetMaxWidth() { return 640; }
    static int overlayMargin() { return 16; }

    // The application palette and style sheet of this theme.
    QPalette palette() const;
    QString styleSheet() const;

private:
    explicit AppTheme(Brightness b) : brightness_(b) {}
    static AppTheme buildTerminalTheme(Brightness b);

    Brightness brightness_;
};

// Gives `widget` (a label, usually) the font and text colour of `style`; a label shows plain
// text from then on (unless marked with markOwnMarkup).
void applyTextStyle(QWidget* widget, const TextStyle& style);

// A label of `text` in `style`, wrapped at word boundaries when `wrap` is set. Its text is plain:
// whatever it holds is shown literally, never read as markup; only its bounded start (at most
// kShownTextMaxUnits units) is shown, of this text and of every one given later through the
// PlainLabel it is.
PlainLabel* makeLabel(const QString& text, const TextStyle& style, bool wrap = false);

}  // namespace brenvoly::ui
