// Walks every gallery component and screen as it is laid out for a person and fails where a text
// cannot be read whole or parts lie over each other:
// - a one-line label wider than its room (Qt cuts it without "…"; a label that must fit elides
//   its text itself, and the elided text fits),
// - a wrapped label lower than its lines,
// - a label cut by the edge of a widget around it (outside scrolled content),
// - a field whose placeholder runs under a control laid over the field,
// - a sideways scroll bar,
// - two widgets of one layout that overlap.
// Painted rows (conversation list, timeline, contact panel) test their own layout beside their code.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/clamped_label.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/common/wrapping_label.h"
#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"

using namespace brenvoly::gallery;

namespace {

// The path runs outward from the nearest parent. The length is tested before an ancestor is added,
// so the last one may carry the path past 160 characters.
QString describe(const QWidget* w) {
    QString path;
    for (const QWidget* p = w->parentWidget(); p && path.size() < 160; p = p->parentWidget()) {
        path += QStringLiteral(" < ") + QLatin1String(p->metaObject()->className()) +
                (p->objectName().isEmpty() ? QString() : QLatin1Char('#') + p->objectName());
    }
    return QLatin1String(w->metaObject()->className()) +
           (w->objectName().isEmpty() ? QString() : QLatin1Char('#') + w->objectName()) + path;
}

QString head(const QString& text) {
    return text.size() > 60 ? text.left(60) + QStringLiteral("…") : text;
}

// Whether `w` is the view of a scroll area: what it cuts of its content is scrolled out of sight.
bool isScrollView(const QWidget* w) {
    // Scroll bars and corner widgets are children of the area as well, so the parent's type alone
    // is not enough: only the viewport itself counts. A widget without a parent gives null here
    // and is no view.
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

// `rect` of `w` (in w's coordinates) as far as the widgets around it up to `top` let it show;
// scrolled content counts as shown.
QRect shownPart(const QWidget* w, const QWidget* top, QRect rect) {
    // `offset` is the position of `w` within the current ancestor `p`, summed up one parent at a
    // time. The walk ends before a scroll view, so neither the view nor anything around it cuts
    // the rectangle.
    QPoint offset;
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p && !isScrollView(p); child = p, p = p->parentWidget()) {
        offset += child->pos();
        // The ancestor's area in w's own coordinates. For a label at (10, 5) in a parent of 100 x
        // 20 px this is a rectangle from (-10, -5), so the label shows only up to its column 89.
        rect &= QRect(-offset, p->size());
        // Tested after the cut, so `top` itself still limits what shows.
        if (p == top) break;
    }
    return rect;
}

// The width the label's text needs on one line per line break, and the room it has.
struct LabelRoom {
    // Pixels of the widest line, not the sum of the lines.
    int needed = 0;
    // Pixels left inside frame, margin and indent. It can be smaller than `needed`; the callers
    // compare the two.
    int room = 0;
};

LabelRoom oneLineRoom(const QLabel* label) {
    const QFontMetrics fm(label->font());
    LabelRoom r;
    for (const QString& line : label->text().split(QLatin1Char('\n'))) {
        r.needed = std::max(r.needed, fm.horizontalAdvance(line));
    }
    const int m = label->margin();
    // An indent that was never set is negative in Qt. Subtracting it as it stands would add room
    // the label does not have, so it counts as 0.
    r.room = label->contentsRect().adjusted(m, m, -m, -m).width() - std::max(0, label->indent());
    return r;
}

// Gathers the results over all gallery entries. The checks record a failure and go on, so one run
// lists many faults; the counters show that each kind of check met something to measure. A failure
// text does not say which entry it belongs to, the test puts that in front afterwards.
struct Walk {
    QStringList failures;
    int labels = 0;
    int fields = 0;
    int layouts = 0;

    void fail(const QString& what) { failures << what; }

    void label(QLabel* label, const QWidget* top) {
        const QString text = label->text();
        // The measuring below takes the text literally, character by character, so markup would be
        // counted as visible text. A label left at Qt's default automatic format is passed over
        // too and does not count in `labels`.
        if (text.isEmpty() || brenvoly::ui::holdsOwnMarkup(label) || label->textFormat() != Qt::PlainText) return;
        if (label->width() <= 0 || label->height() <= 0) return;
        ++labels;
        // Judged by the lines it really shows, while the branches below measure the whole of
        // text(), which a clamped label may shorten.
        if (const auto* clamped = qobject_cast<const brenvoly::ui::ClampedLabel*>(label)) {
            // Lays out its own few lines, the last cut with "…": each must fit, and all of them.
            const QStringList lines = clamped->shownText().split(QLatin1Char('\n'));
            const QFontMetrics fm(label->font());
            const int room = label->contentsRect().width() - 2 * label->margin();
            for (const QString& line : lines) {
                // One pixel too many is let through: with 100 px of room a line of 101 px passes
                // and one of 102 px fails.
                if (fm.horizontalAdvance(line) > room + 1) {
                    fail(QStringLiteral("clamped label's line needs %1 px and has %2 px: \"%3\" in %4")
                             .arg(fm.horizontalAdvance(line))
                             .arg(room)
                             .arg(head(line), describe(label)));
                }
            }
            // The first line takes the font's height, each further one a line spacing. With a
            // height of 16 and a spacing of 18, three lines need 16 + 2 * 18 = 52 px, and a label
            // with 50 px inside still passes.
            const int high = fm.height() + (static_cast<int>(lines.size()) - 1) * fm.lineSpacing();
            if (high > label->contentsRect().height() + 2) {
                fail(QStringLiteral("clamped label is %1 px high for lines of %2 px: \"%3\" in %4")
                         .arg(label->contentsRect().height())
                         .arg(high)
                         .arg(head(lines.join(QLatin1Char(' '))), describe(label)));
            }
            return;
        }
        if (label->wordWrap()) {
            // Compared with the label's full height, not its contents, because QLabel counts frame
            // and margin into heightForWidth().
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1) {
                fail(QStringLiteral("wrapped label is %1 px high for lines of %2 px: \"%3\" in %4")
                         .arg(label->height())
                         .arg(needed)
                         .arg(head(text), describe(label)));
            }
            // A word longer than the line is not broken: it runs out of the label.
            const int m = label->margin();
            const int room = label->contentsRect().adjusted(m, m, -m, -m).width() - std::max(0, label->indent());
            // A label that breaks its lines itself is asked for its own measure, as Qt's wrapping
            // could give another width. For the others the rectangle is practically endless in
            // height, so only the width limits it; Qt breaks between words, and a word wider than
            // the room makes the result wider than the room.
            const auto* ownLines = dynamic_cast<const brenvoly::ui::WrappingLabel*>(label);
            const int widest = ownLines ? ownLines->textSizeAt(room).width()
                                        : QFontMetrics(label->font())
                                              .boundingRect(QRect(0, 0, room, 1 << 24),
                                                            Qt::TextWordWrap | label->alignment(), text)
                                              .width();
            if (widest > room + 1) {
                fail(QStringLiteral("wrapped label needs %1 px for its longest word and has %2 px: \"%3\" in %4")
                         .arg(widest)
                         .arg(room)
                         .arg(head(text), describe(label)));
            }
        } else {
            // Without word wrap only the line breaks in the text start a new line, so the widest
            // of those lines decides.
            const LabelRoom r = oneLineRoom(label);
            if (r.needed > r.room + 1) {
                fail(QStringLiteral("one-line label needs %1 px and has %2 px (cut without \"…\"): \"%3\" in %4")
                         .arg(r.needed)
                         .arg(r.room)
                         .arg(head(text), describe(label)));
            }
            const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
            const QFontMetrics fm(label->font());
            const int high = fm.height() + (lines - 1) * fm.lineSpacing();
            const int m = label->margin();
            const int roomHigh = label->contentsRect().adjusted(m, m, -m, -m).height();
            if (high > roomHigh + 2) {
                fail(QStringLiteral("label is %1 px high for lines of %2 px: \"%3\" in %4")
                         .arg(roomHigh)
                         .arg(high)
                         .arg(head(text), describe(label)));
            }
        }
        // The text as laid out in the label, against what the widgets around it show of it.
        const int m = label->margin();
        const QRect content = label->contentsRect().adjusted(m, m, -m, -m);
        // The size is held to the room inside the label, so a text too long for its own label,
        // reported above, is not reported again as cut by a widget around it.
        const QSize textSize = label->wordWrap()
                                   ? QSize(content.width(), label->heightForWidth(label->width()) - 2 * m)
                                   : QSize(std::min(oneLineRoom(label).needed, content.width()),
                                           std::min(QFontMetrics(label->font()).height(), content.height()));
        // Only the place of the text counts, not the whole label. In 200 px of content a
        // left-aligned text of 50 px survives a parent that shows the first 100 px, while a
        // right-aligned one lies at 150 to 199 and is lost.
        const QRect textRect = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                   textSize.boundedTo(content.size()), content);
        const QRect shown = shownPart(label, top, textRect);
        // A text wholly out of sight leaves an empty rectangle of width and height 0, so it fails
        // here as well.
        if (shown.width() + 2 < textRect.width() || shown.height() + 2 < textRect.height()) {
            fail(QStringLiteral("label shows %1 x %2 px of its %3 x %4 px text (cut by a widget around it): \"%5\" in %6")
                     .arg(shown.width())
                     .arg(shown.height())
                     .arg(textRect.width())
                     .arg(textRect.height())
                     .arg(head(text), describe(label)));
        }
    }

    void field(QLineEdit* edit) {
        // A field with text in it shows no placeholder and is left out, also from the count.
        const QString shownText = edit->text().isEmpty() ? edit->placeholderText() : QString();
        if (shownText.isEmpty()) return;
        ++fields;
        // Asks the style for the text area with the option filled in much as QLineEdit does for
        // its own painting, so that frame and style sheet padding are taken off.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->contentsRect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        option.features = QStyleOptionFrame::None;
        QRect textRect = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins tm = edit->textMargins();
        // Room a field keeps free through its text margins is lost to the placeholder. From 200
        // px, a left margin of 30 and none on the right leave 200 - 32 - 2 = 166 px.
        textRect = textRect.adjusted(tm.left() + 2, tm.top(), -tm.right() - 2, -tm.bottom());
        const QFontMetrics fm(edit->font());
        const int needed = fm.horizontalAdvance(shownText);
        if (needed > textRect.width() + 1) {
            fail(QStringLiteral("field has %1 px for its placeholder of %2 px (shown with \"…\" or cut): \"%3\" in %4")
                     .arg(textRect.width())
                     .arg(needed)
                     .arg(head(shownText), describe(edit)));
        }
        // The stretch the placeholder really covers. A control over the empty rest of the field is
        // fine.
        QRect textSpan = QStyle::alignedRect(edit->layoutDirection(), QStyle::visualAlignment(edit->layoutDirection(), edit->alignment()),
                                             QSize(std::min(needed, textRect.width()), fm.height()), textRect);
        for (QWidget* child : edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Qt's own icon buttons are skipped because QLineEdit makes room for them itself.
            // Their class is private to Qt, hence the comparison by name.
            if (!child->isVisible() || child->inherits("QLineEditIconButton")) continue;
            if (child->geometry().intersects(textSpan)) {
                fail(QStringLiteral("%1 lies over the field's text \"%2\" in %3")
                         .arg(describe(child), head(shownText), describe(edit)));
            }
        }
    }

    void layout(QLayout* layout) {
        // Most plain widgets have no layout, so null is an ordinary argument here.
        if (!layout || !layout->parentWidget() || !layout->parentWidget()->isVisible()) return;
        // The pages of a stacked layout share one place on purpose.
        if (qobject_cast<QStackedLayout*>(layout)) return;
        ++layouts;
        QList<QPair<QRect, QString>> parts;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (!item || item->isEmpty() || item->spacerItem()) continue;
            // Both kinds of geometry are in the coordinates of the layout's parent widget, even
            // for nested layouts, so they can be compared directly.
            const QRect r = item->widget() ? item->widget()->geometry() : item->geometry();
            if (r.isEmpty()) continue;
            const QString name = item->widget() ? describe(item->widget())
                                                 : QStringLiteral("a nested layout in ") + describe(layout->parentWidget());
            // Each part is compared with those before it only, so a pair is reported once.
            for (const auto& [other, otherName] : parts) {
                const QRect both = r & other;
                // Both directions must exceed one pixel: an overlap of 1 x 30 px passes, one of 2
                // x 2 px fails.
                if (both.width() > 1 && both.height() > 1) {
                    fail(QStringLiteral("%1 and %2 of one layout overlap by %3 x %4 px")
                             .arg(name, otherName)
                             .arg(both.width())
                             .arg(both.height()));
                }
            }
            parts.append({r, name});
        }
        // A nested layout is not the layout() of any widget, so the test's loop over widgets would
        // miss it. `this->` is needed because the parameter hides the method's name.
        for (int i = 0; i < layout->count(); ++i) {
            if (QLayoutItem* item = layout->itemAt(i); item && item->layout()) this->layout(item->layout());
        }
    }
};

}  // namespace

TEST(LayoutWalkTest, TextsShowWholeOrElidedAndNoPartsOverlap) {
    int components = 0;
    Walk walk;
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            const QString where = area.name + QStringLiteral("__") + entry.name + QStringLiteral(": ");
            GalleryFrame frame(entry);
            ASSERT_TRUE(frame.ok()) << where.toStdString();
            frame.grab();  // laid out and painted as a person sees it
            ++components;
            // Failures from this index on belong to the current entry. With 3 before and 5 after,
            // numbers 3 and 4 get its name in front.
            const qsizetype before = walk.failures.size();
            QWidget* top = frame.frame();
            for (QWidget* w : top->findChildren<QWidget*>()) {
                // Hidden widgets may never have been laid out, so their sizes would say nothing.
                if (!w->isVisibleTo(top)) continue;
                if (auto* label = qobject_cast<QLabel*>(w)) walk.label(label, top);
                if (auto* edit = qobject_cast<QLineEdit*>(w)) walk.field(edit);
                // Being visible is already the failure; a bar hidden because the content fits was
                // passed over above.
                if (auto* bar = qobject_cast<QScrollBar*>(w); bar && bar->orientation() == Qt::Horizontal) {
                    walk.fail(QStringLiteral("a sideways scroll bar shows in %1").arg(describe(bar)));
                }
                walk.layout(w->layout());
            }
            for (qsizetype i = before; i < walk.failures.size(); ++i) walk.failures[i].prepend(where);
        }
    }
    // Without these counts an empty gallery, or one where no label or field is found, would pass
    // with an empty failure list.
    EXPECT_GT(components, 0);
    EXPECT_GT(walk.labels, 0);
    EXPECT_GT(walk.fields, 0);
    EXPECT_GT(walk.layouts, 0);
    EXPECT_TRUE(walk.failures.isEmpty()) << walk.failures.size() << " faults:\n"
                                         << walk.failures.join(QLatin1Char('\n')).toStdString();
}
