#pragma once
// A label for outside text that runs over several lines (a support message, a subject): it wraps
// at blanks, and inside a word only where the word alone is wider than the line (a link, a run of
// markup), so no part of the text is lost at the label's edge. QLabel wraps at blanks only and
// lets such a word run out of its box. Plain text; the height follows the width.
#include <QFont>
#include <QHash>
#include <QSize>

#include "brenvoly_ui/common/plain_label.h"

class QTextLayout;

namespace brenvoly::ui {

class WrappingLabel : public PlainLabel {
public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The height the text takes when laid out in lines of `width` pixels, and the width of its
    // widest line there (no line is wider than `width` unless one character is).
    QSize textSizeAt(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text laid out in lines of `width`, placed one under the other from y = 0.
    void layOut(QTextLayout& layout, int width) const;
    QSize extra() const;

    // Sizes measured for the text and font they were measured with, by width: layouts ask for
    // the same widths again and again.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable QHash<int, QSize> measured_;
};

}  // namespace brenvoly::ui
