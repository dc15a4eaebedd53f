/*
 * Forwards clicks on a wrapping label to the button beside it and hands that button the label's
 * text as its accessible name.
 */
#include "brenvoly_ui/common/tick_text.h"

#include <QMouseEvent>

#include "brenvoly_ui/common/accessible_roles.h"

namespace brenvoly::ui {

TickText::TickText(const QString& text, QAbstractButton* box, QWidget* parent) : PlainLabel(text, parent), box_(box) {
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setBuddy(box);
    box->setAccessibleName(text);
    setAccessibleName(QString());
    markDecorative(this);
}

void TickText::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TickText::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The guarded pointer turns null when the box is destroyed, and a release outside the label
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && box_ &&
        box_->isEnabled()) {
        box_->setFocus(Qt::MouseFocusReason);
        box_->toggle();
    }
}

}  // namespace brenvoly::ui
