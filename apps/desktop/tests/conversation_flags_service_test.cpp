/*
 * Drives the conversation flags service against an in-memory store and a clock the test sets, and
 * checks three things after a change: the flags held, the `changed` signal and the JSON text
 * stored. The fixture passes its own store and clock to the services, so a test can seed the store
 * before constructing one or move time while it lives. The last test uses a real preferences file
 * instead, opened twice, to show that the flags outlive the objects.
 */
#include "desktop/services/conversation_flags_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "brenvoly/build_settings.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/settings_preferences_store.h"
#include "shared/models/jid.h"

namespace brenvoly {
namespace {

// Tests seed and read the store directly under this key, past the service, so it must be the key
// the service itself uses.
const QString kKey = QStringLiteral("brenvoly_conversation_flags");

class ConversationFlagsServiceTest : public ::testing::Test {
protected:
    MemoryPreferencesStore store;
    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
    // Reads `now` at each call, so assigning `now` moves time for a service already constructed.
    ConversationFlagsService::Clock clock = [this] { return now; };
    QString anna = normalizeJid("anna");
};

TEST_F(ConversationFlagsServiceTest, ChangesAreNormalisedNotifiedAndStored) {
    ConversationFlagsService service(store, clock);
    QSignalSpy changed(&service, &ConversationFlagsService::changed);
    EXPECT_TRUE(service.book().isEmpty());

    service.togglePin("ANNA");
    EXPECT_TRUE(service.of(anna).pinned());
    // Lookups drop case and the resource part too: "Anna/desktop" finds the entry pinned as
    // "ANNA".
    EXPECT_TRUE(service.of("Anna/desktop").pinned());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.getString(kKey), QString(R"({")" + anna + R"(":{"pinned":true}})"));

    service.togglePin(anna);  // the same entry under its full JID
    EXPECT_TRUE(service.book().isEmpty());
    EXPECT_EQ(changed.count(), 2);
    // An entry with no flag left is removed, not stored as an empty object.
    EXPECT_EQ(store.getString(kKey), QStringLiteral("{}"));

    service.toggleArchive("anna");
    service.mute("anna", ConversationFlags::forever());
    EXPECT_TRUE(service.isMuted("anna"));
    // Flags that are not set are left out of the JSON, and a mute without end is stored as a far
    // date rather than a special value.
    EXPECT_EQ(store.getString(kKey),
              QString(R"({")" + anna + R"(":{"archived":true,"mutedUntil":"9999-01-01T00:00:00.000Z"}})"));
    service.mute("anna", std::nullopt);
    service.toggleArchive("anna");
    EXPECT_TRUE(service.book().isEmpty());
    // Two signals from the pin toggles plus four from the archive and mute calls.
    EXPECT_EQ(changed.count(), 6);
}

TEST_F(ConversationFlagsServiceTest, MuteEndingNowIsNotMuted) {
    ConversationFlagsService service(store, clock);
    // The end of a mute is exclusive: with the clock at 12:00:00, a mute until 12:00:00 is already
    // over, while one until 12:00:01 holds.
    service.mute("anna", now);
    EXPECT_FALSE(service.isMuted("anna"));
    service.mute("anna", now.addSecs(1));
    EXPECT_TRUE(service.isMuted("anna"));
    // Only the clock moves here; the mute ends without another call to the service.
    now = now.addSecs(1);
    EXPECT_FALSE(service.isMuted("anna"));
}

TEST_F(ConversationFlagsServiceTest, LoadsTheStoredBook) {
    // The value of "bad" is a number instead of an object: that entry is skipped and its neighbour
    // still loads.
    store.setString(kKey, R"({"bernd@brenvoly.de":{"archived":true},"bad":5})");
    ConversationFlagsService service(store, clock);
    EXPECT_TRUE(service.of("bernd@brenvoly.de").archived());
    EXPECT_EQ(service.book().size(), 1);
    const int writes = store.writeCount();

    // Re-applying what is already held changes nothing.
    service.prune({"bernd@brenvoly.de"});
    EXPECT_EQ(store.writeCount(), writes);

    struct Case {
        const char* name;
        std::optional<QString> stored;
    } broken[] = {{"absent", std::nullopt}, {"empty", ""}, {"array", "[]"}, {"truncated", "{\"a\":"}};
    // "absent" never sets the key, which differs from storing an empty text; each case must give
    // an empty book without throwing.
    for (const auto& c : broken) {
        MemoryPreferencesStore other;
        if (c.stored) {
            other.setString(kKey, *c.stored);
        }
        ConversationFlagsService s(other, clock);
        EXPECT_TRUE(s.book().isEmpty()) << c.name;
    }
}

TEST_F(ConversationFlagsServiceTest, PruneDropsMissingConversationsAndPassedMutes) {
    ConversationFlagsService service(store, clock);
    service.togglePin("anna");
    service.togglePin("bernd");
    // Already over when set. Carla is in the list of conversations to keep below, so her entry can
    // only go because the mute has passed, while bernd goes for being missing from it.
    service.mute("carla", now.addSecs(-1));
    QSignalSpy changed(&service, &ConversationFlagsService::changed);
    const int writes = store.writeCount();

    service.prune({"ANNA", "carla@" + QString(settings::kJidDomain)});
    // Two entries are dropped in one call, with one signal and one write.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(service.book().size(), 1);
    EXPECT_TRUE(service.of("anna").pinned());
    EXPECT_EQ(store.writeCount(), writes + 1);

    service.prune({"anna"});  // nothing to change: no write, no notification
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.writeCount(), writes + 1);

    // An empty list means that no conversation exists, so it clears the book, and the cleared book
    // is stored.
    service.prune({});
    EXPECT_TRUE(service.book().isEmpty());
    EXPECT_EQ(store.getString(kKey), QStringLiteral("{}"));
}

TEST_F(ConversationFlagsServiceTest, AFailingStoreKeepsTheChangeInMemory) {
    // Switched on before the service is constructed, so construction has to cope with the failing
    // store as well.
    store.setFailing(true);
    ConversationFlagsService service(store, clock);
    QSignalSpy changed(&service, &ConversationFlagsService::changed);
    service.togglePin("anna");
    EXPECT_TRUE(service.of("anna").pinned());
    EXPECT_EQ(changed.count(), 1);
}

TEST(ConversationFlagsServiceFile, SurvivesARestartOnTheRealStore) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("preferences.ini");
    {
        // The scope destroys service and store before the file is opened again, so the second pair
        // knows only what reached the file.
        SettingsPreferencesStore store(ini);
        ConversationFlagsService service(store);
        service.togglePin("anna");
        service.mute("bernd", ConversationFlags::forever());
    }
    SettingsPreferencesStore store(ini);
    ConversationFlagsService service(store);
    EXPECT_TRUE(service.of("anna").pinned());
    EXPECT_TRUE(service.isMuted("bernd"));
    EXPECT_EQ(service.book().entries()[0].first, normalizeJid("anna"));
}

}  // namespace
}  // namespace brenvoly
