#include "brenvoly_ui/common/plain_label.h"

#include <QTextDocument>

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

void markOwnMarkup(QLabel* label) {
    label->setProperty(kOwnMarkup, true);
    label->setTextFormat(Qt::RichText);
}

bool holdsOwnMarkup(const QLabel* label) {
    return label->property(kOwnMarkup).toBool();
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // "<qt>" makes the tool tip rich text on purpose; inside it every character is literal.
    return QStringLiteral("<qt>") + Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) + QStringLiteral("</qt>");
}

}  // namespace brenvoly::ui
