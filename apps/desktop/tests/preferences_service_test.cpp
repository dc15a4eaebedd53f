/*
 * Checks how the preferences service fills its model from a store, hands it out and writes it back
 * when a setter is called. Stored values are seeded before the service is built, because the tests
 * read the model straight after construction with no separate load step. A change is followed
 * through the model, the key in the store and the changed signal. Loading runs in a fixed order
 * and stops at the first value of a wrong type, while saving writes the whole set of keys. The
 * service works on a store it is given, so the store has to outlive it; the last test swaps the
 * memory store for an INI file to cover a restart.
 */
#include "desktop/services/preferences_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/settings_preferences_store.h"

namespace brenvoly {
namespace {

// Adds the prefix the service stores under: key("fontSize") gives "brenvoly_prefs.fontSize".
QString key(const char* name) {
    return QStringLiteral("brenvoly_prefs.") + QLatin1String(name);
}

// These ten keys and the six text keys below, together with vaporDefaultTimer and interests, are
// the 18 keys one save writes. A new preference has to be added here and to the count in the first
// test.
const char* const kBoolKeys[] = {"notificationsEnabled", "soundEnabled", "showPreviews", "readReceipts",
                                 "typingIndicators", "enterSends", "highContrast", "reducedMotion",
                                 "largerTouchTargets", "proximityEnabled"};
const char* const kTextKeys[] = {"fontSize", "statusMessage", "displayName", "availabilityRhythm",
                                 "availabilityNote", "moodSongLabel"};

TEST(PreferencesService, FreshStoreGivesDefaultsAndTheFirstChangeWritesAllKeys) {
    MemoryPreferencesStore store;
    PreferencesService service(store);
    const auto& p = service.preferences();
    EXPECT_TRUE(p.notificationsEnabled && p.soundEnabled && p.showPreviews && p.readReceipts &&
                p.typingIndicators && p.enterSends && p.proximityEnabled && p.presenceShared);
    EXPECT_FALSE(p.highContrast || p.reducedMotion || p.largerTouchTargets);
    EXPECT_EQ(p.fontSize, "medium");
    EXPECT_EQ(p.vaporDefaultTimer, 60);
    EXPECT_EQ(p.availabilityRhythm, "always");
    EXPECT_TRUE(p.statusMessage.isEmpty() && p.displayName.isEmpty() && p.availabilityNote.isEmpty() &&
                p.moodSongLabel.isEmpty() && p.interests.isEmpty());
    // Building the service on an empty store and reading the defaults must leave the store
    // untouched.
    EXPECT_EQ(store.writeCount(), 0);

    QSignalSpy changed(&service, &PreferencesService::changed);
    service.setHighContrast(true);
    EXPECT_EQ(changed.count(), 1);
    // One setter call saves the whole model, not just the changed field: 10 bools, 6 texts, 1
    // number and 1 list make 18 writes, yet the signal fires once.
    EXPECT_EQ(store.writeCount(), 18);
    for (const char* k : kBoolKeys) {
        EXPECT_TRUE(store.getBool(key(k)).has_value()) << k;
    }
    for (const char* k : kTextKeys) {
        EXPECT_TRUE(store.getString(key(k)).has_value()) << k;
    }
    EXPECT_EQ(store.getBool(key("highContrast")), true);
    EXPECT_EQ(store.getString(key("fontSize")), QStringLiteral("medium"));
    EXPECT_EQ(store.getInt(key("vaporDefaultTimer")), 60);
    EXPECT_EQ(store.getStringList(key("interests")), QStringList());
    // This field is part of the model and has a default, but it is not saved.
    EXPECT_FALSE(store.contains(key("presenceShared")));
}

TEST(PreferencesService, EachSetterChangesItsFieldAndItsKey) {
    // One setter with its two checks: applied looks at the model, stored at the key in the store.
    // The key member only labels a failure.
    struct Case {
        const char* key;
        std::function<void(PreferencesService&)> set;
        std::function<bool(const PreferencesModel&)> applied;
        std::function<bool(const PreferencesStore&)> stored;
    };
    // Builds a case from pointers to the setter and to the model field, so a setter wired to the
    // wrong field or key shows up. The inner lambdas capture by value because they run after this
    // call has returned and its parameters are gone.
    const auto boolCase = [](const char* k, void (PreferencesService::*setter)(bool), bool PreferencesModel::*field,
                             bool value) {
        return Case{k, [=](PreferencesService& s) { (s.*setter)(value); },
                    [=](const PreferencesModel& m) { return m.*field == value; },
                    [=](const PreferencesStore& st) { return st.getBool(key(k)) == value; }};
    };
    // Each value differs from the default, for instance false for soundEnabled, which starts as
    // true, and "large" for a font size of "medium". A setter that did nothing would therefore
    // fail its case.
    const Case cases[] = {
        boolCase("notificationsEnabled", &PreferencesService::setNotificationsEnabled,
                 &PreferencesModel::notificationsEnabled, false),
        boolCase("soundEnabled", &PreferencesService::setSoundEnabled, &PreferencesModel::soundEnabled, false),
        boolCase("showPreviews", &PreferencesService::setShowPreviews, &PreferencesModel::showPreviews, false),
        boolCase("readReceipts", &PreferencesService::setReadReceipts, &PreferencesModel::readReceipts, false),
        boolCase("typingIndicators", &PreferencesService::setTypingIndicators, &PreferencesModel::typingIndicators,
                 false),
        boolCase("enterSends", &PreferencesService::setEnterSends, &PreferencesModel::enterSends, false),
        boolCase("highContrast", &PreferencesService::setHighContrast, &PreferencesModel::highContrast, true),
        boolCase("reducedMotion", &PreferencesService::setReducedMotion, &PreferencesModel::reducedMotion, true),
        boolCase("largerTouchTargets", &PreferencesService::setLargerTouchTargets,
                 &PreferencesModel::largerTouchTargets, true),
        boolCase("proximityEnabled", &PreferencesService::setProximityEnabled, &PreferencesModel::proximityEnabled,
                 false),
        {"fontSize", [](PreferencesService& s) { s.setFontSize("large"); },
         [](const PreferencesModel& m) { return m.fontSize == "large"; },
         [](const PreferencesStore& st) { return st.getString(key("fontSize")) == QStringLiteral("large"); }},
        {"vaporDefaultTimer", [](PreferencesService& s) { s.setVaporDefaultTimer(-1); },
         [](const PreferencesModel& m) { return m.vaporDefaultTimer == -1; },
         [](const PreferencesStore& st) { return st.getInt(key("vaporDefaultTimer")) == -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new store and service per case, so no earlier setter can have written the key that is
        // checked.
        MemoryPreferencesStore store;
        PreferencesService service(store);
        QSignalSpy changed(&service, &PreferencesService::changed);
        c.set(service);
        EXPECT_TRUE(c.applied(service.preferences()));
        // The getters return an optional, so a key that was not written compares unequal even
        // where the expected value is false.
        EXPECT_TRUE(c.stored(store));
        EXPECT_EQ(changed.count(), 1);
        // A new service on the same store reads the value back.
        PreferencesService reread(store);
        EXPECT_TRUE(c.applied(reread.preferences()));
    }
}

TEST(PreferencesService, AValueOfTheWrongTypeEndsTheLoad) {
    MemoryPreferencesStore store;
    // Seeded so that the load order shows: notificationsEnabled comes before the bad soundEnabled,
    // showPreviews and fontSize after it. The stored false of showPreviews is therefore not
    // reached, and its default true stands.
    store.setBool(key("notificationsEnabled"), false);
    store.setString(key("soundEnabled"), "yes");  // not a bool
    store.setBool(key("showPreviews"), false);
    store.setString(key("fontSize"), "large");
    PreferencesService service(store);
    EXPECT_FALSE(service.preferences().notificationsEnabled);  // read before the bad key
    EXPECT_TRUE(service.preferences().soundEnabled);           // defaults from the bad key on
    EXPECT_TRUE(service.preferences().showPreviews);
    EXPECT_EQ(service.preferences().fontSize, "medium");

    // The same rule at the end of the order: moodSongLabel is read before interests, so it
    // survives the bad list.
    MemoryPreferencesStore lists;
    lists.setString(key("moodSongLabel"), "Song");
    lists.setString(key("interests"), "not a list");
    PreferencesService other(lists);
    EXPECT_EQ(other.preferences().moodSongLabel, "Song");
    EXPECT_TRUE(other.preferences().interests.isEmpty());
}

TEST(PreferencesService, UnsettableValuesAreLoadedAndWrittenBackUnchanged) {
    MemoryPreferencesStore store;
    store.setString(key("availabilityRhythm"), "evenings");
    store.setString(key("availabilityNote"), "nach 18 Uhr");
    store.setString(key("moodSongLabel"), "Lied");
    store.setStringList(key("interests"), {"Schach", "Jazz"});
    store.setString(key("displayName"), "Anna");
    store.setString(key("statusMessage"), "da");
    PreferencesService service(store);
    EXPECT_EQ(service.preferences().availabilityRhythm, "evenings");
    EXPECT_EQ(service.preferences().interests, (QStringList{"Schach", "Jazz"}));
    EXPECT_EQ(service.preferences().displayName, "Anna");

    // Saving rewrites all keys from the model, so anything the load had missed would be
    // overwritten with its default here; "evenings" would turn into "always". Changing the
    // unrelated font size proves that the loaded values go back as they were.
    service.setFontSize("small");
    EXPECT_EQ(store.getString(key("availabilityRhythm")), QStringLiteral("evenings"));
    EXPECT_EQ(store.getString(key("availabilityNote")), QStringLiteral("nach 18 Uhr"));
    EXPECT_EQ(store.getStringList(key("interests")), (QStringList{"Schach", "Jazz"}));
    EXPECT_EQ(store.getString(key("statusMessage")), QStringLiteral("da"));
    EXPECT_EQ(store.getString(key("fontSize")), QStringLiteral("small"));
}

TEST(PreferencesService, AFailingStoreKeepsChangesInMemory) {
    MemoryPreferencesStore store;
    // Set before the service is built, so both the load and the later save fail. The load falls
    // back to the defaults, where enterSends is true, and the setter still changes the model and
    // notifies.
    store.setFailing(true);
    PreferencesService service(store);
    QSignalSpy changed(&service, &PreferencesService::changed);
    service.setEnterSends(false);
    EXPECT_FALSE(service.preferences().enterSends);
    EXPECT_EQ(changed.count(), 1);
}

TEST(PreferencesService, SurvivesARestartOnTheRealStore) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("preferences.ini");
    {
        // The store is declared before the service that uses it and so is destroyed after it. The
        // block ends both before the file is opened again.
        SettingsPreferencesStore store(ini);
        PreferencesService service(store);
        service.setVaporDefaultTimer(-1);
        service.setFontSize("large");
        service.setSoundEnabled(false);
    }
    SettingsPreferencesStore store(ini);
    PreferencesService service(store);
    EXPECT_EQ(service.preferences().vaporDefaultTimer, -1);
    EXPECT_EQ(service.preferences().fontSize, "large");
    EXPECT_FALSE(service.preferences().soundEnabled);
    // No setter touched this one; it is still true, whether read from the full save or taken from
    // the default.
    EXPECT_TRUE(service.preferences().notificationsEnabled);
    EXPECT_FALSE(store.contains(key("presenceShared")));
}

}  // namespace
}  // namespace brenvoly
