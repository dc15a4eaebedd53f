/*
 * Fixes labels to plain text before they get any text, and marks the exceptions, labels with
 * markup of our own, through a dynamic property on the label itself.
 */
#include "brenvoly_ui/common/plain_label.h"

#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

namespace {
const char* const kOwnMarkup = "brenvolyOwnMarkup";
}  // namespace

PlainLabel::PlainLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    setTextFormat(Qt::PlainText);
}

PlainLabel::PlainLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void PlainLabel::setText(const QString& text) {
    QLabel::setText(boundedText(text, kShownTextMaxUnits));
}

void markOwnMarkup(QLabel* label) {
    label->setProperty(kOwnMarkup, true);
    label->setTextFormat(Qt::RichText);
}

bool holdsOwnMarkup(const QLabel* label) {
    // A label that was never marked gives an invalid QVariant, which toBool() turns into false.
    return label->property(kOwnMarkup).toBool();
}

}  // namespace brenvoly::ui
