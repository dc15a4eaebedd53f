#pragma once
// Layout rules that widget tests check on real widgets, as a person would see them: a text
// shows whole or cut with "…", a button's sign is drawn at its size and in its middle, nothing
// scrolls sideways, parts of a row do not lie over each other.
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <gtest/gtest.h>

class QAbstractButton;
class QScrollBar;

namespace brenvoly::testing {

// What `label` fails to show of its text, described; empty when the text shows whole within the
// label's contents (wrapped where the label wraps) or is cut with "…" at its end.
QString labelTextCut(const QLabel* label);

// The box (button coordinates) of the pixels that `button` paints for its text: the difference
// between the button grabbed with its text and without it. Null when the text paints nothing.
QRect paintedTextBox(QAbstractButton* button);

// The horizontal scroll bars shown anywhere under `root`.
QList<QScrollBar*> sidewaysScrollBars(QWidget* root);

// Whether the colour emoji font is installed (pictures of emoji are checked only with it).
bool hasColourEmojiFont();

// `tile` draws its text, an emoji, at its size `emojiSize` in its middle: the painted box is at
// least three quarters of that size along its longer side and `narrowest` of it along the shorter
// one (some emoji are a little lower or narrower than high), its centre within 3 px of the tile's.
::testing::AssertionResult emojiCentredInTile(QAbstractButton* tile, int emojiSize, double narrowest = 0.5);


// `shown` is `full` itself, or a start of `full` that ends between two characters, followed by "…".
inline ::testing::AssertionResult shownWholeOrElided(const QString& shown, const QString& full) {
    if (shown == full) return ::testing::AssertionSuccess();
    const QString ellipsis(QChar(0x2026));
    if (!shown.endsWith(ellipsis)) {
        return ::testing::AssertionFailure() << "\"" << shown.left(80).toStdString() << "\" is cut without \"…\"";
    }
    const QString start = shown.chopped(1);
    if (!full.startsWith(start)) {
        return ::testing::AssertionFailure() << "\"" << shown.left(80).toStdString() << "\" is not a start of the text";
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, full.left(start.size() + 2));
    finder.setPosition(start.size());
    if (!finder.isAtBoundary()) {
        return ::testing::AssertionFailure() << "\"" << shown.left(80).toStdString() << "\" cuts through a character";
    }
    return ::testing::AssertionSuccess();
}

// The label shows `full` on one line within its own width: whole, or cut with "…".
inline ::testing::AssertionResult labelShowsWholeOrElided(const QLabel* label, const QString& full) {
    if (::testing::AssertionResult r = shownWholeOrElided(label->text(), full); !r) return r;
    const int room = label->contentsRect().width() - 2 * label->margin();
    const int used = QFontMetrics(label->font()).horizontalAdvance(label->text());
    if (used > room) {
        return ::testing::AssertionFailure() << "\"" << label->text().left(80).toStdString() << "\" needs " << used
                                             << " px, the label has " << room;
    }
    return ::testing::AssertionSuccess();
}

// The rectangle `w` covers in its window.
inline QRect rectInWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// No two of the shown `widgets` overlap, and each lies within its window.
inline ::testing::AssertionResult noneOverlap(const QList<const QWidget*>& widgets) {
    QList<const QWidget*> shown;
    for (const QWidget* w : widgets) {
        if (w && w->isVisible()) shown << w;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QRect a = rectInWindow(shown[i]);
        if (!shown[i]->window()->rect().contains(a)) {
            return ::testing::AssertionFailure() << shown[i]->metaObject()->className() << " \""
                                                 << shown[i]->objectName().toStdString() << "\" runs out of its window";
        }
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            if (a.intersects(rectInWindow(shown[j]))) {
                return ::testing::AssertionFailure()
                       << shown[i]->metaObject()->className() << " \"" << shown[i]->objectName().toStdString()
                       << "\" lies over " << shown[j]->metaObject()->className() << " \""
                       << shown[j]->objectName().toStdString() << "\"";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace brenvoly::testing
