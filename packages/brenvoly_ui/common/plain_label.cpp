#include "brenvoly_ui/common/plain_label.h"

#include <QTextDocument>
#include <QToolTip>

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
    return label->property(kOwnMarkup).toBool();
}

QString plainToolTip(const QString& text) {
    const QString shown = boundedText(text, kToolTipMaxUnits);
    if (!Qt::mightBeRichText(shown)) return shown;
    // "<qt>" makes the tool tip rich text on purpose; inside it every character is literal.
    return QStringLiteral("<qt>") + Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal) + QStringLiteral("</qt>");
}

void showPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect) {
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(globalPos, plainToolTip(text), widget, rect);
}

}  // namespace brenvoly::ui
