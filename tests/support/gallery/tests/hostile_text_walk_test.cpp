// Walks every gallery component and screen (among them the "hostile" entries, fed with markup,
// entities, an image tag and a name of 1 MiB, as a peer or the server can send them) and fails on
// any label or tool tip that would render outside text as rich text: every label with text is
// plain text, or holds markup of our own (marked so, with no unescaped outside piece in it); a
// tool tip that Qt takes for rich text is our explicit, escaped wrapper.
#include <QLabel>
#include <QTextDocument>
#include <cstdio>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/plain_label.h"
#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"
#include "support/gallery/hostile_texts.h"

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

}  // namespace

TEST(HostileTextWalkTest, EveryLabelAndToolTipShowsOutsideTextLiterally) {
    int components = 0;
    int hostileEntries = 0;
    int reached = 0;  // hostile entries whose widgets show or name the fixture
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            const bool hostile = area.name == QLatin1String("hostile") || entry.name.startsWith(QLatin1String("hostile_"));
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
