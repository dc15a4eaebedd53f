/*
 * Measures and paints a label's text with QTextLayout instead of QLabel's own layout. Measuring
 * and painting both go through layOut, so the height reserved for a width matches the lines drawn
 * at it. textSizeAt works on the bare text width; the size functions take extra(), the margins and
 * frame, off before asking and add it back afterwards.
 */
#include "brenvoly_ui/common/wrapping_label.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "brenvoly_ui/common/text_elide.h"

namespace brenvoly::ui {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : PlainLabel(text, parent) {
    // Marked as wrapping for code that asks (layouts, tests); the painting is this class's own.
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingLabel::layOut(QTextLayout& layout, int width) const {
    layout.setText(lineBreakingText(text()));
    layout.setFont(font());
    layout.setCacheEnabled(true);
    layOutLines(layout, width, alignment());
}

QSize WrappingLabel::extra() const {
    const QMargins m = contentsMargins();
    const int frame = 2 * frameWidth() + 2 * margin();
    return {m.left() + m.right() + frame, m.top() + m.bottom() + frame};
}

QSize WrappingLabel::textSizeAt(int width) const {
    if (text().isEmpty()) {
        // An empty text still takes one line of height, so the label does not collapse.
        return {0, fontMetrics().height()};
    }
    // The cache is keyed by width alone, so a new text or font must empty it before the lookup.
    if (measuredText_ != text() || measuredFont_ != font()) {
        measured_.clear();
        measuredText_ = text();
        measuredFont_ = font();
    }
    if (const auto it = measured_.constFind(width); it != measured_.cend()) {
        return *it;
    }
    QTextLayout layout;
    layOut(layout, width);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    }
    const QSize size(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(layout.boundingRect().height())));
    // Starts afresh once 65 widths are held, so a long resize cannot grow the cache without limit.
    if (measured_.size() > 64) {
        measured_.clear();
    }
    measured_.insert(width, size);
    return size;
}

bool WrappingLabel::hasHeightForWidth() const {
    return true;
}

int WrappingLabel::heightForWidth(int width) const {
    const QSize e = extra();
    return textSizeAt(width - e.width()).height() + e.height();
}

QSize WrappingLabel::sizeHint() const {
    // As wide as the longest line unbroken; the layout narrows it, and the height follows.
    const QSize e = extra();
    const int natural = textSizeAt(QWIDGETSIZE_MAX / 2).width() + e.width();
    // With a natural width of 500 and a maximum of 200 the hint is 200 wide, and the height is
    // that of the text wrapped into 200.
    const int width = std::min(natural, std::max(minimumWidth(), maximumWidth()));
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
    // Any width down to one character: the text wraps into it.
    const QSize e = extra();
    return {fontMetrics().horizontalAdvance(QLatin1Char('W')) + e.width(), fontMetrics().height() + e.height()};
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    layOut(layout, inside.width());
    const qreal h = layout.boundingRect().height();
    qreal top = inside.top();
    // Only the vertical part is handled here, as layOut has already aligned the lines
    // horizontally. Text 40 high in a box of 100 starts 30 down when centred and 60 down at the
    // bottom.
    if (alignment() & Qt::AlignVCenter) {
        top += (inside.height() - h) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += inside.height() - h;
    }
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&p, QPointF(inside.left(), top));
}

}  // namespace brenvoly::ui
