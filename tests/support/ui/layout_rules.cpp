/*
 * Measures real widgets in two ways: labels and scroll bars are judged by their geometry and font
 * metrics, buttons by the pixels they paint. The emoji check builds on the painted text box, which
 * it compares with the wanted size and the tile's middle. An empty answer from the label or scroll
 * bar check means that nothing was found.
 */
#include "support/ui/layout_rules.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QScrollBar>

#include "brenvoly_ui/common/wrapping_label.h"

namespace brenvoly::testing {

// A hidden or empty label counts as uncut, so the label must be on screen before an empty answer
// says anything about its text.
QString labelTextCut(const QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || !label->isVisible()) return {};
    const int m = label->margin();
    const QRect inside = label->contentsRect().adjusted(m, m, -m, -m);
    QSize needed;
    if (const auto* wrapping = dynamic_cast<const ui::WrappingLabel*>(label)) {
        needed = wrapping->textSizeAt(inside.width());
    } else {
        // As QLabel lays out plain text: at blanks when it wraps, else one line per line break.
        needed = label->fontMetrics().boundingRect(inside, label->wordWrap() ? Qt::TextWordWrap : 0, text).size();
    }
    QStringList cuts;
    // Width can be short even when the label wraps: a single word wider than the label has no
    // blank to break at.
    if (needed.width() > inside.width()) {
        cuts << QStringLiteral("needs %1 px of width, has %2").arg(needed.width()).arg(inside.width());
    }
    if (needed.height() > inside.height()) {
        cuts << QStringLiteral("needs %1 px of height, has %2").arg(needed.height()).arg(inside.height());
    }
    return cuts.isEmpty() ? QString() : QStringLiteral("\"%1\": %2").arg(text.left(60), cuts.join(QStringLiteral(", ")));
}

QRect paintedTextBox(QAbstractButton* button) {
    const QString text = button->text();
    const QImage with = button->grab().toImage();
    // The text is taken away only for the second picture and then put back, so what differs
    // between the two was painted for the text.
    button->setText(QString());
    const QImage without = button->grab().toImage();
    button->setText(text);
    QRect box;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y) {
        for (int x = 0; x < std::min(with.width(), without.width()); ++x) {
            // Uniting with a null rectangle gives the other one, so the first differing pixel
            // starts the box and later ones grow it.
            if (with.pixel(x, y) != without.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    // The grab is in device pixels.
    const qreal ratio = with.devicePixelRatio();
    // At a ratio of 2, a box at 20,10 of 60x64 device pixels becomes one at 10,5 of 30x32.
    return ratio == 1 ? box : QRect((box.topLeft() / ratio), (box.size() / ratio));
}

QList<QScrollBar*> sidewaysScrollBars(QWidget* root) {
    QList<QScrollBar*> shown;
    for (QScrollBar* bar : root->findChildren<QScrollBar*>()) {
        // A bar with an empty range has nothing to scroll, even when its policy keeps it visible.
        if (bar->orientation() == Qt::Horizontal && bar->isVisible() && bar->maximum() > bar->minimum()) shown << bar;
    }
    return shown;
}

bool hasColourEmojiFont() {
    return QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"));
}

::testing::AssertionResult emojiCentredInTile(QAbstractButton* tile, int emojiSize, double narrowest) {
    const QRect box = paintedTextBox(tile);
    const QString where = QStringLiteral("\"%1\" drawn at %2,%3 %4x%5 in a tile of %6x%7")
                              .arg(tile->text())
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height())
                              .arg(tile->width())
                              .arg(tile->height());
    // For size 32 and narrowest 0.5 the longer side needs 24 px and the shorter 16. A tile that
    // paints no text has a 0x0 box and fails here, before its centre is looked at.
    if (std::max(box.width(), box.height()) < emojiSize * 3 / 4 ||
        std::min(box.width(), box.height()) < static_cast<int>(emojiSize * narrowest)) {
        return ::testing::AssertionFailure() << where.toStdString() << ": smaller than its size " << emojiSize;
    }
    const QPoint middle(tile->width() / 2, tile->height() / 2);
    if (std::abs(box.center().x() - middle.x()) > 3 || std::abs(box.center().y() - middle.y()) > 3) {
        return ::testing::AssertionFailure() << where.toStdString() << ": off the middle";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace brenvoly::testing
