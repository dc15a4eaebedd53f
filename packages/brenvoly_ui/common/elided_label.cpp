#include "brenvoly_ui/common/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

#include "brenvoly_ui/common/text_elide.h"
#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

namespace {
const QString kEllipsis(QChar(0x2026));
// The widest a label asks to be, wider than any window.
constexpr int kWidestHint = 4096;
}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : PlainLabel(parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent) {
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) {
        return;
    }
    full_ = text;
    // A text of a megabyte is neither measured nor read out whole: one line shows no more than
    // its bounded start, and a screen reader gets that start too.
    line_ = boundedText(full_, kShownLineMaxUnits);
    hintWidth_ = -1;
    setAccessibleName(line_);
    updateShown();
    updateGeometry();
}

int ElidedLabel::horizontalExtra() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * frameWidth() + 2 * margin() + std::max(0, indent());
}

int ElidedLabel::availableWidth() const {
    return width() - horizontalExtra();
}

QSize ElidedLabel::sizeHint() const {
    // The whole text's width; the height is that of one line as the label shows it.
    if (hintWidth_ < 0) {
        const QFontMetrics fm(font());
        hintWidth_ = std::min(fm.horizontalAdvance(line_), kWidestHint);
    }
    return {hintWidth_ + horizontalExtra(), PlainLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const int ellipsis = full_.isEmpty() ? 0 : fm.horizontalAdvance(kEllipsis);
    return {ellipsis + horizontalExtra(), PlainLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    PlainLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent* event) {
    PlainLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange) {
        hintWidth_ = -1;
        updateShown();
        updateGeometry();
    }
}

void ElidedLabel::updateShown() {
    const QString shown = elideToWidth(line_, QFontMetrics(font()), availableWidth());
    if (shown != text()) {
        setText(shown);
    }
}

}  // namespace brenvoly::ui
