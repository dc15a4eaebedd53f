/*
 * Builds one line of rich text whose colours and heart font come from the theme, with an
 * accessible name that speaks the heart as a word.
 */
#include "brenvoly_ui/auth/quenz_signature.h"

#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

QuenzSignature::QuenzSignature(QWidget* parent) : QLabel(parent) {
    QFont font = AppTheme::baseFont(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    setFont(font);
    markOwnMarkup(this);
    setAlignment(Qt::AlignCenter);
    // name() gives the "#rrggbb" form that the style attributes take; %1 colours both outer spans.
    const QString grey = QColor::fromRgba(colors::grey).name();
    const QString orange = QColor::fromRgba(colors::orange).name();
    setText(QStringLiteral("<span style=\"color:%1\">made mit </span>"
                           "<span style=\"color:%2; font-family:'%3'\">♥</span>"
                           "<span style=\"color:%1\"> aus der Quenz</span>")
                .arg(grey, orange, AppTheme::symbolFontFamily()));
    setAccessibleName(QStringLiteral("made mit Liebe aus der Quenz"));
}

}  // namespace brenvoly::ui
