// Two complete client stacks under real traffic through the loopback TLS server: a burst of
// texts from both sides at once, then a long exchange while the server drops one side's
// connection at seeded random points. Nothing may be lost or duplicated, each sender's texts
// arrive in the order they were written, and every text ends delivered or read.
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "chat_client_stack.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/json_util.h"
#include "shared/util/log.h"
#include "support/test_chat_server.h"
#include "support/test_server.h"

namespace brenvoly::testing {
namespace {

const QString kPassword = QStringLiteral("password-123");
constexpr quint32 kDropSeed = 20261216;

QString textOf(const QString& sender, int n) {
    return QStringLiteral("%1 %2").arg(sender).arg(n, 4, 10, QLatin1Char('0'));
}

class ChatSoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env = std::make_unique<ChatServerEnv>();
        env->server.addAccount(QStringLiteral("alice"), kPassword);
        env->server.addAccount(QStringLiteral("bob"), kPassword);
        alice = std::make_unique<ChatClientStack>(*env, dir.filePath(QStringLiteral("alice")));
        bob = std::make_unique<ChatClientStack>(*env, dir.filePath(QStringLiteral("bob")));
        ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
        ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    }

    // Starts `count` texts of `from` to `to`, numbered on from `next`, without waiting.
    static void send(ChatClientStack& from, const ChatClientStack& to, int& next, int count) {
        for (int i = 0; i < count; ++i) {
            startDetached(from.chat().sendMessage(to.user(), textOf(from.user(), next++)),
                          QStringLiteral("sending"));
        }
    }

    // What `holder` holds of `sender`'s texts in the conversation with `peer` (default: the
    // sender), in list order (their numbers).
    static QList<int> received(ChatClientStack& holder, const ChatClientStack& sender,
                               const QString& peer = {}) {
        QList<int> numbers;
        const QString prefix = sender.user() + QLatin1Char(' ');
        for (const Message& m : holder.chat().getMessagesForConversation(peer.isEmpty() ? sender.jid() : peer)) {
            if (normalizeJid(m.fromJid()) == sender.jid() && m.body().startsWith(prefix)) {
                numbers.append(m.body().mid(prefix.size()).toInt());
            }
        }
        return numbers;
    }

    // The sender's own texts that have not reached "delivered" yet.
    static int notDelivered(ChatClientStack& sender, const ChatClientStack& receiver) {
        int n = 0;
        for (const Message& m : sender.chat().getMessagesForConversation(receiver.jid())) {
            if (normalizeJid(m.fromJid()) == sender.jid() && m.status() < MessageStatus::delivered) ++n;
        }
        return n;
    }

    // Each of 0 .. total-1 exactly once and in order.
    static void expectAllInOrder(const QList<int>& numbers, int total, const char* who) {
        SCOPED_TRACE(who);
        QHash<int, int> seen;
        for (int n : numbers) seen[n] += 1;
        int missing = 0, twice = 0;
        for (int i = 0; i < total; ++i) {
            if (seen.value(i) == 0) ++missing;
            if (seen.value(i) > 1) ++twice;
        }
        EXPECT_EQ(missing, 0) << "lost";
        EXPECT_EQ(twice, 0) << "duplicated";
        EXPECT_EQ(numbers.size(), total);
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "out of order";
    }

    QTemporaryDir dir;
    std::unique_ptr<ChatServerEnv> env;
    std::unique_ptr<ChatClientStack> alice;
    std::unique_ptr<ChatClientStack> bob;
};

TEST_F(ChatSoakTest, BurstFromBothSidesThenTrafficThroughTwentyDrops) {
    QElapsedTimer clock;
    clock.start();
    int nextA = 0, nextB = 0;
    // One exchange first, so both sessions stand (starting them at the same moment from both
    // sides is a case of its own).
    send(*alice, *bob, nextA, 1);
    ASSERT_TRUE(waitUntil([&] { return received(*bob, *alice).size() == 1; }));
    send(*bob, *alice, nextB, 1);
    ASSERT_TRUE(waitUntil([&] { return received(*alice, *bob).size() == 1; }));

    // 200 texts each way, started at the same moment.
    for (int i = 0; i < 200; ++i) {
        send(*alice, *bob, nextA, 1);
        send(*bob, *alice, nextB, 1);
    }
    ASSERT_TRUE(waitUntil([&] {
        return received(*bob, *alice).size() >= nextA && received(*alice, *bob).size() >= nextB;
    }, 120000)) << received(*bob, *alice).size() << " / " << received(*alice, *bob).size();
    const qint64 burstMs = clock.elapsed();

    // 1,000 texts in total (500 each way) while Bob's connection is dropped 20 times at seeded
    // points among them. Sent in rounds, so the drops fall all over the exchange.
    env->chat->scheduleDrops(QStringLiteral("bob"), 20, 1000, kDropSeed);
    const int before = static_cast<int>(env->chat->messages().size());
    for (int round = 0; round < 50; ++round) {
        send(*alice, *bob, nextA, 10);
        send(*bob, *alice, nextB, 10);
        const int wanted = before + (round + 1) * 20 - 40;
        ASSERT_TRUE(waitUntil([&] { return static_cast<int>(env->chat->messages().size()) >= wanted; }, 120000))
            << "round " << round;
    }
    ASSERT_TRUE(waitUntil([&] {
        return received(*bob, *alice).size() >= nextA && received(*alice, *bob).size() >= nextB &&
               alice->authenticated() && bob->authenticated();
    }, 120000)) << received(*bob, *alice).size() << " / " << received(*alice, *bob).size();
    EXPECT_EQ(env->chat->dropsDone(), 20);

    // Both read the conversation: every text ends read (or at least delivered).
    alice->chat().setCurrentChatJid(bob->jid());
    bob->chat().setCurrentChatJid(alice->jid());
    EXPECT_TRUE(waitUntil([&] { return notDelivered(*alice, *bob) == 0 && notDelivered(*bob, *alice) == 0; },
                          120000))
        << notDelivered(*alice, *bob) << " / " << notDelivered(*bob, *alice);
    // One more full catch-up on each side, handled to its end: a late redelivery would show up
    // as a duplicate now.
    const QString newest = json::isoUtc(env->chat->messages().last().time);
    for (ChatClientStack* side : {alice.get(), bob.get()}) {
        const int before = side->framesHandled(QStringLiteral("messages_since"));
        side->chat().requestMessagesSince(std::nullopt);
        ASSERT_TRUE(waitUntil([&] {
            return side->framesHandled(QStringLiteral("messages_since")) > before &&
                   side->chat().lastSince().value_or(QString()) == newest;
        }));
    }

    expectAllInOrder(received(*bob, *alice), nextA, "Alice's texts at Bob");
    expectAllInOrder(received(*alice, *bob), nextB, "Bob's texts at Alice");
    // Each sender's own list holds each of its texts once, in order.
    expectAllInOrder(received(*alice, *alice, bob->jid()), nextA, "Alice's own texts");
    expectAllInOrder(received(*bob, *bob, alice->jid()), nextB, "Bob's own texts");
    std::printf("[ SOAK ] burst 2x200 in %lld ms; 2x500 with %d drops of Bob; total %lld ms; "
                "server kept %lld frames for %d + %d texts\n",
                static_cast<long long>(burstMs), env->chat->dropsDone(),
                static_cast<long long>(clock.elapsed()),
                static_cast<long long>(env->chat->messages().size()), nextA, nextB);
}

}  // namespace
}  // namespace brenvoly::testing
