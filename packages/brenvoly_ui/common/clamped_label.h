#pragma once
// A label for a text from outside (a message, a name) that shows it in at most a few lines at
// whatever width it gets: lines wrap at word boundaries, or anywhere in a word longer than a
// line; the last line ends in "…" when the text goes on. Only the text's bounded start is ever
// laid out, so a peer's megabyte costs what a line costs. The text is plain.
#include <QHash>
#include <QLabel>
#include <QString>

namespace brenvoly::ui {

class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    // The text's start this label lays out (at most maxLines * kShownLineMaxUnits units).
    const QString& boundedText() const { return text_; }
    int maxLines() const { return maxLines_; }
    // The lines it shows at its width (laid out when first painted, or now).
    QString shownText() const;

    // The lines of `text` shown at `width` in `font`, at most `maxLines` of them, joined by "\n";
    // the last ends in "…" when the text goes on. Lays out no more than those lines.
    static QString clampedLines(const QString& text, const QFont& font, int width, int maxLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Lays the lines out for the width it has when it is painted: labels scrolled out of sight
    // (a list of a hundred) cost nothing.
    void paintEvent(QPaintEvent* event) override;

private:
    int innerWidth(int width) const;
    // Drops what was measured in another font than the current one.
    void forgetOtherFonts() const;
    // The lines shown at the inner width `width`, laid out once per width and font.
    const QString& linesFor(int width) const;
    // The natural width of the text's first line (of its first kShownLineMaxUnits units at most),
    // measured once per font.
    int firstLineWidth() const;
    int linesAt(int width) const;
    void clamp();

    QString text_;
    int maxLines_;
    // What was laid out, by inner width, in `linesFont_`.
    mutable QHash<int, QString> lines_;
    mutable QFont linesFont_;
    mutable int firstLineWidth_ = -1;
    bool clamped_ = false;  // text() holds the lines for the current width and font
};

}  // namespace brenvoly::ui
