// The dialogs, sheets, bars and rows of the chat with real widgets and QTest input.
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/contact_info_panel.h"
#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/message_actions_dialog.h"
#include "brenvoly_ui/chat/selection_app_bar.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "chat_test_messages.h"
#include "shared/util/async.h"
#include "shared/util/local_time.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include "shared/util/bounded_text.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using namespace testmsg;
using namespace ui;

// Takes a wall time in the system's zone and returns it as UTC. Rows show local time, so a label
// can be compared with a fixed "09:05" in any zone: at UTC+1, localAt(9, 5) is 08:05 UTC and is
// shown as 09:05 again. A dayOffset of -1 gives 13 March.
QDateTime localAt(int h, int m, int dayOffset = 0) {
    return QDateTime(QDate(2026, 3, 14).addDays(dayOffset), QTime(h, m), localtime::systemZone()).toUTC();
}

// Finds a widget by type and object name in the overlays open over the window. The first match in
// the order of openOverlays() wins; without one the result is nullptr, so it also shows whether a
// dialog is up.
template <typename T>
T* overlayChild(QWidget* window, const QString& name) {
    for (ModalOverlay* o : ModalOverlay::openOverlays(window)) {
        if (auto* w = o->findChild<T*>(name)) {
            return w;
        }
    }
    return nullptr;
}

// Finds an overlay button by its caption, with or without something in front of it: "Zurückholen"
// matches "↩ Zurückholen". The space in the comparison keeps the end of a longer word from
// matching. Returns nullptr as long as no such button exists, which lets the tests poll it until a
// dialog appears.
QPushButton* overlayButton(QWidget* window, const QString& text) {
    for (ModalOverlay* o : ModalOverlay::openOverlays(window)) {
        for (QPushButton* b : o->findChildren<QPushButton*>()) {
            if (b->text() == text || b->text().endsWith(" " + text)) {
                return b;
            }
        }
    }
    return nullptr;
}

// ---- message actions dialog ------------------------------------------------------------------------

TEST(MessageActionsDialog, EntriesTable) {
    // The full menu in its display order. The lists are compared as a whole, so a moved entry
    // fails as well as a lost one.
    const QStringList all{"Antworten", "Vapor-Antwort", "Kopieren", "Weiterleiten", "↩ Zurückholen", "Löschen",
                          "Auswählen"};
    struct Case {
        const char* name;
        Message message;
        bool recall;
        QStringList labels;
    } cases[] = {
        {"own with recall", text("a", "x", at(9, 0), me), true, all},
        {"own without recall", text("a", "x", at(9, 0), me), false,
         {"Antworten", "Vapor-Antwort", "Kopieren", "Weiterleiten", "Löschen", "Auswählen"}},
        {"vapor: no forward", vapor("v", "x", 30), false,
         {"Antworten", "Vapor-Antwort", "Kopieren", "Löschen", "Auswählen"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageActionsDialog::entryLabels(c.message, c.recall), c.labels) << c.name;
    }
    // 2000 letters need far more than three lines of 200 px, so the result must be cut: two line
    // breaks make three lines, and the last one ends in "…". A text that fits comes back
    // unchanged.
    const QString three = MessageActionsDialog::threeLines(QString(2000, 'a'), AppTheme::baseFont(13), 200);
    EXPECT_EQ(three.count('\n'), 2);
    EXPECT_TRUE(three.endsWith(QChar(0x2026)));
    EXPECT_EQ(MessageActionsDialog::threeLines("kurz", AppTheme::baseFont(13), 200), "kurz");
}

TEST(MessageActionsDialog, ChoicesCloseTheDialogFirst) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Empty until the coroutine has ended. A dismissed dialog also sets it, to a choice that
    // reports dismissed(), so has_value() means "the dialog has answered", not "something was
    // picked".
    std::optional<MessageActionChoice> choice;
    // The lambda is kept in a variable because its coroutine reads the captures through the lambda
    // object, which must outlive every suspension. The message is taken by value so that the
    // coroutine frame owns its copy.
    auto run = [&](Message m) -> QCoro::Task<void> {
        choice = co_await MessageActionsDialog::show(&window, m, false);
    };
    // A reaction.
    startDetached(run(text("a", "Hallo")), "test");
    // Looked up without waiting: the coroutine runs up to its first suspension inside
    // startDetached, and by then the dialog has to be open.
    QPushButton* burn = overlayChild<QPushButton>(&window, "reaction_burn");
    ASSERT_NE(burn, nullptr);
    EXPECT_EQ(burn->toolTip(), "Burn");
    QTest::mouseClick(burn, Qt::LeftButton);
    // The answer comes back through the resumed coroutine, which may need the event loop, so the
    // test waits here instead of checking straight after the click.
    ASSERT_TRUE(testing::waitUntil([&] { return choice.has_value(); }));
    EXPECT_EQ(choice->reaction, std::optional<SignalReaction>(SignalReaction::burn));
    // By the time the caller gets its answer the overlay must be gone, so that whatever the choice
    // opens next does not stack on top of it.
    EXPECT_TRUE(ModalOverlay::openOverlays(&window).isEmpty());
    // An entry.
    choice.reset();
    // The choice was reset first; otherwise the wait below would succeed at once with the answer
    // of the previous round.
    startDetached(run(text("a", "Hallo")), "test");
    QTest::mouseClick(overlayChild<QPushButton>(&window, "action_select"), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return choice.has_value(); }));
    EXPECT_EQ(choice->action, std::optional<MessageAction>(MessageAction::select));
    // Outside click: nothing chosen.
    choice.reset();
    startDetached(run(text("a", "Hallo")), "test");
    ASSERT_FALSE(ModalOverlay::openOverlays(&window).isEmpty());
    // The point (3, 3) is in the corner of the overlay, beside the dialog, so the click counts as
    // one outside.
    QTest::mouseClick(ModalOverlay::openOverlays(&window).last(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_TRUE(testing::waitUntil([&] { return choice.has_value(); }));
    EXPECT_TRUE(choice->dismissed());
}

// ---- selection app bar -----------------------------------------------------------------------------

TEST(SelectionAppBar, LabelsAndEnabledActions) {
    QStringList calls;
    // The callbacks are matched by position: clear, delete, forward, copy. Swapping two here would
    // still compile and only show up in the list of calls.
    SelectionAppBar::Callbacks cb{[&] { calls << "clear"; }, [&] { calls << "delete"; }, [&] { calls << "forward"; },
                                  [&] { calls << "copy"; }};
    auto own = [](const Message& m) { return m.isOutgoing(me); };
    QList<Message> thirty;
    // 31 messages are one more than the 30 that may be forwarded at once. They all come from me,
    // so deleting stays possible and only forwarding is blocked.
    for (int i = 0; i < 31; ++i) {
        thirty << text(QString::number(i), "t", at(9, 0), me);
    }
    const auto caps31 = SelectionCapabilities::of(thirty, own);
    SelectionAppBar bar(31, caps31, cb);
    bar.show();
    EXPECT_EQ(bar.title()->text(), "31 markiert");
    EXPECT_FALSE(bar.forwardButton()->isEnabled());
    EXPECT_EQ(bar.forwardButton()->toolTip(), "Höchstens 30 auf einmal");
    EXPECT_TRUE(bar.deleteButton()->isEnabled());
    EXPECT_EQ(bar.deleteButton()->toolTip(), "Löschen");
    QTest::mouseClick(bar.forwardButton(), Qt::LeftButton);  // disabled: nothing
    // Exactly 30 remain, and the limit itself is still allowed.
    thirty.removeLast();
    // This selection has 31 messages: the 30 own ones plus one from the peer, the default sender
    // of text(). A single foreign message is enough to change the delete label.
    const auto caps30 = SelectionCapabilities::of(thirty + QList<Message>{text("p", "x")}, own);
    // Updates the same bar in place, so the button and tooltip must recover from the disabled
    // state, not merely start out right.
    bar.update(30, SelectionCapabilities::of(thirty, own));
    EXPECT_TRUE(bar.forwardButton()->isEnabled());
    EXPECT_EQ(bar.forwardButton()->toolTip(), "Weiterleiten");
    EXPECT_EQ(SelectionAppBar::deleteLabel(caps30), "Nur eigene Nachrichten löschbar");
    QTest::mouseClick(bar.forwardButton(), Qt::LeftButton);
    QTest::mouseClick(bar.copyButton(), Qt::LeftButton);
    QTest::mouseClick(bar.deleteButton(), Qt::LeftButton);
    QTest::mouseClick(bar.clearButton(), Qt::LeftButton);
    // "forward" appears once although the button was clicked twice: the first click came while it
    // was disabled and must leave no trace.
    EXPECT_EQ(calls, (QStringList{"forward", "copy", "delete", "clear"}));
    EXPECT_EQ(bar.clearButton()->toolTip(), "Auswahl aufheben");
}

// ---- conversation list item -------------------------------------------------------------------------

TEST(ConversationListItem, PreviewTextTable) {
    // Put together in steps: a reply in display form, then a file name in its metadata, then the
    // type changed to image. The preview has to combine the reply arrow with the image's icon and
    // name, and the body "x" must not show up.
    const Message imageReply = withMeta(reply("r", "x", "q"), {{"fileName", "a.png"}}).copyWith({.type = MessageType::image});
    // File names are used for files and image replies but not for videos. The last row stores the
    // number 42 as fileName, which is no string, so the preview falls back to "📎 Datei".
    struct Case {
        const char* name;
        Message message;
        QString preview;
    } cases[] = {
        {"text", text("t", "hallo"), "hallo"},
        {"reply to text", reply("r", "ja gern", "q"), "↩ ja gern"},
        {"reply image with name", imageReply, "↩ 📷 a.png"},
        {"image without name", media("i", "image", {{"fileUrl", "/p.png"}}), "📷 Foto"},
        {"file with name", media("f", "file", {{"fileUrl", "/d"}, {"fileName", "Bericht.pdf"}}), "📎 Bericht.pdf"},
        {"video with name uses the preview", media("v", "video", {{"fileUrl", "/v"}, {"fileName", "c.mp4"}}),
         "🎥 Video"},
        {"voice", media("a", "audio", {{"fileUrl", "/a"}}), "🎤 Sprachnachricht"},
        {"vapor", vapor("v", "psst", 30), "💨 psst"},
        {"file name of another kind", withMeta(media("f", "file", {{"fileUrl", "/d"}}), {{"fileName", 42}}), "📎 Datei"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conversationPreviewText(c.message), c.preview) << c.name;
    }
}

TEST(ConversationListItem, LabelsBadgesAndButtons) {
    // The label joins name, state, preview, time and unread count with commas and leaves out what
    // does not apply, such as a count of 0. While the peer types, "tippt" takes the place of the
    // message. An empty name is replaced by the part of the address before the @, and the time is
    // that of the conversation, so a row without messages has one too.
    struct Case {
        const char* name;
        Conversation conversation;
        bool online;
        QString label;
        QString preview;
    } cases[] = {
        {"online with unread", Conversation("anna@brenvoly.de", "anna", {text("1", "hallo", localAt(9, 5))},
                                            localAt(9, 5), 3),
         true, "anna, online, hallo, 09:05, 3 ungelesen", "hallo"},
        {"no messages", Conversation("anna@brenvoly.de", "", {}, localAt(9, 5)), false, "anna, 09:05", ""},
        {"typing", Conversation("anna@brenvoly.de", "anna", {text("1", "hallo")}, localAt(9, 5), 0, true), false,
         "anna, tippt, 09:05", "tippt..."},
        {"yesterday shows no date", Conversation("b@brenvoly.de", "Björn", {}, localAt(23, 59, -1)), false,
         "Björn, 23:59", ""},
    };
    for (const auto& c : cases) {
        // The flags after the conversation are selected and online; the two after the badges are
        // pinned and muted. No callbacks are needed, as this row is only read.
        ConversationListItem item(c.conversation, false, c.online, {}, false, false, {});
        EXPECT_EQ(item.semanticsLabel(), c.label) << c.name;
        // The same text has to reach the widget's accessible name, which is what a screen reader
        // asks for.
        EXPECT_EQ(item.accessibleName(), c.label) << c.name;
        EXPECT_EQ(item.previewLine(), c.preview) << c.name;
    }

    QStringList calls;
    // By position: tap, delete button, dismissed after a swipe, actions menu. Each writes its own
    // word, so a gesture that triggers the wrong one is visible in the list.
    ConversationListItem::Callbacks cb{[&] { calls << "tap"; }, [&] { calls << "delete"; },
                                       [&] { calls << "dismissed"; }, [&] { calls << "actions"; }};
    QWidget window;
    window.resize(500, 300);
    // The window is the parent and deletes the row. The dialogs of the row are later looked up
    // over this same window.
    auto* item = new ConversationListItem(Conversation("anna@brenvoly.de", "Anna Ärger", {text("1", "x")}, localAt(9, 0)),
                                          false, true, {}, true, true, cb, &window);
    // There is no layout, so the size is set by hand. The width of 500 is what the swipe distances
    // below are measured against.
    item->setGeometry(0, 0, 500, 72);
    window.show();
    EXPECT_FALSE(item->deleteButton()->isVisible());  // only on hover or when selected
    EXPECT_EQ(item->deleteButton()->toolTip(), "Chat mit Anna Ärger löschen");
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
    EXPECT_EQ(calls, QStringList{"tap"});
    // The event is built and sent directly, since a simulated mouse click does not produce a
    // context menu event by itself.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(200, 30), item->mapToGlobal(QPoint(200, 30)));
    QApplication::sendEvent(item, &menu);
    EXPECT_EQ(calls, (QStringList{"tap", "actions"}));
    // Selected from the start and never hovered, which shows that selection alone makes the delete
    // button visible.
    ConversationListItem selected(Conversation("c@brenvoly.de", "c"), true, false, {}, false, false, cb);
    selected.show();
    EXPECT_TRUE(selected.deleteButton()->isVisible());

    // Swipe to the left past the threshold, then "Abbrechen": the row stays.
    calls.clear();
    QTest::mousePress(item, Qt::LeftButton, Qt::NoModifier, QPoint(450, 30));
    // The pointer goes from 450 to 100 in 15 events of 25 px steps, the first without any
    // movement. The row ends up 350 px to the left, well over half of its width of 500. The events
    // name no changed button but report the left one as held, as a real drag does.
    for (int x = 450; x >= 100; x -= 25) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 30), item->mapToGlobal(QPointF(x, 30)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &move);
    }
    QTest::mouseRelease(item, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    // The question appears in answer to the release, possibly only after the event loop has run,
    // so the test polls for its button.
    ASSERT_TRUE(testing::waitUntil([&] { return overlayButton(&window, "Abbrechen") != nullptr; }));
    QTest::mouseClick(overlayButton(&window, "Abbrechen"), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return ModalOverlay::openOverlays(&window).isEmpty(); }));
    // Gives queued work a chance to run. Without it a late "dismissed" would arrive after the
    // check and go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
    // Again, and "Löschen".
    QTest::mousePress(item, Qt::LeftButton, Qt::NoModifier, QPoint(450, 30));
    // This time a single event covers 400 px: the distance from the press counts, not the number
    // of moves.
    QMouseEvent far(QEvent::MouseMove, QPointF(50, 30), item->mapToGlobal(QPointF(50, 30)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(item, &far);
    QTest::mouseRelease(item, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    ASSERT_TRUE(testing::waitUntil([&] { return overlayButton(&window, "Löschen") != nullptr; }));
    QTest::mouseClick(overlayButton(&window, "Löschen"), Qt::LeftButton);
    // Only "dismissed" is expected. A swipe has its own callback and must not also call the one of
    // the delete button.
    ASSERT_TRUE(testing::waitUntil([&] { return calls == QStringList{"dismissed"}; }));
    // A drag to the right does nothing.
    calls.clear();
    // Pressed at the left so that the drag can be 400 px long, as far as the swipe that opened the
    // question. Only the direction differs.
    QTest::mousePress(item, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    QMouseEvent right(QEvent::MouseMove, QPointF(450, 30), item->mapToGlobal(QPointF(450, 30)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(item, &right);
    QTest::mouseRelease(item, Qt::LeftButton, Qt::NoModifier, QPoint(450, 30));
    // A dialog or call that was merely queued would show up now, before the two checks that expect
    // none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ModalOverlay::openOverlays(&window).isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

// Whatever a peer calls itself and whatever its badges say, the parts of a row never lie over
// each other or outside the row: the name is cut with "…" but keeps a third of its line when it
// needs it, the availability is cut or left out, and the time and the delete button stay clear.
TEST(ConversationListItem, PartsOfARowNeverOverlapAndLongTextsAreCut) {
    // Both strings are full of what Qt would treat as rich text: tags, a link and character
    // entities. In a row they are ordinary characters, with a width like any other name or badge.
    const QString image = QStringLiteral("<img src=\"file:&#47;&#47;&#47;dev&#47;zero\">");
    const QString markup = QStringLiteral("<b>Fett</b> <a href=\"https://example.com\">Link</a> &amp; <h1>Titel</h1>");
    const QString longName = QStringLiteral("Maximilian Alexander von Hohenzollern-Sigmaringen");
    const QString longAvailability = QStringLiteral("🟡 Nur nach Absprache, montags bis freitags ab 18 Uhr");
    // Each case puts pressure on another part of the row: the name, the availability, the number
    // of marks or the unread badge, where 120 needs three digits. The name of 1 MiB also shows
    // that the layout copes with a text far longer than any row.
    struct Case {
        const char* name;
        QString displayName;
        ConversationBadges badges;
        bool pinned;
        bool muted;
        int unread;
    } cases[] = {
        {"markup everywhere", image, ConversationBadges{image, markup, image, false}, true, true, 2},
        {"long name, long availability", longName, ConversationBadges{QStringLiteral("🌱"), std::nullopt, longAvailability, false},
         false, false, 0},
        {"short name, long availability", QStringLiteral("Jo"), ConversationBadges{std::nullopt, std::nullopt, longAvailability, false},
         true, false, 120},
        {"long name, every mark", longName, ConversationBadges{QStringLiteral("🛡️"), QStringLiteral("Song"), QStringLiteral("🟢 Abends"), false},
         true, true, 0},
        {"a megabyte of name", QString(1024 * 1024, QLatin1Char('W')), ConversationBadges{}, false, false, 0},
    };
    for (const Case& c : cases) {
        // The layout is computed by a plain function from a rectangle, so every case can be tried
        // at several widths without creating a widget.
        for (const int width : {280, 320, 480}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            const Conversation conversation(QStringLiteral("p@brenvoly.de"), c.displayName, {text("1", markup)}, localAt(9, 5),
                                            c.unread);
            ConversationRowLook look;
            look.badges = c.badges;
            look.isPinned = c.pinned;
            look.isMuted = c.muted;
            // Hovering brings in the delete button, so the row is tested at its tightest.
            look.hovered = true;
            const QRect rect(0, 0, width, ConversationListItem::rowHeight());
            const ConversationRowLayout g = conversationRowLayout(rect, conversation, look);
            QList<std::pair<QString, QRectF>> parts{{"avatar", g.avatar},   {"name", g.name},   {"time", g.time},
                                                   {"delete", g.deleteButton}, {"preview", g.preview}};
            // The badge rectangle is null when there is nothing unread. It is left out then,
            // because contains() is false for an empty rectangle and the check below would fail.
            if (!g.badge.isNull()) parts.append({"badge", g.badge});
            // Which marks exist depends on the case and on the room left, so they are taken from
            // the layout and named by their kind in failures.
            for (const ConversationRowPart& m : g.marks) parts.append({QStringLiteral("mark %1").arg(int(m.kind)), m.rect});
            for (qsizetype i = 0; i < parts.size(); ++i) {
                // Since an empty rectangle is never contained, this also demands that every listed
                // part has a size, the name and preview included.
                EXPECT_TRUE(QRectF(rect).contains(parts[i].second)) << parts[i].first.toStdString();
                // Starts at i + 1, so each pair is tested once and no part against itself: five
                // parts give ten pairs. Rectangles that only touch at an edge do not count as
                // intersecting.
                for (qsizetype j = i + 1; j < parts.size(); ++j) {
                    EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
                        << parts[i].first.toStdString() << " over " << parts[j].first.toStdString();
                }
            }
            // The name: whole, or its start with "…", at least a third of the line before the
            // time (and its 8 px gap) wide, to within one letter (at most 12 px at 15 px).
            const QString whole = c.displayName.left(256);
            // An uncut name has nothing more to prove here; the overlap checks above already hold
            // for it.
            if (g.nameText != c.displayName) {
                ASSERT_TRUE(g.nameText.endsWith(QChar(0x2026))) << g.nameText.toStdString();
                // Without its "…" the shown text must be the start of the name. Only the first 256
                // units are compared, so a cut name that kept more than that would fail too.
                EXPECT_TRUE(whole.startsWith(g.nameText.chopped(1))) << g.nameText.toStdString();
                // The line runs from x0 to 8 px before the time. If x0 were 60 and the time began
                // at 260, it would be 192 px long, and the name would need at least 192 / 3 - 12 =
                // 52 px.
                EXPECT_GE(g.name.width(), (g.time.left() - 8 - g.x0) / 3 - 12) << g.nameText.toStdString();
            }
            // A short name next to a long availability shows whole.
            if (c.displayName == QLatin1String("Jo")) {
                // Holds even at 280 px with a pin and a three-digit unread count: the availability
                // gives way first, not a name that needs little room.
                EXPECT_EQ(g.nameText, QStringLiteral("Jo"));
            }
        }
    }
}

TEST(ConversationListItem, ConfirmDeleteAndArchivedTile) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    int confirmed = 0;
    // The name is empty on purpose: the question must then use "anna" from the address.
    confirmDeleteConversation(&window, Conversation("anna@brenvoly.de", ""), [&] { ++confirmed; });
    ASSERT_FALSE(ModalOverlay::openOverlays(&window).isEmpty());
    // A click beside the dialog must not count as an answer; it has to be one of the two buttons.
    EXPECT_FALSE(ModalOverlay::openOverlays(&window).last()->isDismissible());
    auto* dialog = ModalOverlay::openOverlays(&window).last()->findChild<GlassDialog*>();
    // Stops the test here, as the lines below use the pointer.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Chat löschen?");
    bool found = false;
    // The text is searched among all labels of the dialog and must match completely, including the
    // line break between the two sentences.
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        found = found || l->text() == "Möchtest du den Chat mit anna wirklich löschen?\nDie Nachrichten werden "
                                      "unwiderruflich entfernt.";
    }
    EXPECT_TRUE(found);
    QTest::mouseClick(overlayButton(&window, "Abbrechen"), Qt::LeftButton);
    // Lets a wrongly queued confirmation arrive before the counter is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(confirmed, 0);
    confirmDeleteConversation(&window, Conversation("anna@brenvoly.de", ""), [&] { ++confirmed; });
    QTest::mouseClick(overlayButton(&window, "Löschen"), Qt::LeftButton);
    // The counter runs on from the cancelled round, so exactly 1 means that only the second dialog
    // confirmed.
    ASSERT_TRUE(testing::waitUntil([&] { return confirmed == 1; }));

    int taps = 0;
    // The first number is the count of archived conversations, the second the unread messages in
    // them. The tile shows the unread number if there is one, here 7, and otherwise the count,
    // here 3. The spoken label always has the count and adds the unread number only above 0.
    ArchivedShelfTile none(3, 0, [&] { ++taps; });
    ArchivedShelfTile some(4, 7, {});
    EXPECT_EQ(none.numberText(), "3");
    EXPECT_EQ(some.numberText(), "7");
    EXPECT_EQ(none.semanticsLabel(), "Archiviert, 3 Unterhaltungen");
    EXPECT_EQ(some.semanticsLabel(), "Archiviert, 4 Unterhaltungen, 7 ungelesen");
    none.resize(300, 48);
    none.show();
    QTest::mouseClick(&none, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(ConversationListItem, RowsSlideOutSpringBackAndPress) {
    QStringList calls;
    // Only the third callback, dismissed, is set; it is the one that both swipes past the
    // threshold are about.
    ConversationListItem::Callbacks cb{{}, {}, [&] { calls << "dismissed"; }, {}};
    QWidget window;
    window.resize(500, 300);
    auto* item = new ConversationListItem(Conversation("anna@brenvoly.de", "Anna"), false, false, {}, false, false, cb,
                                          &window);
    item->setGeometry(0, 0, 500, 72);
    window.show();
    // One complete swipe: press at 450, a single move to x, release there. The offset of the row
    // is x - 450, so 400 gives -50 and 50 gives -400.
    auto swipeTo = [&](int x) {
        QTest::mousePress(item, Qt::LeftButton, Qt::NoModifier, QPoint(450, 30));
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 30), item->mapToGlobal(QPointF(x, 30)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &move);
        QTest::mouseRelease(item, Qt::LeftButton, Qt::NoModifier, QPoint(x, 30));
    };
    // Short of the threshold: the row springs back.
    swipeTo(400);
    // The way back from -50 is animated, so the row reaches 0 only after some turns of the event
    // loop.
    ASSERT_TRUE(testing::waitUntil([&] { return item->swipeOffset() == 0; }));
    // Past it, "Abbrechen": back in place, not dismissed.
    swipeTo(50);
    ASSERT_TRUE(testing::waitUntil([&] { return overlayButton(&window, "Abbrechen") != nullptr; }));
    EXPECT_EQ(item->swipeOffset(), -400);  // the row waits for the answer where it was left
    QTest::mouseClick(overlayButton(&window, "Abbrechen"), Qt::LeftButton);
    // The overlay closing is not enough; the row itself has to return from -400 to 0.
    ASSERT_TRUE(testing::waitUntil([&] { return item->swipeOffset() == 0; }));
    EXPECT_TRUE(calls.isEmpty());
    // "Löschen": the row slides out fully, and only then is it dismissed.
    swipeTo(50);
    ASSERT_TRUE(testing::waitUntil([&] { return overlayButton(&window, "Löschen") != nullptr; }));
    QTest::mouseClick(overlayButton(&window, "Löschen"), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{"dismissed"});
    // Read as soon as the callback has been seen: the row is then at -500, its full width. If it
    // were dismissed before the slide had ended, the offset would still lie between -400 and -500.
    EXPECT_EQ(item->swipeOffset(), -item->width());

    // The archive row's press feedback rises while pressed and falls after the release.
    int taps = 0;
    ArchivedShelfTile tile(3, 0, [&] { ++taps; });
    tile.resize(300, 48);
    tile.show();
    EXPECT_EQ(tile.pressLevel(), 0);
    QTest::mousePress(&tile, Qt::LeftButton);
    // The level climbs from 0 to 1 while the button is held. The test sees only the end value, so
    // the length of the animation can change freely.
    ASSERT_TRUE(testing::waitUntil([&] { return tile.pressLevel() == 1.0; }));
    // Pressing alone is no tap, however long the feedback has been running.
    EXPECT_EQ(taps, 0);
    QTest::mouseRelease(&tile, Qt::LeftButton);
    // The tap is counted with the release itself and does not wait for the feedback to fade.
    EXPECT_EQ(taps, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return tile.pressLevel() == 0.0; }));
}

// ---- conversation actions sheet ---------------------------------------------------------------------

TEST(ConversationActionsSheet, EntriesAndMuteTimes) {
    // The sheet receives the current time as an argument, so mute ends can be compared exactly and
    // nothing depends on the clock.
    const QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(10, 0), QTimeZone::utc());
    // The flags are pinned, muted until, archived. A mute that ends at 10:01 is still running at
    // 10:00 and offers only its removal; one that ended at 09:59 counts as no mute and brings the
    // three durations back. Pin and archive entries switch to their opposites.
    struct Case {
        const char* name;
        ConversationFlags flags;
        QStringList labels;
    } cases[] = {
        {"default", ConversationFlags(),
         {"Anheften", "Stumm: 8 Stunden", "Stumm: 1 Woche", "Stumm: Immer", "Anklopfen (einmal am Tag)", "Archivieren"}},
        {"muted", ConversationFlags(false, now.addSecs(60)),
         {"Anheften", "Stummschaltung aufheben", "Anklopfen (einmal am Tag)", "Archivieren"}},
        {"mute ended", ConversationFlags(false, now.addSecs(-60)),
         {"Anheften", "Stumm: 8 Stunden", "Stumm: 1 Woche", "Stumm: Immer", "Anklopfen (einmal am Tag)", "Archivieren"}},
        {"pinned and archived", ConversationFlags(true, std::nullopt, true),
         {"Nicht mehr anheften", "Stumm: 8 Stunden", "Stumm: 1 Woche", "Stumm: Immer", "Anklopfen (einmal am Tag)",
          "Aus dem Archiv holen"}},
    };
    for (const auto& c : cases) {
        ConversationActionsSheet sheet("anna", c.flags, now, {});
        EXPECT_EQ(sheet.entryLabels(), c.labels) << c.name;
    }
    // Keeps the argument of each mute call. An empty value is a valid entry, as it stands for
    // lifting the mute.
    QList<std::optional<QDateTime>> mutes;
    QStringList calls;
    // In the order pin, mute, knock, archive. Mute is the only one with an argument and is
    // recorded separately, which is why it never appears in calls.
    ConversationActionCallbacks cb{[&] { calls << "pin"; }, [&](std::optional<QDateTime> t) { mutes << t; },
                                   [&] { calls << "knock"; }, [&] { calls << "archive"; }};
    ConversationActionsSheet sheet("anna", ConversationFlags(), now, cb);
    sheet.choose("Stumm: 8 Stunden");
    sheet.choose("Stumm: Immer");
    sheet.choose("Anklopfen (einmal am Tag)");
    // A second sheet is needed, because the entry for lifting the mute exists only while one is
    // running.
    ConversationActionsSheet muted("anna", ConversationFlags(false, now.addSecs(60)), now, cb);
    muted.choose("Stummschaltung aufheben");
    // The elements are accessed by index below, so a wrong count has to end the test here.
    ASSERT_EQ(mutes.size(), 3);
    // Eight hours are 8 * 3600 = 28800 seconds, counted from the given time: 10:00 becomes 18:00.
    EXPECT_EQ(*mutes[0], now.addSecs(28800));
    EXPECT_EQ(*mutes[1], ConversationFlags::forever());
    EXPECT_FALSE(mutes[2].has_value());
    EXPECT_EQ(calls, QStringList{"knock"});

    // Shown over a window: a tap closes the sheet first; dismissing calls nothing.
    QWidget window;
    window.resize(600, 500);
    window.show();
    bool ended = false;
    // Stored in a variable for as long as the coroutine may be suspended, since the captures are
    // read through it. It is started twice below.
    auto run = [&]() -> QCoro::Task<void> {
        // Here the flags come before the name, while the constructor takes the name first.
        co_await ConversationActionsSheet::show(&window, ConversationFlags(), "anna", cb);
        ended = true;
    };
    startDetached(run(), "test");
    QPushButton* archive = overlayButton(&window, "Archivieren");
    ASSERT_NE(archive, nullptr);
    QTest::mouseClick(archive, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    // The list still holds "knock" from the sheet above, so the tap has added exactly one entry.
    EXPECT_EQ(calls, (QStringList{"knock", "archive"}));
    // Must be cleared before the second run, or the wait for its end would pass at once.
    ended = false;
    startDetached(run(), "test");
    ModalOverlay::openOverlays(&window).last()->dismiss();
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    // Dismissing has ended the coroutine like a tap does, but the list has not grown.
    EXPECT_EQ(calls, (QStringList{"knock", "archive"}));
}

// ---- contact info panel and lightbox ------------------------------------------------------------------

class StaticLoader : public MediaLoader {
public:
    // Decides by the ending of the address alone: ".png" is loaded, anything else has failed. No
    // state is ever "loading", so a test never has to wait for a picture. Each address asked for
    // is noted in asked.
    State state(const QString& url) override {
        asked << url;
        return url.endsWith(".png") ? State::loaded : State::failed;
    }
    QPixmap pixmap(const QString&) const override {
        // The same small picture for every address, which is enough for a view to have something
        // to draw and scale.
        QPixmap pm(40, 30);
        pm.fill(Qt::darkCyan);
        return pm;
    }
    QStringList asked;
};

TEST(ContactInfoPanel, TabsEmptyNoticesAndOpening) {
    StaticLoader loader;
    ContactInfoCallbacks none;
    // Empty functions stand in for the address resolver and the size formatter, as a panel without
    // media has nothing to resolve or format.
    ContactInfoPanel empty("anna", "anna@brenvoly.de", false, "", {}, {}, {}, &loader, none);
    EXPECT_EQ(empty.tabs()->tabText(0), "Medien 0");
    EXPECT_EQ(empty.tabs()->tabText(1), "Dateien 0");
    EXPECT_EQ(empty.tabs()->tabText(2), "Links 0");
    // The pages follow the tabs: 0 media, 1 files, 2 links. For an empty list the page is a plain
    // label with the notice, so the cast to QLabel succeeds.
    EXPECT_EQ(qobject_cast<QLabel*>(empty.pages()->widget(2))->text(), "// Noch keine Links geteilt");
    EXPECT_EQ(qobject_cast<QLabel*>(empty.pages()->widget(0))->text(), "// Noch keine Medien geteilt");

    // One message for each way into the panel. Image and video share the media tab, which
    // therefore counts 2; the link is found inside the text of an ordinary message. The times rise
    // by a minute, so the order by age is unambiguous.
    const ConversationMedia shared = collectConversationMedia({
        media("i", "image", {{"fileUrl", "/u/p.png"}}, at(9, 0)),
        media("v", "video", {{"fileUrl", "/u/v.mp4"}}, at(9, 1)),
        media("f", "file", {{"fileUrl", "/u/d.pdf"}, {"fileSize", 1536}}, at(9, 2)),
        text("l", "siehe https://a.de/x", at(9, 3)),
    });
    QStringList opened;
    // In the order media, file, link, close. Each entry gets a prefix, so the list shows which
    // callback was used as well as the address.
    ContactInfoCallbacks cb{[&](const QString& u) { opened << "media:" + u; }, [&](const QString& u) { opened << "file:" + u; },
                            [&](const QString& u) { opened << "link:" + u; }, [&] { opened << "close"; }};
    auto resolve = [](const QString& p) { return "https://m.test" + p; };
    ContactInfoPanel panel("anna", "anna@brenvoly.de", true, "online", shared, resolve,
                           [](std::int64_t n) { return QString::number(n) + " B"; }, &loader, cb);
    panel.resize(420, 560);
    panel.show();
    EXPECT_EQ(panel.tabs()->currentIndex(), 0);
    EXPECT_EQ(panel.tabs()->tabText(0), "Medien 2");
    // With content the page is a grid and no longer a label; the cast would return nullptr for the
    // notice.
    auto* grid = qobject_cast<MediaGridView*>(panel.pages()->widget(0));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), 3);
    // Paints the grid immediately, without waiting for the event loop, before its first cell is
    // clicked.
    grid->viewport()->repaint();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->cellRect(0).center());  // newest: video
    // Switching the tab must also switch the page, because the list is then taken from
    // currentWidget().
    panel.tabs()->setCurrentIndex(1);
    auto* files = qobject_cast<MediaListView*>(panel.pages()->currentWidget());
    ASSERT_NE(files, nullptr);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier, files->rowRect(0).center());
    panel.tabs()->setCurrentIndex(2);
    auto* links = qobject_cast<MediaListView*>(panel.pages()->currentWidget());
    QTest::mouseClick(links->viewport(), Qt::LeftButton, Qt::NoModifier, links->rowRect(0).center());
    // Media and file addresses went through the resolver. The link is passed on as it was written,
    // without the prefix.
    EXPECT_EQ(opened, (QStringList{"media:https://m.test/u/v.mp4", "file:https://m.test/u/d.pdf", "link:https://a.de/x"}));
}

// Name, address and status are one line each beside the close button: whole, or their start with
// "…", never cut through a letter or under the button, at every width and for a name of 1 MiB.
// Screen readers read them whole.
TEST(ContactInfoPanel, HeaderLinesShowWholeOrElidedBesideTheCloseButton) {
    StaticLoader loader;
    const QString jid = QStringLiteral("jörg.müller-lüdenscheidt@brenvoly.de");
    // An ordinary name, one that looks like markup and one of 1 MiB. The second must appear with
    // its tags as visible characters.
    const QString names[] = {QStringLiteral("Jörg Müller"), QStringLiteral("<img src=\"file:///dev/zero\"> <b>Fett</b>"),
                             QString(1024 * 1024, QLatin1Char('W'))};
    for (const QString& name : names) {
        for (const int width : {452, 240, 200}) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(name.left(20)).toStdString());
            ContactInfoPanel panel(name, jid, true, QStringLiteral("online seit 09:15, zuletzt am Telefon"), {}, {}, {},
                                   &loader, ContactInfoCallbacks{});
            panel.resize(width, 480);
            panel.show();
            // The layout has to settle at the new width before the labels are measured.
            QApplication::processEvents();
            auto* nameLabel = panel.findChild<QLabel*>(QStringLiteral("contactInfoName"));
            auto* jidLabel = panel.findChild<QLabel*>(QStringLiteral("contactInfoJid"));
            auto* status = panel.findChild<QLabel*>(QStringLiteral("contactInfoStatus"));
            ASSERT_TRUE(nameLabel && jidLabel && status);
            // The button is recognised by its tooltip among the icon buttons of the panel, so
            // changing that text means changing it here too.
            ChatIconButton* close = nullptr;
            for (auto* b : panel.findChildren<ChatIconButton*>()) {
                if (b->toolTip() == QStringLiteral("Schließen")) close = b;
            }
            ASSERT_NE(close, nullptr);
            EXPECT_TRUE(testing::labelShowsWholeOrElided(nameLabel, name));
            EXPECT_TRUE(testing::labelShowsWholeOrElided(jidLabel, jid));
            EXPECT_TRUE(testing::labelShowsWholeOrElided(status, QStringLiteral("online seit 09:15, zuletzt am Telefon")));
            // Includes the close button, so a line that runs on beneath it is caught as well as
            // lines that cover each other.
            EXPECT_TRUE(testing::noneOverlap({nameLabel, jidLabel, status, close}));
            // The whole name, or the start of a huge one.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(nameLabel)->text(QAccessible::Name), brenvoly::boundedText(name, brenvoly::kShownLineMaxUnits));
            // Only "Jörg Müller" has fewer than 20 characters. The check above would accept it
            // elided, but at 452 px there is room for all of it.
            if (width == 452 && name.size() < 20) {
                EXPECT_EQ(nameLabel->text(), name);
            }
        }
    }
}

// The orange indicator lies under the selected tab, whichever it is, at the narrowest panel too.
TEST(ContactInfoPanel, IndicatorUnderliesTheSelectedTab) {
    StaticLoader loader;
    ContactInfoPanel panel("anna", "anna@brenvoly.de", false, "", {}, {}, {}, &loader, ContactInfoCallbacks{});
    for (const int width : {420, 260}) {
        panel.resize(width, 560);
        panel.show();
        QApplication::processEvents();
        QTabBar* tabs = panel.tabs();
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            // What is drawn is tested, not a stored position. The image is measured in device
            // pixels, so on a scaled screen it is larger than the widget by the factor dpr.
            const QImage img = tabs->grab().toImage();
            const qreal dpr = img.devicePixelRatio();
            // -1 means no orange pixel yet. It also ends the search: the outer loop goes up from
            // the bottom edge through at most four logical pixels and stops after the first row
            // that had one.
            int first = -1;
            int last = -1;
            // The lowest row that holds the indicator.
            for (int y = img.height() - 1; y >= img.height() - 4 * dpr && first < 0; --y) {
                for (int x = 0; x < img.width(); ++x) {
                    // Only pixels of exactly this colour count. Blended pixels at the ends are
                    // missed, one reason why the comparison below allows a difference of 1.
                    if (img.pixel(x, y) == QColor::fromRgba(ui::colors::orange).rgb()) {
                        // first stays at the leftmost match while last moves on to the rightmost.
                        if (first < 0) first = x;
                        last = x;
                    }
                }
            }
            const QRect tab = tabs->tabRect(i);
            // Without an indicator first is still -1, and the positions below would mean nothing.
            ASSERT_GE(first, 0) << "width " << width << " tab " << i;
            EXPECT_NEAR(first / dpr, tab.left(), 1) << "width " << width << " tab " << i;
            // QRect::right() is the last pixel inside the tab, just as last is the last orange
            // one. For a tab from 140 with a width of 140 it is 279; at a factor of 2 the last
            // device pixel is 559, and 559 / 2 = 279.5 is within 1.
            EXPECT_NEAR(last / dpr, tab.right(), 1) << "width " << width << " tab " << i;
            // The tabs share the bar's width, so the indicator is under this tab only.
            EXPECT_GT(tab.width(), width / 4) << "width " << width << " tab " << i;
        }
    }
}

// The marks a row shows beside its name are its description for screen readers; the avatar, whose
// name the row's label already starts with, is not read a second time.
TEST(ConversationListItem, ScreenReadersReadTheMarksAndNotTheAvatar) {
    // The unset badge fields must not leave gaps or stray commas in the description.
    ConversationBadges badges;
    badges.trustEmoji = QStringLiteral("🛡️");
    badges.availability = QStringLiteral("abends");
    ConversationListItem item(Conversation("anna@brenvoly.de", "anna", {text("1", "hallo", localAt(9, 5))}, localAt(9, 5)),
                              false, true, badges, true, false, {});
    item.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&item);
    ASSERT_NE(iface, nullptr);
    // The marks stay out of the name, which is the same label as for a row without them.
    EXPECT_EQ(iface->text(QAccessible::Name), "anna, online, hallo, 09:05");
    // Trust level, availability and pin, in this order. The trust emoji gets a word in front,
    // since its symbol alone would say little when read aloud.
    EXPECT_EQ(iface->text(QAccessible::Description), "Vertrauensstufe 🛡️, abends, Angeheftet");
    // Visits the row and everything below it, using the list as a stack, so an avatar nested in
    // another element would be found too.
    QList<QAccessibleInterface*> todo{iface};
    while (!todo.isEmpty()) {
        QAccessibleInterface* i = todo.takeLast();
        // A picture exposed to screen readers has the role Graphic; the name in the message tells
        // which one it was.
        EXPECT_NE(i->role(), QAccessible::Graphic) << i->text(QAccessible::Name).toStdString();
        for (int c = 0; c < i->childCount(); ++c) todo << i->child(c);
    }
    // With no badge and no pin the description is empty, not a list of empty parts.
    ConversationListItem plain(Conversation("b@brenvoly.de", "b"), false, false, {}, false, false, {});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Description), "");
}

// A loader whose answer the test sets.
class SettableLoader : public MediaLoader {
public:
    // The same answer for every address, read from now at the time of the call. Changing now
    // informs nobody, so a test has to emit finished() afterwards.
    State state(const QString&) override { return now; }
    QPixmap pixmap(const QString&) const override { return {}; }
    State now = State::loading;
};

// The viewer's failure is read as well as shown, once it happens.
TEST(ImageLightbox, ScreenReadersHearThatThePictureFailed) {
    // Declared before the viewers that hold a pointer to it, so it is destroyed after them.
    SettableLoader loader;
    ImageLightbox box("https://m.test/p.png", &loader, {});
    box.resize(600, 400);
    box.show();
    // Fetched once and asked again later: the description has to change on the same interface a
    // screen reader may already hold.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "Bild");
    // While the picture is still loading there is no failure to announce.
    EXPECT_EQ(iface->text(QAccessible::Description), "");
    // Set before the signal, because a receiver that asks for the state during the emit must
    // already find the failure.
    loader.now = MediaLoader::State::failed;
    emit loader.finished(QStringLiteral("https://m.test/p.png"));
    EXPECT_EQ(iface->text(QAccessible::Description), "Bild konnte nicht geladen werden");
    // Here the failure is known when the viewer is built, so the description is there from the
    // start without any signal.
    ImageLightbox none(QString(), &loader, {});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&none)->text(QAccessible::Description),
              "Bild konnte nicht geladen werden");
}

TEST(ImageLightbox, EscapeAndCloseButtonClose) {
    StaticLoader loader;
    int closed = 0;
    // Closing is left to the callback, which only counts here. The box therefore stays open, and
    // one box can be closed by key and by button in turn.
    ImageLightbox box("https://m.test/p.png", &loader, [&] { ++closed; });
    box.resize(600, 400);
    box.show();
    // Any other key must be ignored, so that Escape alone explains the count of 1 that follows.
    QTest::keyClick(&box, Qt::Key_A);
    EXPECT_EQ(closed, 0);
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    QTest::mouseClick(box.closeButton(), Qt::LeftButton);
    // The button reports through the same callback as the key, which takes the count from 1 to 2.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(box.closeButton()->toolTip(), "Schließen (Esc)");
}

}  // namespace
}  // namespace brenvoly
