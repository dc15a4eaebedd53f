// Replaced session states kept beside a peer's session, over the real key store: crossed first
// messages, the promotion of the state that opens a message, the archive across a restart, and
// steps of a receiver taken back when what they opened could not be kept.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/services/encryption_service.h"
#include "shared/encryption/pre_key_service_base.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "support/captured_pre_keys.h"
#include "support/task_wait.h"

namespace brenvoly::testing {
namespace {

struct Side {
    Side(const QString& root, const QString& name) : user(name), dirs(root) { start(); }
    void start() {
        keys = std::make_unique<EncryptionService>(dirs, keychain);
        waitTask(keys->initialize(user));
    }
    void restart() {
        waitTask(keys->dispose());
        keys.reset();
        start();
    }
    signal_protocol::PreKeyBundle bundle() {
        CapturedPreKeys captured;
        PreKeyServiceBase(captured).uploadPreKeys(*keys);
        return *signal_protocol::PreKeyBundleParser::parse(captured.bundle);
    }
    QByteArray seal(const QString& peer, const QString& text) { return waitTask(keys->encryptMessage(peer, text.toUtf8())); }
    QString open(const QString& peer, const QByteArray& envelope) {
        return QString::fromUtf8(waitTask(keys->decryptMessage(peer, envelope)));
    }

    QString user;
    FixedAppDirectories dirs;
    MemoryKeychain keychain;
    std::unique_ptr<EncryptionService> keys;
};

TEST(SessionArchiveTest, CrossedFirstMessagesOpenBothWaysAlsoAfterARestart) {
    QTemporaryDir dir;
    Side alice(dir.filePath(QStringLiteral("alice")), QStringLiteral("alice"));
    Side bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
    // Each starts a session with the other before anything arrived.
    waitTask(alice.keys->processPreKeyBundle(QStringLiteral("bob"), bob.bundle()));
    waitTask(bob.keys->processPreKeyBundle(QStringLiteral("alice"), alice.bundle()));
    const QByteArray a0 = alice.seal(QStringLiteral("bob"), QStringLiteral("a0"));
    const QByteArray b0 = bob.seal(QStringLiteral("alice"), QStringLiteral("b0"));
    const QByteArray a1 = alice.seal(QStringLiteral("bob"), QStringLiteral("a1"));

    // Each first message replaces the receiver's session; the replaced one is kept.
    EXPECT_EQ(bob.open(QStringLiteral("alice"), a0), QStringLiteral("a0"));
    EXPECT_EQ(alice.open(QStringLiteral("bob"), b0), QStringLiteral("b0"));
    // A later message of the first exchange still opens, in the session of that exchange.
    EXPECT_EQ(bob.open(QStringLiteral("alice"), a1), QStringLiteral("a1"));

    // Each now sends from the session of the other's exchange: the receiver opens it with the
    // replaced state of its own first session, which becomes current again. Also after a restart.
    bob.restart();
    alice.restart();
    for (int i = 0; i < 5; ++i) {
        const QByteArray fromAlice = alice.seal(QStringLiteral("bob"), QStringLiteral("a-%1").arg(i));
        const QByteArray fromBob = bob.seal(QStringLiteral("alice"), QStringLiteral("b-%1").arg(i));
        EXPECT_EQ(bob.open(QStringLiteral("alice"), fromAlice), QStringLiteral("a-%1").arg(i));
        EXPECT_EQ(alice.open(QStringLiteral("bob"), fromBob), QStringLiteral("b-%1").arg(i));
        if (i == 2) {
            bob.restart();
            alice.restart();
        }
    }
    // Replayed first messages of either exchange are duplicates now, and change nothing.
    EXPECT_THROW(bob.keys->decryptUnsaved(QStringLiteral("alice"), a0), DuplicateMessageError);
    EXPECT_THROW(alice.keys->decryptUnsaved(QStringLiteral("bob"), b0), DuplicateMessageError);
    EXPECT_EQ(bob.open(QStringLiteral("alice"), alice.seal(QStringLiteral("bob"), QStringLiteral("zuletzt"))),
              QStringLiteral("zuletzt"));
    waitTask(alice.keys->dispose());
    waitTask(bob.keys->dispose());
}

// A session stored before sessions recorded their exchange learns it from the next pre-key
// message it opens; a replay of the first message is then a duplicate, not a new session.
TEST(SessionArchiveTest, ASessionOfTheEarlierFormatLearnsItsExchange) {
    QTemporaryDir dir;
    Side alice(dir.filePath(QStringLiteral("alice")), QStringLiteral("alice"));
    Side bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
    waitTask(alice.keys->processPreKeyBundle(QStringLiteral("bob"), bob.bundle()));
    const QByteArray a0 = alice.seal(QStringLiteral("bob"), QStringLiteral("a0"));
    const QByteArray a1 = alice.seal(QStringLiteral("bob"), QStringLiteral("a1"));
    EXPECT_EQ(bob.open(QStringLiteral("alice"), a0), QStringLiteral("a0"));
    // The row as the earlier build wrote it: the session's JSON alone.
    auto rows = waitTask(bob.keys->keyStore().getSessions(QStringLiteral("bob")));
    ASSERT_TRUE(rows.count(QStringLiteral("alice")));
    Json row = rows.at(QStringLiteral("alice"));
    ASSERT_TRUE(row.contains("origin"));
    row.erase("origin");
    row.erase("exchanges");
    waitTask(bob.keys->keyStore().saveSession(QStringLiteral("bob"), QStringLiteral("alice"), row));
    bob.restart();
    EXPECT_EQ(bob.open(QStringLiteral("alice"), a1), QStringLiteral("a1"));
    EXPECT_THROW(bob.keys->decryptUnsaved(QStringLiteral("alice"), a0), DuplicateMessageError);
    EXPECT_EQ(alice.open(QStringLiteral("bob"), bob.seal(QStringLiteral("alice"), QStringLiteral("b0"))),
              QStringLiteral("b0"));
    waitTask(alice.keys->dispose());
    waitTask(bob.keys->dispose());
}

// Steps a receiver took but could not keep (the message store refused what they opened) are
// taken back: the messages open again, a first message's one-time pre-key is still there, and a
// restart finds the session as it was. Steps written with a later encryption stay: going back
// past them would use a sending key twice.
TEST(SessionArchiveTest, DiscardedStepsOpenTheirMessagesAgain) {
    QTemporaryDir dir;
    Side alice(dir.filePath(QStringLiteral("alice")), QStringLiteral("alice"));
    Side bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
    waitTask(bob.keys->processPreKeyBundle(QStringLiteral("alice"), alice.bundle()));
    const QByteArray b0 = bob.seal(QStringLiteral("alice"), QStringLiteral("b0"));
    const QByteArray b1 = bob.seal(QStringLiteral("alice"), QStringLiteral("b1"));
    const std::size_t oneTimeKeys = alice.keys->oneTimePreKeys().size();

    // The first message made a session; taken back, there is none, and the key is still held.
    EXPECT_EQ(alice.keys->decryptUnsaved(QStringLiteral("bob"), b0), QByteArray("b0"));
    alice.keys->discardUnsaved({QStringLiteral("bob")});
    EXPECT_FALSE(alice.keys->hasSession(QStringLiteral("bob")));
    EXPECT_EQ(alice.keys->oneTimePreKeys().size(), oneTimeKeys);
    alice.restart();
    EXPECT_EQ(alice.keys->decryptUnsaved(QStringLiteral("bob"), b0), QByteArray("b0"));
    EXPECT_EQ(alice.keys->decryptUnsaved(QStringLiteral("bob"), b1), QByteArray("b1"));
    alice.keys->discardUnsaved({QStringLiteral("bob")});
    // Both open again, in the other order, and once kept the used key is gone.
    EXPECT_EQ(alice.open(QStringLiteral("bob"), b1), QStringLiteral("b1"));
    EXPECT_EQ(alice.open(QStringLiteral("bob"), b0), QStringLiteral("b0"));
    EXPECT_EQ(alice.keys->oneTimePreKeys().size(), oneTimeKeys - 1);

    // An opened step that went to disk with an encryption is not taken back.
    const QByteArray b2 = bob.seal(QStringLiteral("alice"), QStringLiteral("b2"));
    EXPECT_EQ(alice.keys->decryptUnsaved(QStringLiteral("bob"), b2), QByteArray("b2"));
    const QByteArray a0 = alice.seal(QStringLiteral("bob"), QStringLiteral("a0"));
    alice.keys->discardUnsaved({QStringLiteral("bob")});
    const QByteArray a1 = alice.seal(QStringLiteral("bob"), QStringLiteral("a1"));
    EXPECT_EQ(bob.open(QStringLiteral("alice"), a0), QStringLiteral("a0"));
    EXPECT_EQ(bob.open(QStringLiteral("alice"), a1), QStringLiteral("a1"));
    alice.restart();
    EXPECT_EQ(bob.open(QStringLiteral("alice"), alice.seal(QStringLiteral("bob"), QStringLiteral("a2"))),
              QStringLiteral("a2"));
    waitTask(alice.keys->dispose());
    waitTask(bob.keys->dispose());
}

}  // namespace
}  // namespace brenvoly::testing
