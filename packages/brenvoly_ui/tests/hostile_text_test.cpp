// Texts from peers of any length and make-up: a bubble lays out and paints only a bounded start of
// the text while the message keeps all of it; the actions dialog and the conversation row read
// only a bounded start; the row paints without child widgets and names its controls; a tool tip
// shows the bounded start of any text literally and loads nothing named in it; labels, dialog
// titles, notices and error texts hold only the bounded start of what they are given.
#include <QTextDocumentFragment>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/chat/message_actions_dialog.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/chat/contact_info_panel.h"
#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/clamped_label.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/common/wrapping_label.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"
#include "chat_test_messages.h"
#include "shared/models/conversation.h"
#include "support/hostile_texts.h"
#include "support/ui/shown_tool_tip.h"

namespace brenvoly {
namespace {

using namespace testmsg;
using testing::hostileTexts;

int lineBreaks(const QString& s) {
    int n = 0;
    for (QChar c : s) {
        n += c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    }
    return n;
}

TEST(HostileText, BubbleShowsABoundedStartAndTheMessageKeepsAll) {
    QList<testing::HostileText> cases = hostileTexts();
    cases.append({"short", QStringLiteral("hallo 👋")});
    cases.append({"many empty lines", QString(5000, QLatin1Char('\n'))});
    BubbleEnvironment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fits = c.text.size() <= kBubbleTextMaxUnits && lineBreaks(c.text) < kBubbleTextMaxLines;
        for (const Message& m : {text("t", c.text), vapor("v", c.text, 30)}) {
            MessageBubble bubble(m, BubbleOptions{}, env);
            bubble.layout(700, at(9, 6), {});
            const QString shown = bubble.content().text;
            // The bound: at most so many units and lines, "…" when cut.
            EXPECT_LE(shown.size(), kBubbleTextMaxUnits + 1);
            EXPECT_LE(lineBreaks(shown), kBubbleTextMaxLines - 1);
            EXPECT_EQ(bubble.content().textCut, !fits);
            if (fits) {
                EXPECT_EQ(shown, c.text);
            } else {
                ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
                EXPECT_GT(shown.size(), 1);
                EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
            }
            // Selecting everything gives what is shown; the message keeps the whole text, and so
            // does the text the actions dialog and copying read.
            EXPECT_EQ(bubble.textBetween(0, INT_MAX), shown);
            EXPECT_EQ(bubble.message().vaporDisplayText(), c.text);
            EXPECT_TRUE(messageDisplayText(m).endsWith(c.text));
            EXPECT_LE(bubble.accessibleText().size(), kBubbleTextMaxUnits + 100);
            // It paints.
            QPixmap canvas(700, std::min(bubble.height(), 4000));
            QPainter p(&canvas);
            bubble.paint(p, QPointF(), {});
        }
    }
}

TEST(HostileText, ActionsDialogPreviewReadsOnlyTheStart) {
    for (const auto& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ui::GlassDialog> dialog(MessageActionsDialog::build(text("t", c.text), false));
        auto* preview = dialog->findChild<QLabel*>(QStringLiteral("messagePreview"));
        ASSERT_NE(preview, nullptr);
        dialog->resize(420, 600);
        dialog->show();
        QCoreApplication::processEvents();
        EXPECT_LE(preview->text().size(), 1100);
        // The tool tip may be the escaped form of the text: what it shows is bounded.
        const QString tip = preview->toolTip();
        EXPECT_LE((Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip).size(), 1100);
        EXPECT_LE(lineBreaks(preview->text()), 2);
    }
}

TEST(HostileText, RowPreviewIsTheBoundedStartOfTheFirstLine) {
    for (const auto& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        const Conversation conversation("p@brenvoly.de", c.text, {text("1", c.text)}, at(9, 5), 2);
        const QString line = conversationPreviewLine(conversation);
        EXPECT_LE(line.size(), kShownLineMaxUnits + 1);
        EXPECT_EQ(lineBreaks(line), 0);
        EXPECT_TRUE(c.text.startsWith(line.endsWith(QChar(0x2026)) ? line.chopped(1) : line));
        ConversationListItem item(conversation, false, true, {}, true, true, {});
        item.resize(420, ConversationListItem::rowHeight());
        QPixmap canvas(item.size());
        item.render(&canvas);
    }
    const Conversation lines("p@brenvoly.de", "p", {text("1", QStringLiteral("\n  erste Zeile\nzweite"))}, at(9, 5));
    EXPECT_EQ(conversationPreviewLine(lines), QStringLiteral("erste Zeile"));
}

TEST(HostileText, PaintedRowNamesItsControlsAndTheRowTakesTheKeyboard) {
    const Conversation anna("anna@brenvoly.de", "Anna", {text("1", "hallo")}, at(9, 5), 3);
    ConversationRowLook look;
    look.isPinned = true;
    look.isMuted = true;
    look.hovered = true;
    look.badges.trustEmoji = QStringLiteral("🛡️");
    const QRect rect(0, 0, 480, ConversationListItem::rowHeight());
    QStringList tips;
    for (const ConversationRowPart& part : conversationRowParts(rect, anna, look)) {
        EXPECT_TRUE(rect.toRectF().contains(part.rect)) << part.toolTip.toStdString();
        tips << part.toolTip;
        EXPECT_EQ(conversationRowToolTip(rect, anna, look, part.rect.center()), part.toolTip);
    }
    EXPECT_EQ(tips, (QStringList{"Vertrauensstufe", "Stummgeschaltet", "Angeheftet", "Chat mit Anna löschen"}));
    look.hovered = false;
    EXPECT_EQ(conversationRowToolTip(rect, anna, look, QRectF(ConversationListItem::deleteButtonRect(rect)).center()),
              QString());

    // Painting a row makes no widget.
    QPixmap canvas(rect.size());
    QPainter p(&canvas);
    const int widgets = static_cast<int>(QApplication::allWidgets().size());
    paintConversationRow(p, rect, anna, look);
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);

    // The row widget takes the focus; Enter opens, Entf deletes, the menu key opens the actions.
    QStringList calls;
    ConversationListItem::Callbacks cb{[&] { calls << "tap"; }, [&] { calls << "delete"; }, {},
                                       [&] { calls << "actions"; }};
    ConversationListItem item(anna, false, false, look.badges, true, true, cb);
    EXPECT_EQ(item.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&item, Qt::Key_Return);
    QTest::keyClick(&item, Qt::Key_Delete);
    QTest::keyClick(&item, Qt::Key_Menu);
    QTest::keyClick(&item, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(calls, (QStringList{"tap", "delete", "actions", "actions"}));
}

// Pixels of `picture` in exactly `color`.
int pixelsOf(const QImage& picture, QColor color) {
    int n = 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            n += rgb.pixelColor(x, y) == color ? 1 : 0;
        }
    }
    return n;
}

TEST(HostileText, ToolTipShowsTheStartOfAnyTextLiterallyAndLoadsNothing) {
    // A real picture on disk, in a colour the theme never paints.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QColor pictureColor(17, 234, 201);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(pictureColor);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));
    const QString localPicture = QStringLiteral("<img src=\"") + QUrl::fromLocalFile(path).toString() + QStringLiteral("\">");
    const QString word = testing::mebibyteWord();
    struct Case {
        const char* name;
        QString text;
        QString shown;
        bool showOnScreen;  // a device read without end is only checked off screen
    };
    const QList<Case> cases{
        {"local picture", localPicture, localPicture, true},
        {"device", QStringLiteral("<img src=\"/dev/zero\">"), QStringLiteral("<img src=\"/dev/zero\">"), false},
        {"escaped device", QStringLiteral("<img src=\"file:&#47;&#47;&#47;dev&#47;zero\">"),
         QStringLiteral("<img src=\"file:&#47;&#47;&#47;dev&#47;zero\">"), false},
        {"bold", QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>"), true},
        {"entities", QStringLiteral("Tom &amp; Jerry &lt;i&gt;"), QStringLiteral("Tom &amp; Jerry &lt;i&gt;"), true},
        {"plain", QStringLiteral("Chat mit Jörg löschen"), QStringLiteral("Chat mit Jörg löschen"), true},
        {"word of 1 MiB", word, word.left(ui::kToolTipMaxUnits) + QChar(0x2026), true},
        {"markup of 1 MiB", hostileTexts().at(2).text, QString(), true},
    };
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ShownToolTip tip = testing::toolTipAsShown(ui::plainToolTip(c.text));
        EXPECT_TRUE(tip.resources.isEmpty()) << tip.resources.join(' ').toStdString();
        EXPECT_EQ(tip.shown.toStdString(), (c.shown.isEmpty() ? boundedText(c.text, ui::kToolTipMaxUnits) : c.shown).toStdString());
        if (!c.showOnScreen) continue;
        // As the tool tip on screen: literal, bounded, and without a pixel of the picture.
        ui::showPlainToolTip(anchor.mapToGlobal(QPoint(10, 10)), c.text, &anchor);
        ASSERT_TRUE(QToolTip::isVisible());
        const testing::ShownToolTip onScreen = testing::shownToolTip();
        EXPECT_EQ(onScreen.shown.toStdString(), tip.shown.toStdString());
        EXPECT_TRUE(onScreen.resources.isEmpty());
        EXPECT_EQ(pixelsOf(testing::toolTipPicture(), pictureColor), 0);
        testing::hideToolTipNow();
    }
    // An empty text hides the tool tip.
    ui::showPlainToolTip(anchor.mapToGlobal(QPoint(10, 10)), QStringLiteral("<b>x</b>"), &anchor);
    ASSERT_TRUE(QToolTip::isVisible());
    ui::showPlainToolTip(anchor.mapToGlobal(QPoint(10, 10)), QString(), &anchor);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

// Every text a widget under `root` shows or names holds at most `max` units.
void expectTextsBounded(QWidget* root, qsizetype max) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        const std::string name = std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_LE(label->text().size(), max) << name;
        }
        EXPECT_LE(w->accessibleName().size(), max) << name;
        EXPECT_LE(w->toolTip().size(), max + 64) << name;  // an escaped tool tip may be a little longer
    }
}

TEST(HostileText, LabelsTitlesNoticesAndErrorsHoldOnlyTheStartOfAText) {
    const QString huge(1024 * 1024, QLatin1Char('W'));
    const QString start = huge.left(kShownTextMaxUnits) + QChar(0x2026);
    const QString line = huge.left(kShownLineMaxUnits) + QChar(0x2026);

    EXPECT_EQ(ui::PlainLabel(huge).text(), start);
    std::unique_ptr<QLabel> made(ui::makeLabel(huge, ui::AppTheme::bodyMedium(), true));
    EXPECT_EQ(made->text(), start);
    // A text given later to a made label is bounded too: the label is a PlainLabel by its type.
    auto* later = ui::makeLabel(QString(), ui::AppTheme::bodyMedium(), true);
    std::unique_ptr<QLabel> laterOwner(later);
    static_assert(std::is_same_v<decltype(later), ui::PlainLabel*>);
    later->setText(huge);
    EXPECT_EQ(later->text(), start);
    ui::AuthErrorText error(huge);
    EXPECT_EQ(error.text(), QStringLiteral("! ") + start);
    EXPECT_EQ(error.accessibleName(), QStringLiteral("Fehler: ") + start);
    EXPECT_EQ(ui::AvatarTile::initialFor(huge), QStringLiteral("W"));
    EXPECT_LE(ui::AvatarTile::initialFor(QString(1024 * 1024, QChar(0x0301))).size(), kShownLineMaxUnits);
    const QString elided = ui::elideToWidth(huge, QFontMetrics(ui::AppTheme::baseFont(12)), 120);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_LT(elided.size(), 40);
    ui::ClampedLabel clamped(huge, 3);
    EXPECT_EQ(clamped.boundedText(), huge.left(3 * kShownLineMaxUnits) + QChar(0x2026));

    // A dialog titled and filled with the text.
    ui::GlassDialog dialog(huge, ui::GlassDialog::textContent(huge), {});
    EXPECT_EQ(dialog.title(), start);
    EXPECT_EQ(dialog.accessibleName(), start);
    expectTextsBounded(&dialog, kShownTextMaxUnits + 1);

    // A notice over a window.
    QWidget window;
    window.resize(800, 600);
    window.show();
    ui::Snackbar* bar = ui::Snackbar::show(&window, huge);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), start);
    EXPECT_EQ(bar->accessibleName(), start);

    // The deletion question, the contact panel (with a file named by the peer) and the actions
    // sheet.
    ui::ModalOverlay* question = confirmDeleteConversation(&window, Conversation(QStringLiteral("p@brenvoly.de"), huge), {});
    expectTextsBounded(question, kShownLineMaxUnits + 100);
    question->done(QVariant());
    ConversationMedia media;
    media.files.append(MediaItem{text("f", QStringLiteral("x")), QStringLiteral("https://h/f"), huge, 12});
    media.links.append(MediaItem{text("l", huge), huge, huge, std::nullopt});
    ContactInfoPanel panel(huge, huge, true, huge, media, {}, [](std::int64_t n) { return QString::number(n); }, nullptr, {});
    panel.resize(420, 560);
    panel.show();
    QCoreApplication::processEvents();
    expectTextsBounded(&panel, kShownTextMaxUnits + 1);
    QPixmap canvas(panel.size());
    panel.render(&canvas);
    ConversationActionsSheet sheet(huge, ConversationFlags(), QDateTime::currentDateTime(), {});
    expectTextsBounded(&sheet, kShownTextMaxUnits + 1);
}

// A plain label shows the same start of a text whether it was made with it or given it later,
// and so do the labels built on it.
TEST(HostileText, APlainLabelBoundsItsTextMadeWithItOrGivenLater) {
    const QString huge(1024 * 1024, QLatin1Char('W'));
    const QString start = huge.left(kShownTextMaxUnits) + QChar(0x2026);
    const QString pairs = QString::fromUtf8("🌿").repeated(kShownTextMaxUnits);
    const QString pairsStart = pairs.left(kShownTextMaxUnits) + QChar(0x2026);
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Grüße <b>aus</b> Köln"), QStringLiteral("Grüße <b>aus</b> Köln")},
        {"just the bound", QString(kShownTextMaxUnits, QLatin1Char('x')), QString(kShownTextMaxUnits, QLatin1Char('x'))},
        {"a mebibyte", huge, start},
        {"surrogate pairs", pairs, pairsStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::PlainLabel(c.text).text(), c.shown);
        ui::PlainLabel later;
        later.setText(c.text);
        EXPECT_EQ(later.text(), c.shown);
        ui::PlainLabel replaced(QStringLiteral("vorher"));
        replaced.setText(c.text);
        EXPECT_EQ(replaced.text(), c.shown);
        ui::WrappingLabel wrapping;
        wrapping.setText(c.text);
        EXPECT_EQ(wrapping.text(), c.shown);
    }
}

}  // namespace
}  // namespace brenvoly
