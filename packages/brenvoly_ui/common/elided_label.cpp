#include "brenvoly_ui/common/elided_label.h"

#include <QEvent>

#include "brenvoly_ui/common/text_elide.h"
#include "shared/util/text_cut.h"

namespace brenvoly::ui {

namespace {
// Only the start of a text from outside is measured: no window shows more of one line.
constexpr qsizetype kMeasuredUnits = 1024;
}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : PlainLabel(parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text::cutTo(text, kMeasuredUnits);
    setAccessibleName(full_);
    elide();
    updateGeometry();
}

int ElidedLabel::lineWidth(const QString& line) const {
    // As QLabel measures a line of plain text.
    return line.isEmpty() ? 0 : fontMetrics().boundingRect(QRect(), 0, line).width();
}

int ElidedLabel::available() const {
    return contentsRect().width() - 2 * margin();
}

void ElidedLabel::elide() {
    const QString shown = elideToWidth(full_, fontMetrics(), std::max(0, available()));
    if (shown != text()) {
        QLabel::setText(shown);
    }
}

QSize ElidedLabel::sizeHint() const {
    // QLabel's own measure of the line it shows, widened to the whole text.
    const QSize shown = PlainLabel::sizeHint();
    return {shown.width() - lineWidth(text()) + lineWidth(full_), shown.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const int extra = whole.width() - lineWidth(full_);
    return {std::min(whole.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) + extra), whole.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    PlainLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    PlainLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        elide();
        updateGeometry();
    }
}

}  // namespace brenvoly::ui
