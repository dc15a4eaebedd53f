#include "brenvoly_ui/auth/auth_error_text.h"

#include <QAccessible>

#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

AuthErrorText::AuthErrorText(const QString& message, QWidget* parent) : QLabel(parent) {
    applyTextStyle(this, TextStyle{colors::red, 14, QFont::Normal});
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setMessage(message);
}

void AuthErrorText::setMessage(const QString& message) {
    const bool changed = message != message_ || text().isEmpty();
    message_ = message;
    // The server's text, as far as a label shows it.
    const QString shown = boundedText(message, kShownTextMaxUnits);
    setText(QStringLiteral("! ") + shown);
    setAccessibleName(QStringLiteral("Fehler: ") + shown);
    if (changed && isVisible()) {
        announce();
    }
}

void AuthErrorText::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    announce();
}

void AuthErrorText::announce() {
    // A live region: screen readers speak an alert's name without the focus moving there.
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(accessibleName());
}

}  // namespace brenvoly::ui
