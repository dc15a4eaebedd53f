#include "brenvoly_ui/common/clamped_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

#include "brenvoly_ui/common/text_elide.h"

namespace brenvoly::ui {

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines)) {
    text_ = brenvoly::boundedText(text, maxLines_ * kShownLineMaxUnits);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);  // the lines are ours
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text_);
}

QString ClampedLabel::clampedLines(const QString& text, const QFont& font, int width, int maxLines) {
    return wrapIntoLines(text, font, width, maxLines).lines.join(QLatin1Char('\n'));
}

int ClampedLabel::innerWidth(int width) const {
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

void ClampedLabel::forgetOtherFonts() const {
    if (font() != linesFont_) {
        lines_.clear();
        firstLineWidth_ = -1;
        linesFont_ = font();
    }
}

const QString& ClampedLabel::linesFor(int width) const {
    forgetOtherFonts();
    auto it = lines_.constFind(width);
    if (it == lines_.constEnd()) {
        // Layouts ask for a few widths in turn; the cache never grows past a handful.
        if (lines_.size() >= 8) {
            lines_.clear();
        }
        it = lines_.insert(width, clampedLines(text_, font(), width, maxLines_));
    }
    return it.value();
}

int ClampedLabel::firstLineWidth() const {
    forgetOtherFonts();
    if (firstLineWidth_ < 0) {
        // At most a line's worth: wider than any line it gets either way.
        firstLineWidth_ = fontMetrics().horizontalAdvance(text_.section(QLatin1Char('\n'), 0, 0).left(kShownLineMaxUnits));
    }
    return firstLineWidth_;
}

int ClampedLabel::linesAt(int width) const {
    if (text_.isEmpty()) {
        return 0;
    }
    // A first line longer than all the lines together fills them whatever its breaks (wrapping
    // only ever adds lines): no need to lay it out for every width a layout asks about.
    const int inner = innerWidth(width);
    if (inner > 0 && firstLineWidth() > static_cast<qint64>(maxLines_) * inner) {
        return maxLines_;
    }
    return static_cast<int>(linesFor(inner).count(QLatin1Char('\n'))) + 1;
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return std::max(1, linesAt(width)) * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QSize ClampedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // As wide as the text's first line would like (it is bounded, so measuring it is cheap).
    const int width = firstLineWidth() + m.left() + m.right() + 2 * margin() + 1;
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
    // Any width: the text is cut to it.
    const QMargins m = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right() + 2 * margin();
    return {width, fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin()};
}

QString ClampedLabel::shownText() const {
    return linesFor(innerWidth(width()));
}

void ClampedLabel::clamp() {
    const QString& shown = linesFor(innerWidth(width()));
    clamped_ = true;
    if (shown != text()) {
        setText(shown);
    }
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    clamped_ = false;
    QLabel::resizeEvent(event);
}

void ClampedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        clamped_ = false;
        updateGeometry();
        update();
    }
}

void ClampedLabel::paintEvent(QPaintEvent* event) {
    if (!clamped_) {
        clamp();
    }
    QLabel::paintEvent(event);
}

}  // namespace brenvoly::ui
