#pragma once
// Checks of the layout rules every screen keeps, on real widgets as they are laid out: a text is
// shown whole or cut between two characters with a trailing "…", and parts of a row do not lie
// over each other.
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <gtest/gtest.h>

namespace brenvoly::testing {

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
