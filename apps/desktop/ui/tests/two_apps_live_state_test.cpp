// Two Apps against one test server, logged in through their login screens as two people use
// them: who is online (chat header and list dot, in either login order, both ways), "/suche" on
// both sides and on a second device, the list's preview after a message dissolves, is recalled
// or deleted, unread counts that hold only the peer's messages, and what arrived while logged out.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/chat/chat_entry.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/chat/timeline_rows.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/chat_panel_header.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"
#include "support/task_wait.h"
#include "support/test_chat_server.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

const QString kAlice = normalizeJid(QStringLiteral("alice"));
const QString kBob = normalizeJid(QStringLiteral("bob"));

class TwoAppsLiveStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
        env.server.addAccount(QStringLiteral("carol"), QStringLiteral("pw-carol"));
    }

    // A new App in `folder`, logged in through its login screen (no stored credentials).
    std::unique_ptr<AppRoot> start(const QString& folder, const QString& user) {
        auto root = std::make_unique<AppRoot>(env, dir.path() + QLatin1Char('/') + folder);
        EXPECT_TRUE(root->waitReady());
        logIn(*root, user);
        return root;
    }
    static void logIn(AppRoot& root, const QString& user) {
        root.forgetLoginSetUps();
        EXPECT_TRUE(root.loginThroughScreen(user, QStringLiteral("pw-") + user));
        EXPECT_TRUE(root.waitLoginSetUp(user));
        EXPECT_TRUE(waitUntil([&root] { return root.screen<MainScreen>() != nullptr; }));
    }
    static bool logOut(AppRoot& root) {
        MainScreen* main = root.screen<MainScreen>();
        if (!main) return false;
        main->_confirmLogout();
        if (!main->logoutDialog()) return false;
        for (QPushButton* b : main->logoutDialog()->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Abmelden")) b->click();
        }
        return waitUntil([&root] { return root.router().location() == QLatin1String("/login"); });
    }

    static MainScreen* main(AppRoot& r) { return r.screen<MainScreen>(); }
    static ChatPanel* open(AppRoot& r, const QString& jid) {
        main(r)->_selectChat(jid);
        EXPECT_TRUE(waitUntil([&r, jid] {
            return main(r) && main(r)->chatPanel()->peer() == jid && main(r)->chatPanel()->isVisible();
        }));
        QCoreApplication::processEvents();
        return main(r)->chatPanel();
    }
    // Types and presses Enter; the composer has its answer (the message was kept or not) on return.
    static void typeAndSend(ChatPanel* p, const QString& text) {
        QPlainTextEdit* field = p->composer()->textField();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([p] { return !p->composer()->isSending(); }));
    }
    static std::optional<Message> findBody(AppRoot& r, const QString& peer, const QString& text) {
        for (const Message& m : r.chat().getMessagesForConversation(peer)) {
            if (m.forDisplay().body() == text || (m.isVapor() && m.vaporDisplayText() == text)) return m;
        }
        return std::nullopt;
    }

    // What the conversation list shows for `jid`: its row (none without one).
    static std::optional<ConversationRow> rowOf(AppRoot& r, const QString& jid) {
        if (!main(r)) return std::nullopt;
        for (const ConversationRow& row : main(r)->conversationList()->model().rows()) {
            if (row.kind == ConversationRow::Kind::conversation && row.conversation.jid() == jid) return row;
        }
        return std::nullopt;
    }
    static QString previewOf(AppRoot& r, const QString& jid) {
        const auto row = rowOf(r, jid);
        if (!row || row->conversation.messages().isEmpty()) return {};
        return conversationPreviewText(row->conversation.messages().last());
    }
    // The open chat's header: "online" or "offline" as its status line reads.
    static QString headerStatus(AppRoot& r) {
        if (!main(r) || !main(r)->chatPanel()->isVisible()) return {};
        return main(r)->chatPanel()->header()->statusLabel()->text();
    }

    // Runs "/suche <query>" in the open chat and answers the result's title; closes the result.
    static QString searchThroughCommand(AppRoot& r, ChatPanel* p, const QString& query) {
        typeAndSend(p, QStringLiteral("/suche ") + query);
        QString title;
        const bool shown = waitUntil([&r, &title] {
            for (QLabel* l : r.window().findChildren<QLabel*>(QStringLiteral("searchResultTitle"))) {
                if (l->isVisible()) title = l->text();
            }
            return !title.isEmpty();
        });
        EXPECT_TRUE(shown);
        for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&r.window())) {
            for (QPushButton* b : o->findChildren<QPushButton*>()) {
                if (b->text() == QStringLiteral("Schließen")) b->click();
            }
        }
        EXPECT_TRUE(waitUntil([&r] { return ui::ModalOverlay::openOverlays(&r.window()).isEmpty(); }));
        return title;
    }

    QTemporaryDir dir;
    AppServerEnv env;
};

// Each side sees the other online in the open chat's header and at the list row, in either login
// order; a logout shows as offline on the other side at once, a new login as online again.
TEST_F(TwoAppsLiveStateTest, PresenceShowsBothWaysInEitherLoginOrder) {
    struct Order {
        const char* name;
        QString first;
        QString second;
    };
    const QList<Order> orders{{"alice first", QStringLiteral("alice"), QStringLiteral("bob")},
                              {"bob first", QStringLiteral("bob"), QStringLiteral("alice")}};
    int run = 0;
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        ++run;
        const QString firstJid = normalizeJid(order.first);
        const QString secondJid = normalizeJid(order.second);
        std::unique_ptr<AppRoot> first = start(QStringLiteral("first%1").arg(run), order.first);
        std::unique_ptr<AppRoot> second = start(QStringLiteral("second%1").arg(run), order.second);
        // One message gives both lists a row.
        waitTask(first->chat().sendMessage(secondJid, QStringLiteral("Hallo")));
        ASSERT_TRUE(waitUntil([&] { return findBody(*second, firstJid, QStringLiteral("Hallo")).has_value(); }));
        open(*first, secondJid);
        open(*second, firstJid);

        // The second to log in sees the first online, and the first sees the second.
        ASSERT_TRUE(waitUntil([&] { return headerStatus(*second) == QLatin1String("online"); }));
        ASSERT_TRUE(waitUntil([&] { return rowOf(*second, firstJid) && rowOf(*second, firstJid)->online; }));
        ASSERT_TRUE(waitUntil([&] { return headerStatus(*first) == QLatin1String("online"); }));
        ASSERT_TRUE(waitUntil([&] { return rowOf(*first, secondJid) && rowOf(*first, secondJid)->online; }));

        // The second logs out and in again.
        ASSERT_TRUE(logOut(*second));
        ASSERT_TRUE(waitUntil([&] { return headerStatus(*first) == QLatin1String("offline"); }));
        ASSERT_TRUE(waitUntil([&] { return rowOf(*first, secondJid) && !rowOf(*first, secondJid)->online; }));
        logIn(*second, order.second);
        open(*second, firstJid);
        ASSERT_TRUE(waitUntil([&] { return headerStatus(*first) == QLatin1String("online"); }));
        ASSERT_TRUE(waitUntil([&] { return headerStatus(*second) == QLatin1String("online"); }));
        ASSERT_TRUE(waitUntil([&] { return rowOf(*second, firstJid) && rowOf(*second, firstJid)->online; }));

        // The first logs out: the second sees it offline.
        ASSERT_TRUE(logOut(*first));
        ASSERT_TRUE(waitUntil([&] { return headerStatus(*second) == QLatin1String("offline"); }));
        ASSERT_TRUE(waitUntil([&] { return rowOf(*second, firstJid) && !rowOf(*second, firstJid)->online; }));
    }
}

// A word exchanged a moment ago is found by "/suche" on both sides, and on a second device of
// the same user that logged in afterwards.
TEST_F(TwoAppsLiveStateTest, SearchFindsAnExchangedWordOnBothSidesAndOnASecondDevice) {
    std::unique_ptr<AppRoot> a = start(QStringLiteral("a"), QStringLiteral("alice"));
    std::unique_ptr<AppRoot> b = start(QStringLiteral("b"), QStringLiteral("bob"));
    ChatPanel* pa = open(*a, kBob);
    typeAndSend(pa, QStringLiteral("Treffpunkt am Bahnhof"));
    ASSERT_TRUE(waitUntil([&] { return findBody(*b, kAlice, QStringLiteral("Treffpunkt am Bahnhof")).has_value(); }));
    ChatPanel* pb = open(*b, kAlice);
    typeAndSend(pb, QStringLiteral("Ich warte am Kiosk"));
    ASSERT_TRUE(waitUntil([&] { return findBody(*a, kBob, QStringLiteral("Ich warte am Kiosk")).has_value(); }));

    const QString oneHit = QStringLiteral("1 Treffer für „%1\"");
    struct Case {
        const char* name;
        AppRoot* root;
        ChatPanel* panel;
        QString query;
    };
    const QList<Case> cases{{"alice, her own word", a.get(), pa, QStringLiteral("bahnhof")},
                            {"alice, bob's word", a.get(), pa, QStringLiteral("KIOSK")},
                            {"bob, his own word", b.get(), pb, QStringLiteral("kiosk warte")},
                            {"bob, alice's word", b.get(), pb, QStringLiteral("Treffpunkt")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(searchThroughCommand(*c.root, c.panel, c.query), oneHit.arg(c.query));
    }
    EXPECT_EQ(searchThroughCommand(*a, pa, QStringLiteral("Zeppelin")), QStringLiteral("Nichts gefunden"));

    // Alice's second device.
    std::unique_ptr<AppRoot> second = start(QStringLiteral("a2"), QStringLiteral("alice"));
    ChatPanel* p2 = open(*second, kBob);
    EXPECT_EQ(searchThroughCommand(*second, p2, QStringLiteral("kiosk")), oneHit.arg(QStringLiteral("kiosk")));
    EXPECT_EQ(searchThroughCommand(*second, p2, QStringLiteral("bahnhof")), oneHit.arg(QStringLiteral("bahnhof")));
}

// The list's preview follows the conversation's last message at once when a vapor message
// dissolves on the screen, when the peer recalls a message and when one is deleted.
TEST_F(TwoAppsLiveStateTest, TheListPreviewFollowsADissolvedRecalledOrDeletedMessage) {
    std::unique_ptr<AppRoot> a = start(QStringLiteral("a"), QStringLiteral("alice"));
    std::unique_ptr<AppRoot> b = start(QStringLiteral("b"), QStringLiteral("bob"));
    waitTask(a->chat().sendMessage(kBob, QStringLiteral("Vorher")));
    ASSERT_TRUE(waitUntil([&] { return previewOf(*b, kAlice) == QLatin1String("Vorher"); }));

    // A vapor message from Alice dissolves on Bob's open chat: its text leaves his list too.
    ChatPanel* pb = open(*b, kAlice);
    pb->timeline()->setTickInterval(5);  // one tick stands for a second
    ChatPanel* pa = open(*a, kBob);
    pa->composer()->vaporToggle()->click();
    ASSERT_TRUE(pa->vaporMode());
    typeAndSend(pa, QStringLiteral("Nur kurz lesbar"));
    ASSERT_TRUE(waitUntil([&] { return findBody(*b, kAlice, QStringLiteral("Nur kurz lesbar")).has_value(); }));
    const Message vapor = *findBody(*b, kAlice, QStringLiteral("Nur kurz lesbar"));
    ASSERT_TRUE(waitUntil([&] { return previewOf(*b, kAlice).contains(QStringLiteral("Nur kurz lesbar")); }));
    ASSERT_TRUE(waitUntil([&] { return pb->timeline()->rowOfMessage(vapor.id()) >= 0; }));
    pb->timeline()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([&] {
        const BubbleViewState* s = pb->timeline()->viewStateOf(vapor.id());
        return s && s->expired;
    }));
    ASSERT_TRUE(waitUntil([&] { return !previewOf(*b, kAlice).contains(QStringLiteral("Nur kurz lesbar")); }));

    // Bob recalls his last message: Alice's preview goes back to the message before it.
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Zurueck damit")));
    ASSERT_TRUE(waitUntil([&] { return previewOf(*a, kBob) == QLatin1String("Zurueck damit"); }));
    const Message recalled = *findBody(*b, kAlice, QStringLiteral("Zurueck damit"));
    ASSERT_TRUE(waitTask(b->chat().recallMessage(kAlice, recalled.id())));
    ASSERT_TRUE(waitUntil([&] { return !previewOf(*a, kBob).contains(QStringLiteral("Zurueck damit")); }));
    ASSERT_TRUE(waitUntil([&] { return !previewOf(*b, kAlice).contains(QStringLiteral("Zurueck damit")); }));

    // Alice deletes her last message: her preview shows the one before.
    waitTask(a->chat().sendMessage(kBob, QStringLiteral("Weg damit")));
    ASSERT_TRUE(waitUntil([&] { return previewOf(*a, kBob) == QLatin1String("Weg damit"); }));
    waitTask(a->chat().deleteMessage(kBob, findBody(*a, kBob, QStringLiteral("Weg damit"))->id()));
    ASSERT_TRUE(waitUntil([&] { return !previewOf(*a, kBob).contains(QStringLiteral("Weg damit")); }));
}

// The unread divider counts the peer's unread messages only, and the badge of the open chat
// stays at 0 while messages arrive in it, also across the list's refresh from the server.
TEST_F(TwoAppsLiveStateTest, UnreadCountsHoldOnlyThePeersMessagesAndTheOpenChatStaysRead) {
    std::unique_ptr<AppRoot> a = start(QStringLiteral("a"), QStringLiteral("alice"));
    std::unique_ptr<AppRoot> b = start(QStringLiteral("b"), QStringLiteral("bob"));
    // Bob writes three, Alice answers one in between (from her App, her chat with Bob closed).
    waitTask(a->chat().sendMessage(kBob, QStringLiteral("Hallo Bob")));
    ASSERT_TRUE(waitUntil([&] { return findBody(*b, kAlice, QStringLiteral("Hallo Bob")).has_value(); }));
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("eins")));
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("zwei")));
    ASSERT_TRUE(waitUntil([&] { return findBody(*a, kBob, QStringLiteral("zwei")).has_value(); }));
    waitTask(a->chat().sendMessage(kBob, QStringLiteral("eigene")));
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("drei")));
    ASSERT_TRUE(waitUntil([&] { return rowOf(*a, kBob) && rowOf(*a, kBob)->conversation.unreadCount() == 3; }));

    // Opening shows the divider before "eins" with the peer's three messages, not four.
    ChatPanel* pa = open(*a, kBob);
    const QString eins = findBody(*a, kBob, QStringLiteral("eins"))->id();
    ASSERT_EQ(pa->firstUnreadId(), eins);
    ASSERT_TRUE(waitUntil([&] { return pa->timeline()->rowOfMessage(eins) > 0; }));
    const ChatEntryList& rows = pa->timeline()->entries();
    const int row = pa->timeline()->rowOfMessage(eins);
    ASSERT_EQ(rows[row - 1]->kind(), ChatEntry::Kind::unreadDivider);
    EXPECT_EQ(static_cast<const UnreadDividerEntry&>(*rows[row - 1]).count(), 3);
    ASSERT_TRUE(waitUntil([&] { return rowOf(*a, kBob)->conversation.unreadCount() == 0; }));

    // While the chat is open (whether Alice's window is the active one or not) what arrives is
    // read: the badge stays 0, on the screen and at the server, also after the list's refresh.
    for (int i = 0; i < 3; ++i) waitTask(b->chat().sendMessage(kAlice, QStringLiteral("offen %1").arg(i)));
    ASSERT_TRUE(waitUntil([&] { return findBody(*a, kBob, QStringLiteral("offen 2")).has_value(); }));
    // The divider stays before "eins" and keeps counting the three that were unread when the
    // chat was opened: the three that arrived since are read, as the badge says.
    const QString offen2 = findBody(*a, kBob, QStringLiteral("offen 2"))->id();
    ASSERT_TRUE(waitUntil([&] { return pa->timeline()->rowOfMessage(offen2) > 0; }));
    {
        const ChatEntryList& now = pa->timeline()->entries();
        const int at = pa->timeline()->rowOfMessage(eins);
        ASSERT_GT(at, 0);
        ASSERT_EQ(now[at - 1]->kind(), ChatEntry::Kind::unreadDivider);
        EXPECT_EQ(static_cast<const UnreadDividerEntry&>(*now[at - 1]).count(), 3);
        EXPECT_EQ(timelineRowText(*now[at - 1]).toStdString(), "3 ungelesene Nachrichten");
    }
    ASSERT_TRUE(waitUntil([&] { return env.chat.unreadCount(QStringLiteral("alice"), QStringLiteral("bob")) == 0; }));
    env.server.clearReceived();
    a->chat().requestConversations();
    ASSERT_TRUE(env.server.waitForFrame(QStringLiteral("alice"), QStringLiteral("conversations")).has_value());
    // A frame behind the server's answer tells when Alice's App has handled the answer.
    Json carolOnline = Json::object();
    carolOnline["username"] = "carol";
    carolOnline["status"] = "online";
    env.server.sendToUser(QStringLiteral("alice"), TestServer::makeFrame(QStringLiteral("presence"), carolOnline));
    ASSERT_TRUE(waitUntil([&] { return a->chat().isUserOnline(normalizeJid(QStringLiteral("carol"))); }));
    EXPECT_EQ(a->chat().getConversation(kBob)->unreadCount(), 0);
    EXPECT_EQ(rowOf(*a, kBob)->conversation.unreadCount(), 0);

    // Another chat open: Bob's next message counts again, one for one.
    main(*a)->_selectChat(normalizeJid(QStringLiteral("carol")));
    // Opening tells the server that Carol's conversation is read: then it is the open one.
    ASSERT_TRUE(waitUntil([&] {
        for (const Json& f : env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("conversation_read"))) {
            if (f["payload"].value("contactJid", std::string()) == "carol") return true;
        }
        return false;
    }));
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("spaeter")));
    ASSERT_TRUE(waitUntil([&] { return rowOf(*a, kBob) && rowOf(*a, kBob)->conversation.unreadCount() == 1; }));
}

// What the peer sent while Alice was logged out arrives with the catch-up after her next login,
// while the login also restores her backup and loads her history again: each message shows once,
// in the engine and in the list's record.
TEST_F(TwoAppsLiveStateTest, MessagesSentWhileLoggedOutShowOnceAfterTheNextLogin) {
    std::unique_ptr<AppRoot> a = start(QStringLiteral("a"), QStringLiteral("alice"));
    std::unique_ptr<AppRoot> b = start(QStringLiteral("b"), QStringLiteral("bob"));
    waitTask(a->chat().sendMessage(kBob, QStringLiteral("Hallo Bob")));
    ASSERT_TRUE(waitUntil([&] { return findBody(*b, kAlice, QStringLiteral("Hallo Bob")).has_value(); }));
    const auto once = [](const QList<Message>& messages) {
        QStringList twice;
        QSet<QString> seen;
        for (const Message& m : messages) {
            if (seen.contains(m.id())) twice << m.forDisplay().body();
            seen.insert(m.id());
        }
        return twice.join(QStringLiteral(", ")).toStdString();
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(logOut(*a));
        const QString first = QStringLiteral("weg %1 eins").arg(round);
        const QString second = QStringLiteral("weg %1 zwei").arg(round);
        waitTask(b->chat().sendMessage(kAlice, first));
        waitTask(b->chat().sendMessage(kAlice, second));
        logIn(*a, QStringLiteral("alice"));
        // Either may come first: one can arrive live while the other is in the catch-up.
        ASSERT_TRUE(waitUntil([&] { return findBody(*a, kBob, first) && findBody(*a, kBob, second); }));
        EXPECT_EQ(once(a->chat().getMessagesForConversation(kBob)), "");
        ASSERT_TRUE(a->chat().getConversation(kBob).has_value());
        EXPECT_EQ(once(a->chat().getConversation(kBob)->messages()), "");
    }
}

}  // namespace
}  // namespace brenvoly::testing
