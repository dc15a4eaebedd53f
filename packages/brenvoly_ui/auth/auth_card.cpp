/*
 * Builds the card's column inside the panel's inner widget: a wrapping heading, a gap, then the
 * given widgets. The layout's own margins and spacing are zero, so the gaps come from explicit
 * spacing items.
 */
#include "brenvoly_ui/auth/auth_card.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include <QLabel>
#include <QVBoxLayout>

#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

AuthCard::AuthCard(const QString& title, const QList<QWidget*>& children, QWidget* parent)
    : GlassPanel(new QWidget,
                 {.blur = true, .glowColor = QColor::fromRgba(colors::orange), .innerSpacing = QMargins(24, 24, 24, 24)},
                 parent) {
    column_ = new QVBoxLayout(child());
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    title_ = new ui::PlainLabel(title, child());
    applyTextStyle(title_, TextStyle{colors::orange, 18, QFont::Bold});
    title_->setWordWrap(true);
    title_->setAccessibleName(title);
    title_->setAccessibleDescription(QStringLiteral("Überschrift"));
    markHeading(title_);
    column_->addWidget(title_);
    column_->addSpacing(24);
    // Adding a widget to the layout also reparents it to the inner widget. An empty list leaves
    // just the title and its gap, for a subclass that fills column() itself.
    for (QWidget* c : children) {
        column_->addWidget(c);
    }
    setAccessibleName(title);
}

}  // namespace brenvoly::ui
