// Texts from peers of any length and make-up: a bubble lays out and paints only a bounded start of
// the text while the message keeps all of it; the actions dialog and the conversation row read
// only a bounded start; the row paints without child widgets and names its controls.
#include <QTextDocumentFragment>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/chat/message_actions_dialog.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "chat_test_messages.h"
#include "shared/models/conversation.h"
#include "support/hostile_texts.h"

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
        EXPECT_LE(line.size(), kPreviewLineMaxUnits + 1);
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

}  // namespace
}  // namespace brenvoly
