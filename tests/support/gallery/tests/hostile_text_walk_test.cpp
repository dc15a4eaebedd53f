// Walks every gallery component and screen (among them the "hostile" entries, fed with markup,
// entities, an image tag and a name of 1 MiB, as a peer or the server can send them) and fails on
// any label or tool tip that would render outside text as rich text: every label with text is
// plain text, or holds markup of our own (marked so, with no unescaped outside piece in it); a
// tool tip that Qt takes for rich text is our explicit, escaped wrapper. Painted views (the
// conversation rows, the timeline, the contact panel) find the tool tip of a painted part
// themselves when the pointer rests on it: the walk rests on every part of the hostile entries
// and reads the tool tip that appears.
#include <QLabel>
#include <QSet>
#include <QTextDocument>
#include <cstdio>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/plain_label.h"
#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"
#include "support/gallery/hostile_texts.h"
#include "support/ui/shown_tool_tip.h"

using namespace brenvoly::gallery;

namespace {

QString describe(QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->objectName());
}

// The first unescaped piece of hostile markup in `text`, or an empty text.
QString rawHostilePiece(const QString& text) {
    for (const QString& token : hostileTokens()) {
        if (text.contains(token)) return token;
    }
    return {};
}

QString head(const QString& text) {
    return text.left(120);
}

bool isHostile(const GalleryArea& area, const GalleryEntry& entry) {
    return area.name == QLatin1String("hostile") || entry.name.contains(QLatin1String("hostile"));
}

}  // namespace

TEST(HostileTextWalkTest, EveryLabelAndToolTipShowsOutsideTextLiterally) {
    int components = 0;
    int hostileEntries = 0;
    int reached = 0;  // hostile entries whose widgets show or name the fixture
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            const bool hostile = isHostile(area, entry);
            SCOPED_TRACE((area.name + QStringLiteral(" / ") + entry.name).toStdString());
            GalleryFrame frame(entry);
            ASSERT_TRUE(frame.ok());
            frame.grab();  // laid out and painted as a person sees it
            ++components;
            int literal = 0;  // texts showing a hostile piece literally
            for (QWidget* w : frame.frame()->findChildren<QWidget*>()) {
                if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                    const QString text = label->text();
                    if (brenvoly::ui::holdsOwnMarkup(label)) {
                        EXPECT_EQ(label->textFormat(), Qt::RichText) << describe(w).toStdString();
                        EXPECT_TRUE(rawHostilePiece(text).isEmpty())
                            << describe(w).toStdString() << " holds unescaped outside markup: " << head(text).toStdString();
                    } else {
                        EXPECT_EQ(label->textFormat(), Qt::PlainText)
                            << describe(w).toStdString() << " guesses its format for: " << head(text).toStdString();
                        literal += rawHostilePiece(text).isEmpty() ? 0 : 1;
                    }
                }
                const QString tip = w->toolTip();
                if (tip.isEmpty()) continue;
                if (Qt::mightBeRichText(tip)) {
                    EXPECT_TRUE(tip.startsWith(QLatin1String("<qt>")) && rawHostilePiece(tip).isEmpty())
                        << describe(w).toStdString() << " has a tool tip Qt renders as rich text: " << head(tip).toStdString();
                    QTextDocument shown;
                    shown.setHtml(tip);
                    literal += rawHostilePiece(shown.toPlainText()).isEmpty() ? 0 : 1;
                } else {
                    literal += rawHostilePiece(tip).isEmpty() ? 0 : 1;
                }
            }
            if (hostile) {
                ++hostileEntries;
                // Whether the fixture reached the entry's widgets: shown literally by a label or
                // tool tip, or named to screen readers. (Some components paint the text
                // themselves, plain by construction; those leave no trace here.)
                for (QWidget* w : frame.frame()->findChildren<QWidget*>()) {
                    const QString name = w->accessibleName() + w->accessibleDescription();
                    literal += rawHostilePiece(name).isEmpty() ? 0 : 1;
                    if (auto* label = qobject_cast<QLabel*>(w)) literal += label->text().size() >= 1024 * 1024 ? 1 : 0;
                }
                if (literal > 0) {
                    ++reached;
                } else {
                    std::printf("hostile-text walk: %s shows its fixture only in painted text\n", qPrintable(entry.name));
                }
            }
        }
    }
    EXPECT_GT(components, 0);
    EXPECT_GE(hostileEntries, 10);
    EXPECT_GE(reached, hostileEntries / 2) << "the hostile fixtures did not reach the widgets";
}

TEST(HostileTextWalkTest, EveryToolTipThePointerFindsShowsOutsideTextLiterally) {
    // Finer than the smallest painted part with a tool tip (a 12 px mark).
    constexpr int kStep = 6;
    int entries = 0;
    int shownTips = 0;
    int literal = 0;  // tool tips (each once per entry) showing a hostile piece literally
    QSet<QString> checked;
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            if (!isHostile(area, entry)) continue;
            SCOPED_TRACE((area.name + QStringLiteral(" / ") + entry.name).toStdString());
            GalleryFrame frame(entry);
            ASSERT_TRUE(frame.ok());
            frame.grab();
            ++entries;
            QWidget* window = frame.frame();
            for (int y = kStep / 2; y < window->height(); y += kStep) {
                for (int x = kStep / 2; x < window->width(); x += kStep) {
                    const brenvoly::testing::ShownToolTip tip = brenvoly::testing::hoverForToolTip(window, QPoint(x, y));
                    if (!tip.visible) continue;
                    ++shownTips;
                    // Each tool tip once per entry.
                    const QString key = entry.name + QLatin1Char('\n') + tip.text;
                    if (checked.contains(key)) continue;
                    checked.insert(key);
                    const std::string where = QStringLiteral("at %1,%2: ").arg(x).arg(y).toStdString();
                    EXPECT_TRUE(tip.resources.isEmpty())
                        << where << "the tool tip loads " << tip.resources.join(' ').toStdString();
                    if (tip.richText) {
                        EXPECT_TRUE(tip.text.startsWith(QLatin1String("<qt>")) && rawHostilePiece(tip.text).isEmpty())
                            << where << "the tool tip is rendered as rich text: " << head(tip.text).toStdString();
                    }
                    EXPECT_LE(tip.shown.size(), brenvoly::ui::kToolTipMaxUnits + 1) << where;
                    literal += rawHostilePiece(tip.shown).isEmpty() ? 0 : 1;
                }
            }
            brenvoly::testing::hideToolTipNow();
        }
    }
    std::printf("tool-tip walk: %d hostile entries, %d tool tips shown, %d different per entry, %d showing a hostile text\n",
                entries, shownTips, static_cast<int>(checked.size()), literal);
    EXPECT_GE(entries, 10);
    EXPECT_GT(shownTips, 0);
    // The hostile names reach the tool tips of painted rows (the delete button names the chat).
    EXPECT_GT(literal, 0) << "no tool tip showed a hostile text: the walk did not reach the painted parts";
}
