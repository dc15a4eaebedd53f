// Work that waits while the user logs out and another logs in on the same engine: it stops
// without touching the next account's lists, store, catch-up point or connection.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

#include "chat_client_stack.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "support/log_capture.h"
#include "support/test_chat_server.h"
#include "support/test_key_server.h"
#include "support/test_server.h"

namespace brenvoly::testing {
namespace {

const QString kPassword = QStringLiteral("password-123");

int countBody(ChatClientStack& holder, const QString& peer, const QString& body) {
    int n = 0;
    for (const Message& m : holder.chat().getMessagesForConversation(normalizeJid(peer))) n += m.body() == body;
    return n;
}

class ChatAccountSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env = std::make_unique<ChatServerEnv>();
        for (const char* user : {"alice", "bob", "dave"}) {
            env->server.addAccount(QString::fromLatin1(user), kPassword);
        }
        device = std::make_unique<ChatClientStack>(*env, dir.filePath(QStringLiteral("device")));
        bob = std::make_unique<ChatClientStack>(*env, dir.filePath(QStringLiteral("bob")));
        ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    }

    QTemporaryDir dir;
    std::unique_ptr<ChatServerEnv> env;
    std::unique_ptr<ChatClientStack> device;  // one engine, used by Alice and Dave in turn
    std::unique_ptr<ChatClientStack> bob;
};

TEST_F(ChatAccountSwitchTest, AFlushWaitingForABundleSendsNothingFromTheNextAccount) {
    device->setBundleWait(std::chrono::seconds(3));
    // Dave has a session with Bob on this device.
    ASSERT_TRUE(device->login(QStringLiteral("dave"), kPassword));
    QCoro::waitFor(device->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("hallo von dave")));
    ASSERT_TRUE(waitUntil([&] { return countBody(*bob, QStringLiteral("dave"), QStringLiteral("hallo von dave")) == 1; }));
    device->logout();

    // Alice has none: her text waits in the flush for Bob's bundle, which does not come.
    ASSERT_TRUE(device->login(QStringLiteral("alice"), kPassword));
    env->keys->setHoldBundles(true);
    LogCapture log;
    QCoro::waitFor(device->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("geheim")));
    ASSERT_TRUE(waitUntil([&] { return env->keys->heldBundleRequests() == 1; }));

    // Meanwhile Alice logs out and Dave logs in: when the wait ends, Dave's session with Bob
    // is there, but Alice's text must not go out from Dave.
    device->logout();
    ASSERT_TRUE(device->login(QStringLiteral("dave"), kPassword));
    ASSERT_TRUE(waitUntil([&] { return log.anyContains(QStringLiteral("Outbox flush stopped: the account changed")); }));
    env->keys->setHoldBundles(false);
    QCoro::waitFor(device->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("wieder dave")));
    ASSERT_TRUE(waitUntil([&] { return countBody(*bob, QStringLiteral("dave"), QStringLiteral("wieder dave")) == 1; }));
    EXPECT_EQ(countBody(*bob, QStringLiteral("dave"), QStringLiteral("geheim")), 0);
    for (const auto& m : env->chat->messagesBetween(QStringLiteral("dave"), QStringLiteral("bob"))) {
        EXPECT_EQ(m.fromUser, QStringLiteral("dave"));
    }
    EXPECT_EQ(env->chat->messagesBetween(QStringLiteral("dave"), QStringLiteral("bob")).size(), 2);
    EXPECT_EQ(countBody(*device, QStringLiteral("bob"), QStringLiteral("geheim")), 0);

    // Alice's text is still hers: it goes out at her next login.
    device->logout();
    ASSERT_TRUE(device->login(QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(waitUntil([&] { return countBody(*bob, QStringLiteral("alice"), QStringLiteral("geheim")) == 1; }));
}

TEST_F(ChatAccountSwitchTest, ACatchUpInterruptedByALogoutLeavesTheNextAccountUntouched) {
    ASSERT_TRUE(device->login(QStringLiteral("alice"), kPassword));
    // Bob writes a long run while Alice's device is away; the server only keeps it.
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("erste")));
    ASSERT_TRUE(waitUntil([&] { return countBody(*device, QStringLiteral("bob"), QStringLiteral("erste")) == 1; }));
    env->chat->setLiveDelivery(false);
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        startDetached(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("nachricht %1").arg(i)),
                      QStringLiteral("sending"));
    }
    ASSERT_TRUE(waitUntil([&] {
        return env->chat->messagesBetween(QStringLiteral("alice"), QStringLiteral("bob")).size() == kCount + 1;
    }, 60000));

    // The catch-up starts; after its first messages are in, Alice logs out and Dave logs in.
    device->chat().requestMessagesSince(std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        return device->chat().getMessagesForConversation(normalizeJid(QStringLiteral("bob"))).size() > 1;
    }));
    const auto heldByAlice = device->chat().getMessagesForConversation(normalizeJid(QStringLiteral("bob"))).size();
    EXPECT_LT(heldByAlice, static_cast<qsizetype>(kCount + 1)) << "the catch-up ended before the switch";
    device->logout();
    ASSERT_TRUE(device->login(QStringLiteral("dave"), kPassword));
    // Dave's login ran its own catch-up to its end; nothing of Alice's is his.
    EXPECT_TRUE(device->chat().getMessagesForConversation(normalizeJid(QStringLiteral("bob"))).isEmpty());
    EXPECT_FALSE(device->chat().getConversation(normalizeJid(QStringLiteral("bob"))).has_value());
    EXPECT_FALSE(device->chat().lastSince().has_value() &&
                 *device->chat().lastSince() >= json::isoUtc(env->chat->messages().first().time))
        << device->chat().lastSince()->toStdString();
    // Also not in his store.
    device->restart();
    ASSERT_TRUE(device->login(QStringLiteral("dave"), kPassword));
    EXPECT_TRUE(device->chat().getMessagesForConversation(normalizeJid(QStringLiteral("bob"))).isEmpty());
    // What Alice's catch-up had stored before the switch is still hers.
    device->logout();
    device->restart();
    ASSERT_TRUE(device->login(QStringLiteral("alice"), kPassword));
    EXPECT_GE(device->chat().getMessagesForConversation(normalizeJid(QStringLiteral("bob"))).size(), 1);
}

}  // namespace
}  // namespace brenvoly::testing
