// The key store on a real SQLite file in a temporary folder, with the seal key in the fake
// keychain, and the encryption service base on top of it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/system_keychain.h"
#include "desktop/services/desktop_secure_storage_backend.h"
#include "desktop/services/encryption_service.h"
#include "shared/encryption/encryption_service_base.h"
#include "shared/encryption/pre_key_service_base.h"
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/errors/signal_exception.h"
#include "support/log_capture.h"
#include "support/task_wait.h"

using namespace brenvoly;
using brenvoly::testing::waitTask;
using signal_protocol::Bytes;

namespace {

// A key made of one repeated byte is recognised by that byte alone, both when it is read back and
// when the raw file is searched for it. Signatures pass 64 as the length.
Bytes filled(std::uint8_t value, std::size_t n = 32) { return Bytes(n, value); }

// The four parts get neighbouring values, so a mix-up of two columns shows: seed 0x60 gives a
// private key of 0x61 bytes. Keep seeds in one test at least four apart, or one pair's private
// half equals another pair's public half and the searches of the raw file mislead.
StoredIdentityKeyPair identityOf(std::uint8_t seed) {
    return StoredIdentityKeyPair(filled(seed), filled(seed + 1), filled(seed + 2), filled(seed + 3));
}

// Runs raw SQL on the store's file, as an earlier version or a damaged disk would leave it.
void rawExec(const QString& path, const std::string& sql) {
    // This is a connection of its own beside the store's, so callers close the store first and let
    // its next operation open the changed file. A failed ASSERT here leaves just this helper; the
    // calling test runs on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    // On success err is still null, which sqlite3_free accepts.
    sqlite3_free(err);
    sqlite3_close(db);
}

// The length is passed along, so zero bytes inside a key are compared like any others and do not
// end the search.
bool containsBytes(const QByteArray& haystack, const Bytes& needle) {
    return haystack.contains(QByteArray(reinterpret_cast<const char*>(needle.data()), qsizetype(needle.size())));
}

// Fixture with one store over a temporary folder and an in-memory keychain. The member order
// matters: dirs is built from tmp's path, and reopen() in the constructor body needs dirs and
// keychain ready. Destruction runs backwards, so the store goes before the keychain and the folder
// it works with.
class KeyStoreTest : public ::testing::Test {
protected:
    KeyStoreTest() : dirs(tmp.path()) { reopen(); }

    // Plays a restart: the old store is closed before the new one is made, and the new one gets
    // the same keychain object and therefore the same seal key. In the constructor, and after a
    // test has reset the store itself, there is nothing to close.
    void reopen() {
        if (store) {
            waitTask(store->close());
        }
        store = std::make_unique<DesktopSecureStorageBackend>(dirs, keychain);
    }
    QString dbPath() const { return tmp.path() + "/support/signal_keys_v2.db"; }
    // The file and its write-ahead log, as an attacker with the disk would read them.
    QByteArray rawFile() const {
        // A file that cannot be opened adds nothing, since there may be no log once the store is
        // closed. A search that expects no match therefore says something only next to one that
        // does find its bytes.
        QByteArray all;
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile f(dbPath() + suffix);
            if (f.open(QIODevice::ReadOnly)) {
                all += f.readAll();
            }
        }
        return all;
    }

    QTemporaryDir tmp;
    FixedAppDirectories dirs;
    MemoryKeychain keychain;
    std::unique_ptr<DesktopSecureStorageBackend> store;
};

// Only reads run here, yet afterwards the database file and the seal key item exist: the first
// operation of any kind sets up both.
TEST_F(KeyStoreTest, EmptyFileAnswersNothing) {
    EXPECT_FALSE(waitTask(store->getIdentityKeyPair("alice")).has_value());
    EXPECT_FALSE(waitTask(store->getSignedPreKey("alice")).has_value());
    EXPECT_TRUE(waitTask(store->getOneTimePreKeys("alice")).empty());
    EXPECT_TRUE(waitTask(store->getSessions("alice")).empty());
    const QFileInfo info(dbPath());
    ASSERT_TRUE(info.exists());
    // Masks out read and write for the owner, which Qt reports under the Owner and User names;
    // whatever is left fails the test. A file with mode 0644 would leave ReadGroup and ReadOther.
    EXPECT_EQ(info.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                     QFileDevice::WriteUser),
              QFileDevice::Permissions());
    EXPECT_TRUE(keychain.items().contains(DesktopSecureStorageBackend::kSealKeyItem));
}

TEST_F(KeyStoreTest, RoundTripSurvivesRestartAndKeepsPrivateMaterialSealed) {
    const StoredIdentityKeyPair first = identityOf(0x10);
    const StoredIdentityKeyPair second = identityOf(0x20);
    waitTask(store->saveIdentityKeyPair("alice", first));
    // Saving again for the same user replaces the earlier pair, so the checks after the restart
    // compare with second.
    waitTask(store->saveIdentityKeyPair("alice", second));
    waitTask(store->saveIdentityKeyPair("bob", identityOf(0x30)));
    // The private half comes before the public one in this record, while PreKey takes the public
    // half first. The checks below pin both orders: 0x41 and 0x53 are private.
    waitTask(store->saveSignedPreKey("alice", SignedPreKeyRecord{4711, filled(0x41), filled(0x42), filled(0x43, 64)}));
    waitTask(store->saveOneTimePreKeys("alice", {PreKey(0, filled(0x50), filled(0x51)), PreKey(1, filled(0x52), filled(0x53))}));
    const Json session = {{"ratchet", {{"rk", "c2VjcmV0LXJvb3Qta2V5LXRleHQ="}}}, {"established", true}, {"pending", nullptr}};
    waitTask(store->saveSession("alice", "carol", session));
    // The version mark is an ordinary row in the sessions table under a reserved peer name. The
    // store hands it out with the rest, which is why two entries are expected below for one real
    // peer.
    waitTask(store->saveSession("alice", "__sessions_meta", Json{{"v", 2}}));

    reopen();  // a new store over the same file and keychain: a restart
    const auto identity = waitTask(store->getIdentityKeyPair("alice"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->publicKey, second.publicKey);
    EXPECT_EQ(identity->privateKey, second.privateKey);
    EXPECT_EQ(identity->signingPublicKey, second.signingPublicKey);
    EXPECT_EQ(identity->signingPrivateKey, second.signingPrivateKey);
    const auto spk = waitTask(store->getSignedPreKey("alice"));
    ASSERT_TRUE(spk);
    EXPECT_EQ(spk->id, 4711);
    EXPECT_EQ(spk->privateKey, filled(0x41));
    EXPECT_EQ(spk->publicKey, filled(0x42));
    EXPECT_EQ(spk->signature, filled(0x43, 64));
    const auto otks = waitTask(store->getOneTimePreKeys("alice"));
    ASSERT_EQ(otks.size(), 2u);
    EXPECT_EQ(otks[1].id, 1);
    EXPECT_EQ(otks[1].privateKey, filled(0x53));
    const auto sessions = waitTask(store->getSessions("alice"));
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.at("carol"), session);
    EXPECT_EQ(sessions.at("__sessions_meta"), (Json{{"v", 2}}));
    EXPECT_TRUE(waitTask(store->getSessions("bob")).empty());

    // On disk: public halves in the clear, private halves and session data not.
    waitTask(store->close());
    // Read after the close and before the next operation. Finding the public key proves that the
    // search reaches the stored rows, which gives the negative checks after it their meaning.
    const QByteArray raw = rawFile();
    EXPECT_TRUE(containsBytes(raw, second.publicKey));
    EXPECT_FALSE(containsBytes(raw, second.privateKey));
    EXPECT_FALSE(containsBytes(raw, second.signingPrivateKey));
    EXPECT_FALSE(containsBytes(raw, filled(0x41)));
    EXPECT_FALSE(containsBytes(raw, filled(0x53)));
    EXPECT_FALSE(raw.contains("c2VjcmV0LXJvb3Qta2V5LXRleHQ="));
    // Even a field name of the session must be absent: the JSON is sealed as a whole, not just its
    // secret values.
    EXPECT_FALSE(raw.contains("established"));

    // After close the next operation opens the file again.
    EXPECT_TRUE(waitTask(store->getIdentityKeyPair("bob")));
}

TEST_F(KeyStoreTest, OperationsStartedDuringTheOpeningShareOneHandleAndOneSealKey) {
    // Both start before the file is open; a second seal key would make the first value unreadable.
    auto first = store->saveIdentityKeyPair("alice", identityOf(0x60));
    // A QCoro task starts running at the call and not at the wait, so this save meets an opening
    // that the first one has already begun.
    auto second = store->saveSession("alice", "bob", Json{{"n", 1}});
    waitTask(std::move(first));
    waitTask(std::move(second));
    // Reading through a new store proves that both values lie in the file under the one seal key
    // the keychain holds, and do not merely come from the old store's memory.
    reopen();
    EXPECT_EQ(waitTask(store->getIdentityKeyPair("alice"))->privateKey, filled(0x61));
    EXPECT_EQ(waitTask(store->getSessions("alice")).at("bob"), (Json{{"n", 1}}));
}

TEST_F(KeyStoreTest, StoreDestroyedWhileOpeningEndsItsWaitingStepsWithAnError) {
    // The App is torn down while the file is still being opened: the suspended steps resume
    // later from the event loop and must find the store gone instead of writing into it.
    auto reading = store->getIdentityKeyPair("alice");
    auto saving = store->saveSession("alice", "bob", Json{{"n", 1}});
    // Destroyed without close(), unlike in reopen(). The two task objects outlive the store and
    // can still be awaited, so each caller gets an error instead of waiting for good.
    store.reset();
    EXPECT_THROW(waitTask(std::move(reading)), KeyStoreError);
    EXPECT_THROW(waitTask(std::move(saving)), KeyStoreError);
    // Nothing was left half-done: a new store opens the file and finds no session.
    reopen();
    EXPECT_TRUE(waitTask(store->getSessions("alice")).empty());
    // The same for a step queued on the open file: its batch runs, the step ends with the error.
    auto queued = store->saveSession("alice", "carol", Json{{"n", 2}});
    // The getSessions call above has already opened the file, so this covers the other path: a
    // step waiting for its result on an open handle. Whether carol's row reached the file is left
    // open; the test asks only how the caller's step ends.
    store.reset();
    EXPECT_THROW(waitTask(std::move(queued)), KeyStoreError);
}

TEST_F(KeyStoreTest, ValuesWrittenInTheClearByEarlierVersionsAreRead) {
    waitTask(store->getIdentityKeyPair("alice"));  // creates the file and tables
    waitTask(store->close());
    // The 64 hex digits make 32 bytes: a run of '7' becomes 0x77 bytes in the private key column
    // and a run of '8' becomes 0x88 bytes in the private signing key column. They carry no seal
    // and must come back as they are. The 'nosign' row names three columns and so leaves the
    // signing keys unset.
    rawExec(dbPath(),
            "INSERT INTO identity_keys VALUES ('alice', zeroblob(32), x'" + std::string(64, '7') +
                "', zeroblob(32), x'" + std::string(64, '8') + "');"
            "INSERT INTO sessions VALUES ('alice', 'dave', '{\"clear\":true}', 0);"
            "INSERT INTO identity_keys (username, public_key, private_key) VALUES ('nosign', zeroblob(32), zeroblob(32));");
    const auto identity = waitTask(store->getIdentityKeyPair("alice"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->privateKey, filled(0x77));
    EXPECT_EQ(identity->signingPrivateKey, filled(0x88));
    EXPECT_EQ(waitTask(store->getSessions("alice")).at("dave"), (Json{{"clear", true}}));
    EXPECT_FALSE(waitTask(store->getIdentityKeyPair("nosign")));  // no signing keys: none
}

// Saving one-time keys replaces the account's earlier set, so dropping the old rows and inserting
// the new ones must succeed or fail together. If the drop outlived a failed insert, alice would
// lose key 7 and get nothing for it.
TEST_F(KeyStoreTest, OneTimePreKeyRewriteIsAllOrNothing) {
    waitTask(store->saveOneTimePreKeys("alice", {PreKey(7, filled(1), filled(2))}));
    waitTask(store->saveOneTimePreKeys("bob", {PreKey(8, filled(3), filled(4))}));
    // Two keys with one id: the insert fails and the earlier set stays.
    EXPECT_THROW(waitTask(store->saveOneTimePreKeys("alice", {PreKey(1, filled(5), filled(6)), PreKey(1, filled(5), filled(6))})),
                 KeyStoreError);
    auto alice = waitTask(store->getOneTimePreKeys("alice"));
    ASSERT_EQ(alice.size(), 1u);
    EXPECT_EQ(alice[0].id, 7);
    // An empty list is a valid set and clears the account; bob's key in the same table must stay.
    waitTask(store->saveOneTimePreKeys("alice", {}));
    EXPECT_TRUE(waitTask(store->getOneTimePreKeys("alice")).empty());
    EXPECT_EQ(waitTask(store->getOneTimePreKeys("bob")).size(), 1u);
}

// The update changes exactly one byte, the last one of erin's sealed value: 00 becomes 01 and
// anything else becomes 00, so it differs whatever it was. The cast turns the joined text back
// into a blob, so the row fails because of its content and not its column type.
TEST_F(KeyStoreTest, UnreadableSessionRowIsSkippedWithOneLogLine) {
    waitTask(store->saveSession("alice", "carol", Json{{"ok", 1}}));
    waitTask(store->saveSession("alice", "erin", Json{{"ok", 2}}));
    waitTask(store->close());
    // A sealed row whose bytes were damaged, and a clear row that is not a JSON object.
    rawExec(dbPath(),
            "UPDATE sessions SET data = CAST(substr(data, 1, length(data) - 1) || "
            "CASE WHEN substr(data, -1) = x'00' THEN x'01' ELSE x'00' END AS BLOB) WHERE peer_id = 'erin';"
            "INSERT INTO sessions VALUES ('alice', 'frank', '[1,2]', 0);");
    // Started after the rows are prepared, so it captures the lines of this one read.
    brenvoly::testing::LogCapture log;
    const auto sessions = waitTask(store->getSessions("alice"));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.at("carol"), (Json{{"ok", 1}}));
    EXPECT_TRUE(log.contains("DesktopSecureStorageBackend: skipping unreadable session row for peer erin"));
    EXPECT_TRUE(log.contains("DesktopSecureStorageBackend: skipping unreadable session row for peer frank"));
}

// The sealed bytes are copied unchanged and only the username differs. That they no longer open
// shows that a seal is tied to its account, so rows cannot be passed from one user to another
// inside the file. The row is skipped like a damaged one and the read itself does not fail.
TEST_F(KeyStoreTest, SealedValueMovedToAnotherAccountDoesNotOpen) {
    waitTask(store->saveSession("alice", "carol", Json{{"secret", 1}}));
    waitTask(store->close());
    rawExec(dbPath(), "INSERT INTO sessions SELECT 'mallory', peer_id, data, updated_at FROM sessions WHERE username = 'alice';");
    EXPECT_TRUE(waitTask(store->getSessions("mallory")).empty());
}

// Deleting a row in SQLite can leave its bytes in free pages or in the write-ahead log. The store
// stays open during the whole test because closing it could tidy up the log and hide such a
// remainder.
TEST_F(KeyStoreTest, ADeletedSessionIsInNoFileOfTheStoreWhileItIsOpen) {
    waitTask(store->saveSession("alice", "carol", Json{{"state", std::string(2000, 'c')}}));
    waitTask(store->saveSession("alice", "dave", Json{{"state", "bleibt"}}));
    // The sealed row as it lies on disk.
    QByteArray sealed;
    {
        // A second connection reads the row while the store is open. It must be finished and
        // closed before the delete, because a reader still active can keep old log content from
        // being cleared.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM sessions WHERE peer_id = 'carol'", -1, &stmt, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // The pointer belongs to the statement and dies with sqlite3_finalize, so the bytes are
        // copied out first.
        sealed = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    ASSERT_GT(sealed.size(), 2000);
    // Bytes 100 to 163 of the sealed value: a piece from its inside, so a remainder is found even
    // if the start of the old row has been overwritten.
    const QByteArray probe = sealed.mid(100, 64);
    // Proves that the probe can be found before the delete; without this the later search could
    // succeed for the wrong reason.
    ASSERT_TRUE(rawFile().contains(probe));

    waitTask(store->deleteSession("alice", "carol"));
    QFile shm(dbPath() + "-shm");
    // A shared-memory file that exists but cannot be read would look empty and pass the check
    // below, so that case stops the test. No such file at all is fine, and readAll then returns
    // nothing.
    ASSERT_TRUE(shm.open(QIODevice::ReadOnly) || !shm.exists());
    EXPECT_FALSE(rawFile().contains(probe));
    EXPECT_FALSE(shm.readAll().contains(probe));
    EXPECT_EQ(waitTask(store->getSessions("alice")).count(QStringLiteral("dave")), 1u);
}

// Without the keychain there is no seal key, and the store refuses to work instead of keeping keys
// in the clear. Reads fail as well, with the keychain's own error type. The failure is not
// remembered: the same store object works once the keychain answers again, and it finds no trace
// of the refused save.
TEST_F(KeyStoreTest, WithoutAKeychainNothingIsStored) {
    keychain.setFailing(true);
    EXPECT_THROW(waitTask(store->saveIdentityKeyPair("alice", identityOf(1))), KeychainError);
    EXPECT_THROW(waitTask(store->getSessions("alice")), KeychainError);
    keychain.setFailing(false);
    EXPECT_FALSE(waitTask(store->getIdentityKeyPair("alice")));
}

// ---- The encryption service base over the key store ------------------------------------------

class EncryptionBaseTest : public KeyStoreTest {
protected:
    // Builds what a peer would fetch from the server for s, public halves only. s must be
    // initialized, since its identity and signed pre-key are dereferenced unchecked. An id that s
    // no longer holds gives the same bundle as no id: one without a one-time key.
    signal_protocol::PreKeyBundle bundleOf(const EncryptionServiceBase& s, std::optional<std::int64_t> oneTimeId) {
        signal_protocol::PreKeyBundle b;
        b.identityKey = s.identity()->publicKey;
        b.identitySigningKey = s.identity()->signingPublicKey;
        b.signedPreKey = *s.signedPreKeyPublic();
        b.signature = *s.signedPreKeySignature();
        if (oneTimeId) {
            for (const auto& k : s.oneTimePreKeys()) {
                if (k.id == *oneTimeId) {
                    b.oneTimePreKeyId = k.id;
                    b.oneTimePreKey = k.publicKey;
                }
            }
        }
        return b;
    }
};

TEST_F(EncryptionBaseTest, FirstLoginStoresOneIdentitySignedPreKeyAndHundredOneTimeKeys) {
    EncryptionServiceBase service(*store);
    waitTask(service.initialize("alice"));
    ASSERT_TRUE(service.identity());
    EXPECT_GE(service.signedPreKeyId(), 0);
    EXPECT_LT(service.signedPreKeyId(), 1000000);
    const auto stored = waitTask(store->getOneTimePreKeys("alice"));
    ASSERT_EQ(stored.size(), 100u);
    // The position equals the id, so the store returns the keys in order of id, 0 to 99. The
    // upload check below relies on this when it compares entry 3 with key 3.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(stored[i].id, i);
    }
    EXPECT_EQ(waitTask(store->getSignedPreKey("alice"))->id, service.signedPreKeyId());
    const Json upload = service.getPreKeyBundleForUpload();
    ASSERT_EQ(upload.size(), 100u);
    // Comparing the whole object also rules out further fields, such as the private half.
    EXPECT_EQ(upload[3], (Json{{"keyId", 3}, {"publicKey", signal_protocol::base64Encode(stored[3].publicKey)}}));

    // A later login reads the same material instead of generating new keys.
    EncryptionServiceBase again(*store);
    waitTask(again.initialize("alice"));
    // The one-time keys are counted again below, because a login that topped up or replaced the
    // set would no longer match what was uploaded earlier.
    EXPECT_EQ(again.identity()->publicKey, service.identity()->publicKey);
    EXPECT_EQ(again.oneTimePreKeys().size(), 100u);
}

TEST_F(EncryptionBaseTest, KeyGenerationIsOneTransaction) {
    // Any read creates the file and its tables; the trigger needs the table to exist.
    waitTask(store->getIdentityKeyPair("x"));
    waitTask(store->close());
    // The disk refuses the 51st one-time key half-way through.
    rawExec(dbPath(),
            "CREATE TRIGGER refuse BEFORE INSERT ON one_time_pre_keys WHEN NEW.id = 50 "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EncryptionServiceBase service(*store);
    EXPECT_THROW(waitTask(service.initialize("alice")), KeyStoreError);
    // The service must not hold an identity that the file does not have: it would hand out keys
    // that are gone after the next restart.
    EXPECT_FALSE(service.identity());
    EXPECT_FALSE(waitTask(store->getIdentityKeyPair("alice")));
    EXPECT_FALSE(waitTask(store->getSignedPreKey("alice")));
    EXPECT_TRUE(waitTask(store->getOneTimePreKeys("alice")).empty());

    waitTask(store->close());
    rawExec(dbPath(), "DROP TRIGGER refuse;");
    // The same service object is used again, so the failed attempt must not have left it in a
    // state that blocks a new one.
    waitTask(service.initialize("alice"));  // the next login generates the whole set
    EXPECT_TRUE(waitTask(store->getIdentityKeyPair("alice")));
    EXPECT_EQ(waitTask(store->getOneTimePreKeys("alice")).size(), 100u);
}

TEST_F(EncryptionBaseTest, TwoUsersTalkAndContinueAfterRestart) {
    auto alice = std::make_unique<EncryptionServiceBase>(*store);
    auto bob = std::make_unique<DesktopSecureStorageBackend>(dirs, keychain);  // same file, own handle
    auto bobService = std::make_unique<EncryptionServiceBase>(*bob);
    waitTask(alice->initialize("alice"));
    waitTask(bobService->initialize("bob"));

    waitTask(alice->processPreKeyBundle("Bob@brenvoly.de/desktop", bundleOf(*bobService, 5)));
    EXPECT_TRUE(alice->hasSession("bob"));
    EXPECT_TRUE(alice->hasSession("BOB@brenvoly.de"));
    // Bob has no session yet, so the first message must be a pre-key message that lets him build
    // one from his own stored keys.
    const QByteArray first = waitTask(alice->encryptMessage("bob@brenvoly.de", "hallo bob"));
    EXPECT_TRUE(signal_protocol::SignalSession::isPreKeyMessage(
        Bytes(first.begin(), first.end())));
    EXPECT_EQ(waitTask(bobService->decryptMessage("alice", first)), QByteArray("hallo bob"));
    // One-time key 5 is used up, in memory and in the store.
    EXPECT_EQ(bobService->oneTimePreKeys().size(), 99u);
    const auto bobStored = waitTask(bob->getOneTimePreKeys("bob"));
    EXPECT_EQ(bobStored.size(), 99u);
    EXPECT_TRUE(std::none_of(bobStored.begin(), bobStored.end(), [](const PreKey& k) { return k.id == 5; }));

    const QByteArray reply = waitTask(bobService->encryptMessage("alice@brenvoly.de", "hallo alice"));
    EXPECT_EQ(waitTask(alice->decryptMessage("Bob", reply)), QByteArray("hallo alice"));

    // Restart both: the sessions come back from the file and the conversation goes on.
    waitTask(bob->close());
    // The service goes before the store it was built on is replaced.
    bobService.reset();
    bob = std::make_unique<DesktopSecureStorageBackend>(dirs, keychain);
    bobService = std::make_unique<EncryptionServiceBase>(*bob);
    reopen();
    alice = std::make_unique<EncryptionServiceBase>(*store);
    waitTask(alice->initialize("alice"));
    waitTask(bobService->initialize("bob"));
    EXPECT_TRUE(alice->sessionsMetaWritten());
    const QByteArray later = waitTask(alice->encryptMessage("bob", "noch da?"));
    // Alice has read a reply of bob's, so her session is confirmed and she sends plain ratchet
    // messages from then on. That this still holds after the restart shows that the confirmed
    // state was stored with the session.
    EXPECT_FALSE(signal_protocol::SignalSession::isPreKeyMessage(Bytes(later.begin(), later.end())));
    EXPECT_EQ(waitTask(bobService->decryptMessage("alice", later)), QByteArray("noch da?"));

    // The same one-time key cannot be used twice.
    EncryptionServiceBase carol(*store);
    waitTask(carol.initialize("carol"));
    // Bob has dropped key 5, so bundleOf could not supply it and the id is set by hand. The key
    // bytes are made up: carol can encrypt to them, and bob must already stop at looking up the
    // id.
    auto stale = bundleOf(*bobService, std::nullopt);
    stale.oneTimePreKeyId = 5;
    stale.oneTimePreKey = Bytes(32, 9);
    waitTask(carol.processPreKeyBundle("bob", stale));
    const QByteArray replay = waitTask(carol.encryptMessage("bob", "x"));
    // Written as try and catch because the text counts: another failure, such as a wrong key,
    // would also throw but would not prove that the used id was refused.
    try {
        waitTask(bobService->decryptMessage("carol", replay));
        ADD_FAILURE() << "a used one-time key must not open a session";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Missing one-time pre-key for id 5"), std::string::npos) << e.what();
    }
    waitTask(bob->close());
}

TEST_F(EncryptionBaseTest, OwnKeysStayLoadedUntilLogoutAndTheNextLoginLoadsThemAgain) {
    EncryptionServiceBase alice(*store);
    EncryptionServiceBase bob(*store);
    waitTask(alice.initialize("alice"));
    waitTask(bob.initialize("bob"));
    // The first initialize has generated bob's keys and may have kept them at hand; forget()
    // forces the second one through the store.
    bob.forget();
    waitTask(bob.initialize("bob"));  // read back from the store this time, not generated
    // The loaded keys are compared with the stored public halves, so a pair that was loaded from
    // the wrong half would show.
    const signal_protocol::IdentityKeyPair own = bob._spIdentity();
    EXPECT_TRUE(own.dh.loaded.isLoaded());
    EXPECT_TRUE(own.signing.loaded.isLoaded());
    EXPECT_EQ(own.dh.loaded.publicKey(), bob.identity()->publicKey);
    EXPECT_EQ(own.signing.loaded.publicKey(), bob.identity()->signingPublicKey);

    // The loaded identity and signed pre-key answer a pre-key message.
    waitTask(alice.processPreKeyBundle("bob", bundleOf(bob, 7)));
    EXPECT_EQ(waitTask(bob.decryptMessage("alice", waitTask(alice.encryptMessage("bob", "eins")))), QByteArray("eins"));

    // Logout: nothing of bob's is held any more.
    bob.forget();
    EXPECT_FALSE(bob.identity());
    EXPECT_FALSE(bob.currentUser());
    EXPECT_FALSE(bob.hasSession("alice"));
    EXPECT_TRUE(bob.oneTimePreKeys().empty());
    EXPECT_TRUE(bob.getPreKeyBundleForUpload().empty());
    // After forget() lookups answer empty, while operations that need keys throw. Callers can ask
    // for the state at any time but cannot encrypt by accident without a user.
    EXPECT_THROW(bob._spIdentity(), signal_protocol::SignalException);
    EXPECT_THROW(waitTask(bob.encryptMessage("alice", "x")), signal_protocol::SignalException);

    // The next login loads the keys and the sessions again and the conversation goes on.
    waitTask(bob.initialize("bob"));
    EXPECT_TRUE(bob.hasSession("alice"));
    // Alice's side was not restarted, so her next message continues the old ratchet. Bob can read
    // it only if his state after "eins" had been saved before the logout.
    EXPECT_EQ(waitTask(bob.decryptMessage("alice", waitTask(alice.encryptMessage("bob", "zwei")))), QByteArray("zwei"));
    EXPECT_EQ(waitTask(alice.decryptMessage("bob", waitTask(bob.encryptMessage("alice", "drei")))), QByteArray("drei"));
}

TEST_F(EncryptionBaseTest, ExistingSessionIsKeptAndSecondUserStartsEmpty) {
    EncryptionServiceBase alice(*store);
    EncryptionServiceBase bob(*store);
    waitTask(bob.initialize("bob"));
    waitTask(alice.initialize("alice"));
    waitTask(alice.processPreKeyBundle("bob", bundleOf(bob, 1)));
    const Json before = waitTask(store->getSessions("alice")).at("bob");
    // The second bundle offers another one-time key but must leave the session alone. A new one
    // here would throw away the ratchet state shared with bob each time a bundle is fetched.
    waitTask(alice.processPreKeyBundle("bob", bundleOf(bob, 2)));
    EXPECT_EQ(waitTask(store->getSessions("alice")).at("bob"), before);

    EXPECT_THROW(waitTask(alice.encryptMessage("nobody", "x")), signal_protocol::SignalException);
    // Logging in as another user on the same object, without forget() in between, must not carry
    // alice's sessions over.
    waitTask(alice.initialize("zoe"));
    EXPECT_FALSE(alice.hasSession("bob"));
    EXPECT_TRUE(alice.sessionKeys().empty());
}

TEST_F(EncryptionBaseTest, SessionsWithoutVersionRowAreDroppedOnce) {
    EncryptionServiceBase service(*store);
    waitTask(service.initialize("alice"));
    // Written past the service, so no version row comes with it. A first login alone does not
    // write one, and the table looks like one from before versions were kept.
    waitTask(store->saveSession("alice", "old", Json{{"legacy", true}}));
    waitTask(service.initialize("alice"));
    EXPECT_FALSE(service.hasSession("old"));
    EXPECT_TRUE(service.sessionsMetaWritten());
    const auto rows = waitTask(store->getSessions("alice"));
    // The old row is gone from the file too and the version row has taken its place, so later
    // logins keep the sessions they find.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at("__sessions_meta"), (Json{{"v", 2}}));
}

TEST_F(EncryptionBaseTest, OneDamagedSessionDoesNotCostTheOthers) {
    EncryptionServiceBase alice(*store);
    EncryptionServiceBase bob(*store);
    waitTask(bob.initialize("bob"));
    waitTask(alice.initialize("alice"));
    waitTask(alice.processPreKeyBundle("bob", bundleOf(bob, 1)));
    // This is a sealed and well-formed JSON object, so the store returns it without complaint. It
    // fails one layer up, where the service turns the JSON into a session, and that layer needs
    // its own skipping.
    waitTask(store->saveSession("alice", "mangled", Json{{"ratchet", "not an object"}}));
    brenvoly::testing::LogCapture log;
    // The version row was written when the session with bob was created, so this login loads the
    // sessions one by one instead of dropping them together.
    waitTask(alice.initialize("alice"));
    EXPECT_TRUE(alice.hasSession("bob"));
    EXPECT_FALSE(alice.hasSession("mangled"));
    EXPECT_TRUE(log.contains("EncryptionService: skipping unreadable session for mangled"));
}

TEST_F(EncryptionBaseTest, PreKeyMessageReplacesASessionThatCannotReadIt) {
    EncryptionServiceBase alice(*store);
    EncryptionServiceBase bob(*store);
    waitTask(bob.initialize("bob"));
    waitTask(alice.initialize("alice"));
    waitTask(alice.processPreKeyBundle("bob", bundleOf(bob, 1)));
    EXPECT_EQ(waitTask(bob.decryptMessage("alice", waitTask(alice.encryptMessage("bob", "eins")))), QByteArray("eins"));

    // Alice lost her session (new install): she starts over from a fresh bundle.
    waitTask(store->deleteSession("alice", "bob"));
    // The row was deleted in the store alone and the first service still has the session in
    // memory; a new object is needed to see the loss.
    EncryptionServiceBase aliceAgain(*store);
    waitTask(aliceAgain.initialize("alice"));
    ASSERT_FALSE(aliceAgain.hasSession("bob"));
    waitTask(aliceAgain.processPreKeyBundle("bob", bundleOf(bob, 2)));
    const QByteArray restart = waitTask(aliceAgain.encryptMessage("bob", "neu"));
    // Bob still holds the old session. A pre-key message he cannot read with it makes him build a
    // new one, and his reply below must already use that one, or alice could not open it.
    EXPECT_EQ(waitTask(bob.decryptMessage("alice@brenvoly.de", restart)), QByteArray("neu"));
    EXPECT_EQ(waitTask(aliceAgain.decryptMessage("bob", waitTask(bob.encryptMessage("alice", "ok")))), QByteArray("ok"));

    // A plain ratchet message that does not open fails and changes nothing.
    QByteArray forged = waitTask(aliceAgain.encryptMessage("bob", "x"));
    // Flips the lowest bit of the last byte, so the length and the start of the message stay right
    // and only its check can fail.
    forged[forged.size() - 1] = char(forged[forged.size() - 1] ^ 1);
    EXPECT_ANY_THROW(waitTask(bob.decryptMessage("alice", forged)));
    // Bob never opened "x", so this message is one step ahead of what he expects. It opens because
    // the ratchet can step over a missing message and because the failed attempt did not move his
    // state.
    EXPECT_EQ(waitTask(bob.decryptMessage("alice", waitTask(aliceAgain.encryptMessage("bob", "weiter")))), QByteArray("weiter"));
    // A single zero byte from a sender without a session is neither a usable pre-key message nor
    // something an existing session could read.
    EXPECT_ANY_THROW(waitTask(bob.decryptMessage("stranger", QByteArray(1, '\0'))));
}

TEST_F(EncryptionBaseTest, VersionRowIsWrittenOnceAndKeepsSessions) {
    EncryptionServiceBase alice(*store);
    EncryptionServiceBase bob(*store);
    waitTask(bob.initialize("bob"));
    waitTask(alice.initialize("alice"));
    // Generating keys does not write the version row; the first stored session does.
    EXPECT_FALSE(alice.sessionsMetaWritten());
    waitTask(alice.processPreKeyBundle("bob", bundleOf(bob, 1)));
    EXPECT_TRUE(alice.sessionsMetaWritten());
    EXPECT_EQ(waitTask(store->getSessions("alice")).at("__sessions_meta"), (Json{{"v", 2}}));
    // 2.7 is cut to 2, which equals the current version, so bob's session survives the login
    // below.
    waitTask(store->saveSession("alice", "__sessions_meta", Json{{"v", 2.7}}));  // any number, cut to a whole one
    waitTask(alice.initialize("alice"));
    EXPECT_TRUE(alice.hasSession("bob"));
    EXPECT_TRUE(alice.sessionsMetaWritten());
}

// Takes the server's place: uploads are kept as JSON in the order they come, and a fetch returns
// whatever the test has put into answer. An unset answer stands for a user without a bundle.
struct RecordingTransport : PreKeyTransport {
    void uploadPreKeys(const QString& identityKey, const QString& identitySigningKey, std::int64_t signedPreKeyId,
                       const QString& signedPreKeyPublic, const QString& signature, const Json& oneTimePreKeys) override {
        uploads.push_back(Json{{"identityKey", identityKey.toStdString()},
                               {"identitySigningKey", identitySigningKey.toStdString()},
                               {"keyId", signedPreKeyId},
                               {"publicKey", signedPreKeyPublic.toStdString()},
                               {"signature", signature.toStdString()},
                               {"oneTimePreKeys", oneTimePreKeys}});
    }
    QCoro::Task<std::optional<Json>> fetchPreKeyBundle(QString) override { co_return answer; }
    std::vector<Json> uploads;
    std::optional<Json> answer;
};

TEST_F(EncryptionBaseTest, PreKeyUploadAndBundleFetch) {
    RecordingTransport transport;
    PreKeyServiceBase preKeys(transport);
    EncryptionServiceBase empty(*store);
    preKeys.uploadPreKeys(empty);  // nothing loaded: empty texts and no one-time keys
    ASSERT_EQ(transport.uploads.size(), 1u);
    EXPECT_EQ(transport.uploads[0],
              (Json{{"identityKey", ""}, {"identitySigningKey", ""}, {"keyId", 0}, {"publicKey", ""}, {"signature", ""},
                    {"oneTimePreKeys", Json::array()}}));

    EncryptionServiceBase bob(*store);
    waitTask(bob.initialize("bob"));
    preKeys.uploadPreKeys(bob);
    // This reference points into the vector of uploads. Another upload could move the elements and
    // leave it dangling, so none may follow while it is in use.
    const Json& upload = transport.uploads[1];
    EXPECT_EQ(upload["identityKey"], signal_protocol::base64Encode(bob.identity()->publicKey));
    EXPECT_EQ(upload["oneTimePreKeys"].size(), 100u);
    // The private identity key must not appear anywhere in the upload, whatever the field is
    // called.
    EXPECT_EQ(json::dump(upload).find(signal_protocol::base64Encode(bob.identity()->privateKey)), std::string::npos);

    EXPECT_EQ(waitTask(preKeys.fetchPreKeyBundle("bob")), std::nullopt);
    // The answer reuses what bob uploaded, except that the one-time key has an id and no
    // publicKey. The id is passed on while the key stays empty, and alice must still be able to
    // start a session from the signed pre-key.
    transport.answer = Json{{"identityKey", upload["identityKey"]},
                            {"identitySigningKey", upload["identitySigningKey"]},
                            {"signedPreKey", {{"keyId", upload["keyId"]}, {"publicKey", upload["publicKey"]}, {"signature", upload["signature"]}}},
                            {"oneTimePreKey", {{"keyId", 3}}}};
    const auto bundle = waitTask(preKeys.fetchPreKeyBundle("bob"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->oneTimePreKeyId, 3);
    EXPECT_FALSE(bundle->oneTimePreKey);
    EncryptionServiceBase alice(*store);
    waitTask(alice.initialize("alice"));
    waitTask(alice.processPreKeyBundle("bob", *bundle));
    EXPECT_TRUE(alice.hasSession("Bob@brenvoly.de"));
}

TEST(KeyStoreSystemKeychainTest, SealKeyLivesInTheSystemKeychainWhereOneAnswers) {
    SystemKeychain keychain(QStringLiteral("de.brenvoly.shell.tests"), std::chrono::milliseconds(5000));
    try {
        // Asks only whether a keychain answers. A missing item is an empty result and goes on; an
        // error means there is no usable keychain in this session, and the test is skipped instead
        // of failing.
        waitTask(keychain.read(QStringLiteral("probe")));
    } catch (const KeychainError& e) {
        GTEST_SKIP() << "no Secret Service on this session: " << e.what();
    }
    QTemporaryDir tmp;
    FixedAppDirectories dirs(tmp.path());
    // An interrupted run may have left its item behind. Without this the store would find an old
    // key and the test would not show that it creates one.
    waitTask(keychain.remove(DesktopSecureStorageBackend::kSealKeyItem));
    {
        DesktopSecureStorageBackend store(dirs, keychain);
        waitTask(store.saveSession("alice", "bob", Json{{"k", 1}}));
        waitTask(store.close());
    }
    // The first store is closed and destroyed by now, so the seal key can come only from the
    // system keychain.
    DesktopSecureStorageBackend reopened(dirs, keychain);
    EXPECT_EQ(waitTask(reopened.getSessions("alice")).at("bob"), (Json{{"k", 1}}));
    waitTask(reopened.close());
    waitTask(keychain.remove(DesktopSecureStorageBackend::kSealKeyItem));
}

}  // namespace

// ---- The app's encryption service over a key store whose seal key was lost -----------------

TEST(EncryptionServiceSealKeyLost, ExistingFileWithANewKeychainFailsClearlyAndKeepsTheRows) {
    using namespace std::chrono_literals;
    QTemporaryDir tmp;
    FixedAppDirectories dirs(tmp.path());
    MemoryKeychain original;
    // Declared outside the block so that the public key outlives the first service and can be
    // compared at the end.
    QByteArray identityPublic;
    {
        EncryptionService service(dirs, original);
        // The time limit turns an initialize that hangs into a failure of the test.
        waitTask(service.initialize("alice"), 10s);
        ASSERT_TRUE(service.identity());
        identityPublic = QByteArray(reinterpret_cast<const char*>(service.identity()->publicKey.data()),
                                    qsizetype(service.identity()->publicKey.size()));
        waitTask(service.dispose(), 10s);
    }
    ASSERT_TRUE(QFileInfo::exists(tmp.path() + "/support/signal_keys_v2.db"));

    // The keychain item holding the seal key is gone; the file stays.
    MemoryKeychain fresh;
    {
        EncryptionService service(dirs, fresh);
        try {
            waitTask(service.initialize("alice"), 10s);
            ADD_FAILURE() << "initialize succeeded without the seal key";
        } catch (const KeyStoreError& e) {
            EXPECT_STREQ(e.what(),
                         "Key store seal key is missing from the keychain: the stored keys cannot be opened");
        }
        EXPECT_FALSE(service.identity());
        // A later attempt fails the same way instead of hanging; no new key was put in its place.
        EXPECT_THROW(waitTask(service.initialize("alice"), 10s), KeyStoreError);
        // For a new file the store would put a seal key into an empty keychain. Here the file
        // already exists, and a new key could not open its rows but would hide that the old one is
        // missing.
        EXPECT_TRUE(fresh.items().isEmpty());
        waitTask(service.dispose(), 10s);
    }

    // Nothing was wiped: with the original keychain back, the same identity loads.
    EncryptionService again(dirs, original);
    waitTask(again.initialize("alice"), 10s);
    ASSERT_TRUE(again.identity());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(again.identity()->publicKey.data()),
                         qsizetype(again.identity()->publicKey.size())),
              identityPublic);
    // The full count shows that the one-time keys survived as well and that the failed logins did
    // not replace them.
    EXPECT_EQ(again.oneTimePreKeys().size(), 100u);
    waitTask(again.dispose(), 10s);
}
