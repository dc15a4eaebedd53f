// Two people writing at the same moment: two complete client stacks through the loopback test
// server, with ids of the same millisecond and first messages that cross.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

#include "chat_client_stack.h"
#include "desktop/providers/incoming_message_dispatcher.h"
#include "desktop/services/message_store.h"
#include "shared/models/jid.h"
#include "support/task_wait.h"
#include "support/test_chat_server.h"

namespace brenvoly::testing {
namespace {

const QString kPassword = QStringLiteral("password-123");
const QString kAliceJid = normalizeJid(QStringLiteral("alice"));
const QString kBobJid = normalizeJid(QStringLiteral("bob"));

class ChatTrafficTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env = std::make_unique<ChatServerEnv>();
        env->server.addAccount(QStringLiteral("alice"), kPassword);
        env->server.addAccount(QStringLiteral("bob"), kPassword);
    }

    std::unique_ptr<ChatClientStack> makeStack(const QString& name, ChatTimings timings = {}) {
        return std::make_unique<ChatClientStack>(*env, dir.filePath(name), timings);
    }

    // Every message of the peer in `chat`, as "id:body".
    static QStringList fromPeer(ChatProvider& chat, const QString& peerJid) {
        QStringList out;
        for (const Message& m : chat.getMessagesForConversation(peerJid)) {
            if (normalizeJid(m.fromJid()) == peerJid) out << m.id() + QLatin1Char(':') + m.body();
        }
        return out;
    }
    static QStringList own(ChatProvider& chat, const QString& peerJid) {
        QStringList out;
        for (const Message& m : chat.getMessagesForConversation(peerJid)) {
            if (normalizeJid(m.fromJid()) != peerJid) out << m.id() + QLatin1Char(':') + m.body();
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<ChatServerEnv> env;
};

// Plain-text ids are epoch milliseconds on both sides: two people writing in the same millisecond
// use one id. Each side keeps, stores and restores both messages, live and through the catch-up.
TEST_F(ChatTrafficTest, SameMillisecondIdsFromBothSidesAreBothKept) {
    constexpr qint64 kMoment = 1'760'000'000'000;
    ChatTimings timings;
    timings.idClock = [] { return kMoment; };
    auto alice = makeStack(QStringLiteral("alice"), timings);
    auto bob = makeStack(QStringLiteral("bob"), timings);
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword, true));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword, true));
    const QString first = QString::number(kMoment);
    const QString second = QString::number(kMoment + 1);

    // Live: both write in the same turn of the event loop.
    {
        auto a = alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("live von alice"));
        auto b = bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("live von bob"));
        waitTask(std::move(a));
        waitTask(std::move(b));
    }
    ASSERT_TRUE(waitUntil([&] {
        return fromPeer(bob->chat(), kAliceJid).size() == 1 && fromPeer(alice->chat(), kBobJid).size() == 1;
    }));
    EXPECT_EQ(fromPeer(bob->chat(), kAliceJid), QStringList{first + QStringLiteral(":live von alice")});
    EXPECT_EQ(fromPeer(alice->chat(), kBobJid), QStringList{first + QStringLiteral(":live von bob")});
    EXPECT_EQ(own(bob->chat(), kAliceJid), QStringList{first + QStringLiteral(":live von bob")});
    // A reaction names an id only: it goes to the message of the other side, on both sides.
    waitTask(bob->chat().sendReaction(QStringLiteral("alice"), first, SignalReaction::burn));
    const auto reactionsOn = [](ChatProvider& chat, const QString& peerJid, const QString& fromJid) {
        for (const Message& m : chat.getMessagesForConversation(peerJid)) {
            if (normalizeJid(m.fromJid()) == fromJid) return m.reactions().value(QStringLiteral("bob"));
        }
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !reactionsOn(alice->chat(), kBobJid, kAliceJid).isEmpty(); }));
    EXPECT_EQ(reactionsOn(alice->chat(), kBobJid, kAliceJid), QStringLiteral("🔥"));
    EXPECT_TRUE(reactionsOn(alice->chat(), kBobJid, kBobJid).isEmpty());
    EXPECT_EQ(reactionsOn(bob->chat(), kAliceJid, kAliceJid), QStringLiteral("🔥"));
    EXPECT_TRUE(reactionsOn(bob->chat(), kAliceJid, kBobJid).isEmpty());

    // Through the catch-up: kept on the server, fetched by both afterwards.
    env->chat->setLiveDelivery(false);
    const qsizetype kept = env->chat->messages().size();
    {
        auto a = alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("nachgeholt von alice"));
        auto b = bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("nachgeholt von bob"));
        waitTask(std::move(a));
        waitTask(std::move(b));
    }
    ASSERT_TRUE(waitUntil([&] { return env->chat->messages().size() == kept + 2; }));
    env->chat->setLiveDelivery(true);
    alice->chat().requestMessagesSince(std::nullopt);
    bob->chat().requestMessagesSince(std::nullopt);
    const QStringList aliceFromBob{first + QStringLiteral(":live von bob"), second + QStringLiteral(":nachgeholt von bob")};
    const QStringList bobFromAlice{first + QStringLiteral(":live von alice"),
                                   second + QStringLiteral(":nachgeholt von alice")};
    ASSERT_TRUE(waitUntil([&] {
        return fromPeer(bob->chat(), kAliceJid).size() == 2 && fromPeer(alice->chat(), kBobJid).size() == 2;
    }));
    EXPECT_EQ(fromPeer(bob->chat(), kAliceJid), bobFromAlice);
    EXPECT_EQ(fromPeer(alice->chat(), kBobJid), aliceFromBob);
    // Acknowledgements and receipts reach the user's own copies only.
    ASSERT_TRUE(waitUntil([&] {
        for (const Message& m : alice->chat().getMessagesForConversation(kBobJid)) {
            if (m.fromJid() == kAliceJid && m.status() < MessageStatus::sent) return false;
        }
        return true;
    }));
    bob->chat().setCurrentChatJid(kAliceJid);
    ASSERT_TRUE(waitUntil([&] {
        int read = 0;
        for (const Message& m : alice->chat().getMessagesForConversation(kBobJid)) {
            if (m.fromJid() == kAliceJid && m.status() == MessageStatus::read) ++read;
        }
        return read == 2;
    }));
    for (const Message& m : alice->chat().getMessagesForConversation(kBobJid)) {
        if (m.fromJid() == kBobJid) {
            EXPECT_EQ(m.status(), MessageStatus::delivered) << m.id().toStdString();
        }
    }

    // Both stored: a restart of each side brings all four back from its own files.
    alice->restart();
    bob->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    EXPECT_EQ(fromPeer(bob->chat(), kAliceJid), bobFromAlice);
    EXPECT_EQ(fromPeer(alice->chat(), kBobJid), aliceFromBob);
    EXPECT_EQ(own(bob->chat(), kAliceJid).size(), 2);
    EXPECT_EQ(own(alice->chat(), kBobJid).size(), 2);

    // Both are backed up: a second device of Bob restores each side's message of each id.
    auto device = makeStack(QStringLiteral("bob-2"), timings);
    ASSERT_TRUE(device->login(QStringLiteral("bob"), kPassword, true));
    EXPECT_EQ(fromPeer(device->chat(), kAliceJid), bobFromAlice);
    EXPECT_EQ(own(device->chat(), kAliceJid),
              (QStringList{first + QStringLiteral(":live von bob"), second + QStringLiteral(":nachgeholt von bob")}));
}

// Both send their first message before either has the other's: each side's first session is
// replaced by the other's exchange, and the replaced one is kept and tried. Everything opens on
// both sides, also after a restart.
TEST_F(ChatTrafficTest, SimultaneousFirstMessagesThenTwentyEachWay) {
    auto alice = makeStack(QStringLiteral("alice"));
    auto bob = makeStack(QStringLiteral("bob"));
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));

    // Held by the server until both have set up their own session and sent.
    env->chat->setLiveDelivery(false);
    {
        auto a = alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("a0"));
        auto b = bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("b0"));
        waitTask(std::move(a));
        waitTask(std::move(b));
    }
    ASSERT_TRUE(waitUntil([&] { return env->chat->messages().size() == 2; }));
    env->chat->setLiveDelivery(true);
    alice->chat().requestMessagesSince(std::nullopt);
    bob->chat().requestMessagesSince(std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        return fromPeer(bob->chat(), kAliceJid).size() == 1 && fromPeer(alice->chat(), kBobJid).size() == 1;
    }));

    QStringList expectAtBob{QStringLiteral("a0")};
    QStringList expectAtAlice{QStringLiteral("b0")};
    for (int i = 1; i <= 20; ++i) {
        auto a = alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("a%1").arg(i));
        auto b = bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("b%1").arg(i));
        waitTask(std::move(a));
        waitTask(std::move(b));
        expectAtBob << QStringLiteral("a%1").arg(i);
        expectAtAlice << QStringLiteral("b%1").arg(i);
    }
    const auto bodies = [](ChatProvider& chat, const QString& peerJid) {
        QStringList out;
        for (const Message& m : chat.getMessagesForConversation(peerJid)) {
            if (normalizeJid(m.fromJid()) == peerJid) out << m.body();
        }
        return out;
    };
    ASSERT_TRUE(waitUntil([&] {
        return bodies(bob->chat(), kAliceJid).size() == 21 && bodies(alice->chat(), kBobJid).size() == 21;
    }));
    EXPECT_EQ(bodies(bob->chat(), kAliceJid), expectAtBob);
    EXPECT_EQ(bodies(alice->chat(), kBobJid), expectAtAlice);

    alice->restart();
    bob->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    EXPECT_EQ(bodies(bob->chat(), kAliceJid), expectAtBob);
    EXPECT_EQ(bodies(alice->chat(), kBobJid), expectAtAlice);
    // The sessions go on after the restart, both ways.
    waitTask(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("a-nach")));
    waitTask(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("b-nach")));
    ASSERT_TRUE(waitUntil([&] {
        return bodies(bob->chat(), kAliceJid).size() == 22 && bodies(alice->chat(), kBobJid).size() == 22;
    }));
    EXPECT_EQ(bodies(bob->chat(), kAliceJid).last(), QStringLiteral("a-nach"));
    EXPECT_EQ(bodies(alice->chat(), kBobJid).last(), QStringLiteral("b-nach"));
    EXPECT_FALSE(bodies(bob->chat(), kAliceJid).contains(IncomingMessageDispatcher::kNoSessionText));
}

// Messages deleted, recalled or dissolved on this device stay away: neither the restore of the
// history backup nor the catch-up after a restart brings them back, and vapor messages are never
// backed up at all.
TEST_F(ChatTrafficTest, DeletedRecalledAndDissolvedMessagesStayAwayAfterARestore) {
    ChatTimings timings;
    timings.recallWait = std::chrono::milliseconds(2000);
    auto alice = makeStack(QStringLiteral("alice"), timings);
    auto bob = makeStack(QStringLiteral("bob"), timings);
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword, true));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword, true));
    const auto find = [](ChatProvider& chat, const QString& peerJid, const QString& body) -> std::optional<Message> {
        for (const Message& m : chat.getMessagesForConversation(peerJid)) {
            if (m.body() == body) return m;
        }
        return std::nullopt;
    };
    const auto arrives = [&](ChatClientStack& to, const QString& fromJid, const QString& body) {
        EXPECT_TRUE(waitUntil([&] { return find(to.chat(), fromJid, body).has_value(); })) << body.toStdString();
        return find(to.chat(), fromJid, body).value_or(Message(QString(), QString(), QString(), QString(),
                                                               MessageType::text, QDateTime(), MessageStatus::sent));
    };
    waitTask(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("bleibt")));
    arrives(*bob, kAliceJid, QStringLiteral("bleibt"));
    waitTask(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("von alice gelöscht")));
    const Message ownDeleted = arrives(*bob, kAliceJid, QStringLiteral("von alice gelöscht"));
    waitTask(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("bei alice gelöscht")));
    const Message peersDeleted = arrives(*alice, kBobJid, QStringLiteral("bei alice gelöscht"));
    waitTask(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("zurückgerufen")));
    const Message recalled = arrives(*bob, kAliceJid, QStringLiteral("zurückgerufen"));
    waitTask(alice->chat().sendVaporMessage(QStringLiteral("bob"), QStringLiteral("verdampft"), -1));
    QString vapor;
    ASSERT_TRUE(waitUntil([&] {
        for (const Message& m : bob->chat().getMessagesForConversation(kAliceJid)) {
            if (m.isVapor()) vapor = m.id();
        }
        return !vapor.isEmpty();
    }));

    waitTask(alice->chat().deleteMessage(QStringLiteral("bob"), ownDeleted.id()));
    waitTask(alice->chat().deleteMessage(QStringLiteral("bob"), peersDeleted.id()));
    ASSERT_TRUE(waitTask(alice->chat().recallMessage(QStringLiteral("bob"), recalled.id())));
    ASSERT_TRUE(waitUntil([&] { return !find(bob->chat(), kAliceJid, QStringLiteral("zurückgerufen")); }));
    bob->chat().expireVaporMessage(kAliceJid, vapor);
    alice->chat().expireVaporMessage(kBobJid, vapor);

    // A second device of Alice restores the backup: what was sent is there, vapor never was.
    auto second = makeStack(QStringLiteral("alice-2"), timings);
    ASSERT_TRUE(second->login(QStringLiteral("alice"), kPassword, true));
    EXPECT_TRUE(find(second->chat(), kBobJid, QStringLiteral("bleibt")));
    EXPECT_TRUE(find(second->chat(), kBobJid, QStringLiteral("von alice gelöscht")));
    for (const Message& m : second->chat().getMessagesForConversation(kBobJid)) {
        EXPECT_FALSE(m.isVapor()) << m.id().toStdString();
    }
    second.reset();

    // Each side starts again: backup restore and catch-up bring none of them back.
    const auto bodies = [](ChatProvider& chat, const QString& peerJid) {
        QStringList out;
        for (const Message& m : chat.getMessagesForConversation(peerJid)) out << m.body();
        return out;
    };
    alice->restart();
    bob->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword, true));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword, true));
    ASSERT_TRUE(waitUntil([&] { return alice->chat().lastSince().has_value() && bob->chat().lastSince().has_value(); }));
    EXPECT_EQ(bodies(alice->chat(), kBobJid), QStringList{QStringLiteral("bleibt")});
    EXPECT_EQ(bodies(bob->chat(), kAliceJid),
              (QStringList{QStringLiteral("bleibt"), QStringLiteral("von alice gelöscht"),
                           QStringLiteral("bei alice gelöscht")}));
}

}  // namespace
}  // namespace brenvoly::testing
