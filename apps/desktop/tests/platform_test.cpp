// The platform layer: preferences on QSettings and in memory, the keychain (system where a
// Secret Service answers, otherwise the fake), and the application folders.
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/settings_preferences_store.h"
#include "desktop/platform/standard_app_directories.h"
#include "desktop/platform/system_keychain.h"
#include "support/task_wait.h"

using namespace brenvoly;
using brenvoly::testing::waitTask;

namespace {

enum class StoreKind { Settings, Memory };

// Runs every TEST_P below once per StoreKind, so both stores must keep the same contract.
// googletest builds a new fixture for each run, so the folder and the memory store start empty and
// no key leaks from one test into the next.
class PreferencesStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // Calling this again stands for restarting the application. The settings kind builds a new
    // object on the same INI path; the memory kind hands out another handle on the one store in
    // memory_. The result must not outlive the fixture, which owns the folder and the memory
    // store.
    std::unique_ptr<PreferencesStore> open() {
        if (GetParam() == StoreKind::Memory) {
            if (!memory_) {
                // Created on the first call only; a new store per call would lose the values that
                // the reopening tests expect to find again.
                memory_ = std::make_unique<MemoryPreferencesStore>();
            }
            // The same in-memory store stands for "reopened".
            return std::unique_ptr<PreferencesStore>(new ForwardingStore(*memory_));
        }
        return std::make_unique<SettingsPreferencesStore>(dir_.filePath("prefs.ini"));
    }

    // Lets the test hold several handles on the one memory store.
    struct ForwardingStore : PreferencesStore {
        // In s(s) the outer name is the member and the inner one the parameter, so the reference
        // binds to the store passed in.
        explicit ForwardingStore(PreferencesStore& s) : s(s) {}
        bool contains(const QString& k) const override { return s.contains(k); }
        std::optional<QString> getString(const QString& k) const override { return s.getString(k); }
        std::optional<bool> getBool(const QString& k) const override { return s.getBool(k); }
        std::optional<std::int64_t> getInt(const QString& k) const override { return s.getInt(k); }
        std::optional<double> getDouble(const QString& k) const override { return s.getDouble(k); }
        std::optional<QStringList> getStringList(const QString& k) const override { return s.getStringList(k); }
        bool setString(const QString& k, const QString& v) override { return s.setString(k, v); }
        bool setBool(const QString& k, bool v) override { return s.setBool(k, v); }
        bool setInt(const QString& k, std::int64_t v) override { return s.setInt(k, v); }
        bool setDouble(const QString& k, double v) override { return s.setDouble(k, v); }
        bool setStringList(const QString& k, const QStringList& v) override { return s.setStringList(k, v); }
        bool remove(const QString& k) override { return s.remove(k); }
        // Not owned: destroying a handle leaves the shared store and its values in place.
        PreferencesStore& s;
    };

    QTemporaryDir dir_;
    std::unique_ptr<MemoryPreferencesStore> memory_;
};

TEST_P(PreferencesStoreTest, ValuesSurviveReopeningWithTheirTypes) {
    {
        // The block ends the life of the first handle before the second open(), so the values
        // below are read through a different object than the one that wrote them.
        auto store = open();
        EXPECT_TRUE(store->setString("brenvoly_device_id", "macos-00ff"));
        // An empty text is a value of its own: it must come back as a present empty string, not as
        // std::nullopt.
        EXPECT_TRUE(store->setString("brenvoly_prefs.statusMessage", ""));
        // Slash, backslash and equals sign have a meaning in QSettings keys or INI lines, and
        // comma, semicolon, quote and newline in INI values, so this pair checks that both are
        // escaped on the way out and restored on the way in.
        EXPECT_TRUE(store->setString("odd/key\\with=chars", "a,b; \"c\"\nd"));
        EXPECT_TRUE(store->setBool("brenvoly_prefs.soundEnabled", false));
        EXPECT_TRUE(store->setInt("brenvoly_prefs.vaporDefaultTimer", -1));
        // This is 2^53 + 1, the first positive integer a double cannot hold; a detour through
        // double would return 9007199254740992.
        EXPECT_TRUE(store->setInt("big", 9007199254740993LL));
        EXPECT_TRUE(store->setDouble("ratio", 0.1));
        EXPECT_TRUE(store->setStringList("brenvoly_prefs.interests", {"a", "b, c", "ä"}));
        // Lists of no and one element are the awkward ones for an INI file, where a single element
        // looks like a plain string. Both must still read back as lists, and the empty one must
        // still count as contained.
        EXPECT_TRUE(store->setStringList("none", {}));
        EXPECT_TRUE(store->setStringList("one", {"x"}));
    }
    auto store = open();
    EXPECT_EQ(store->getString("brenvoly_device_id"), QString("macos-00ff"));
    EXPECT_EQ(store->getString("brenvoly_prefs.statusMessage"), QString(""));
    EXPECT_EQ(store->getString("odd/key\\with=chars"), QString("a,b; \"c\"\nd"));
    EXPECT_EQ(store->getBool("brenvoly_prefs.soundEnabled"), false);
    EXPECT_EQ(store->getInt("brenvoly_prefs.vaporDefaultTimer"), -1);
    EXPECT_EQ(store->getInt("big"), 9007199254740993LL);
    // Compared exactly, so the stored text must carry enough digits to give back the same double.
    EXPECT_EQ(store->getDouble("ratio"), 0.1);
    EXPECT_EQ(store->getStringList("brenvoly_prefs.interests"), QStringList({"a", "b, c", "ä"}));
    EXPECT_EQ(store->getStringList("none"), QStringList());
    EXPECT_EQ(store->getStringList("one"), QStringList({"x"}));
    EXPECT_TRUE(store->contains("none"));
    EXPECT_FALSE(store->contains("missing"));
}

TEST_P(PreferencesStoreTest, WrongTypeAndMissingKeyReadAsNone) {
    auto store = open();
    // The text "true" would convert to a bool and 5 to the string "5" if the getters went through
    // a lenient conversion. They must answer std::nullopt instead, so that a caller can tell a
    // foreign value from a real one.
    store->setString("text", "true");
    store->setInt("number", 5);
    EXPECT_EQ(store->getBool("text"), std::nullopt);
    EXPECT_EQ(store->getInt("text"), std::nullopt);
    EXPECT_EQ(store->getString("number"), std::nullopt);
    EXPECT_EQ(store->getStringList("number"), std::nullopt);
    EXPECT_EQ(store->getString("missing"), std::nullopt);
    EXPECT_EQ(store->getBool("missing"), std::nullopt);
}

TEST_P(PreferencesStoreTest, RemoveDeletesAndToleratesMissingKeys) {
    auto store = open();
    store->setString("k", "v");
    EXPECT_TRUE(store->remove("k"));
    // The key is already gone here; the result tells whether the store could do its work, not
    // whether something was deleted.
    EXPECT_TRUE(store->remove("k"));
    EXPECT_FALSE(store->contains("k"));
    // A second handle opened while the first is still alive must see the deletion too.
    EXPECT_EQ(open()->getString("k"), std::nullopt);
}

// The lambda supplies the readable suffix of each test name, Settings or Memory, in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Stores, PreferencesStoreTest, ::testing::Values(StoreKind::Settings, StoreKind::Memory),
                         [](const auto& info) { return info.param == StoreKind::Settings ? "Settings" : "Memory"; });

TEST(MemoryPreferencesStoreTest, FailingStoreReadsNoneAndRefusesWrites) {
    MemoryPreferencesStore store;
    // Written while the store still works, so that the last line can show that the failing phase
    // changed nothing: neither the refused "w" nor the refused remove touched "v".
    store.setString("k", "v");
    store.setFailing(true);
    EXPECT_EQ(store.getString("k"), std::nullopt);
    EXPECT_FALSE(store.setString("k", "w"));
    EXPECT_FALSE(store.remove("k"));
    store.setFailing(false);
    EXPECT_EQ(store.getString("k"), QString("v"));
}

// Runs the keychain contract against one keychain.
void checkKeychainContract(Keychain& keychain, const QString& key) {
    // Clears what an earlier, interrupted run may have left; a system keychain outlives the
    // process.
    waitTask(keychain.remove(key));
    EXPECT_EQ(waitTask(keychain.read(key)), std::nullopt);
    // The length is given because the first byte is zero and would end a C string at once. Four
    // escaped bytes and the seven of " binary" make 11; the twelfth is the literal's own
    // terminating zero, so the secret holds a zero at both ends.
    const QByteArray secret("\x00\x01\xfe\xff binary", 12);
    waitTask(keychain.write(key, secret));
    EXPECT_EQ(waitTask(keychain.read(key)), secret);
    // Writing to an existing item replaces it; no remove is needed in between.
    waitTask(keychain.write(key, "second"));
    EXPECT_EQ(waitTask(keychain.read(key)), QByteArray("second"));
    waitTask(keychain.remove(key));
    EXPECT_EQ(waitTask(keychain.read(key)), std::nullopt);
    waitTask(keychain.remove(key));  // a missing item is no error
}

TEST(KeychainTest, MemoryKeychainContractAndFailure) {
    MemoryKeychain keychain;
    checkKeychainContract(keychain, "item");
    keychain.setFailing(true);
    // A broken keychain throws, whereas a missing item reads as std::nullopt, so callers can tell
    // "nothing stored" from "could not look".
    EXPECT_THROW(waitTask(keychain.read("item")), KeychainError);
    EXPECT_THROW(waitTask(keychain.write("item", "x")), KeychainError);
}

TEST(KeychainTest, SystemKeychainContractWhereASecretServiceAnswers) {
    SystemKeychain keychain(QStringLiteral("de.brenvoly.shell.tests"), std::chrono::milliseconds(5000));
    try {
        // Only probes whether a keychain answers; the value is dropped. A KeychainError here skips
        // the test, but one thrown later inside the contract check is not caught and fails it.
        waitTask(keychain.read(QStringLiteral("probe")));
    } catch (const KeychainError& e) {
        GTEST_SKIP() << "no Secret Service on this session: " << e.what();
    }
    checkKeychainContract(keychain, QStringLiteral("contract-item"));
}

TEST(AppDirectoriesTest, SupportFolderIsCreatedPrivate) {
    QTemporaryDir root;
    // The subfolder does not exist yet, so asking for the support folder has to create it.
    FixedAppDirectories dirs(root.filePath("app"));
    const QString support = dirs.applicationSupportDir();
    ASSERT_FALSE(support.isEmpty());
    QFileInfo info(support);
    EXPECT_TRUE(info.isDir());
    // Masks out three bits, reading by group and others and writing by others, and expects none of
    // them to be set.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(dirs.temporaryDir()).isDir());
}

// The product's temporary folder (voice recordings) is the user's own: inside the runtime
// folder, closed to everyone else; never the shared temporary folder.
TEST(AppDirectoriesTest, TemporaryFolderIsTheUsersOwn) {
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Kept to restore the variable afterwards: it belongs to the whole process, and other tests
    // share it. A null result means it was not set, which differs from set but empty.
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString dir = StandardAppDirectories().temporaryDir();
    // Restored before the first assertion, since a failing ASSERT returns from the test and would
    // leave the variable pointing at a deleted folder.
    if (before.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", before);
    ASSERT_FALSE(dir.isEmpty());
    // The added slash keeps a sibling folder whose name merely begins with the same characters
    // from passing.
    EXPECT_TRUE(dir.startsWith(runtime.path() + QLatin1Char('/'))) << dir.toStdString();
    EXPECT_EQ(QFile::permissions(dir) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

}  // namespace
