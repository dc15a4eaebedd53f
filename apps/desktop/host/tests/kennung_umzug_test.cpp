/*
 * Tests the carry-over on real files in temporary folders. A table of folder states covers which
 * files, marker and preferences a single run leaves behind. Separate tests cover what spans
 * several steps or runs: contents and source after a copy, the retry after a failure, and the
 * marker and identifier checks that stop a run. A copy function that fails for one chosen file
 * name stands in for disk errors.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "kennung_umzug.h"

namespace brenvoly {
namespace {

const QString kCurrent = QStringLiteral("de.brenvoly.shell");
// The order matters: this identifier is listed before the next one, so it counts as the newer
// source.
const QString kFirst = QStringLiteral("de.brenvoly.desktop");
const QString kSecond = QStringLiteral("com.example.brenvoly_desktop");

// One set of data and config folders below a temporary root, which QTemporaryDir deletes when the
// object goes out of scope. Tests that need a fresh start create a new one.
struct Places {
    QTemporaryDir root;
    QString data() const { return root.path() + QStringLiteral("/data"); }
    QString config() const { return root.path() + QStringLiteral("/config"); }
    QString folder(const QString& id) const { return data() + QLatin1Char('/') + id; }

    // The name may contain a slash: "keys/identity" creates the folder "keys" with a file in it. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void write(const QString& id, const QString& name, const QByteArray& bytes = "x") const {
        const QString path = folder(id) + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The settings object writes its file when it is destroyed at the end of this method, so the
    // run under test finds it on disk.
    void writePreference(const QString& id, const QString& key, const QString& value) const {
        QSettings s(config() + QLatin1Char('/') + id + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
        s.setValue(key, value);
    }
    QStringList preferenceKeys(const QString& id) const {
        QSettings s(config() + QLatin1Char('/') + id + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
        return s.allKeys();
    }
    // Hidden entries are included so that the marker shows up. Sorted by name, its leading dot
    // puts it ahead of the data files, which is the order the expected lists use. A missing folder
    // gives an empty list.
    QStringList entries(const QString& id) const {
        return QDir(folder(id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // No value means there is no marker file, which is kept apart from a marker that exists but is
    // empty.
    std::optional<QByteArray> marker() const {
        QFile f(folder(kCurrent) + QStringLiteral("/.kennung-umzug"));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll();
    }
    // Without an argument the copy function stays empty, and the run falls back to QFile::copy.
    KennungUmzugOrte orte(std::function<bool(const QString&, const QString&)> copy = {}) const {
        KennungUmzugOrte o;
        o.currentId = kCurrent;
        o.earlierIds = {kFirst, kSecond};
        o.dataBase = data();
        o.preferencesBase = config();
        o.copyFile = std::move(copy);
        return o;
    }
};

// One row of the table: arrange fills the folders, then a single run is compared with the three
// expected results.
struct Case {
    const char* name;
    std::function<void(const Places&)> arrange;
    std::function<bool(const QString&, const QString&)> copy;  // empty: QFile::copy
    QStringList expectedEntries;                               // of the current folder, marker included
    std::optional<QByteArray> expectedMarker;
    QStringList expectedPreferenceKeys;
};

// Compares just the last part of the source path, so the failure strikes the file in whichever
// folder it lies.
bool failOn(const QString& from, const QString& to, const QString& name) {
    if (QFileInfo(from).fileName() == name) return false;
    return QFile::copy(from, to);
}

TEST(KennungUmzug, FolderStates) {
    const QList<Case> cases = {
        {"no earlier data", [](const Places&) {}, {}, {QStringLiteral(".kennung-umzug")}, QByteArray("-"), {}},
        {"one earlier id: data files, not other files; preferences imported",
         [](const Places& p) {
             p.write(kFirst, QStringLiteral("signal_keys_v2.db"), "keys");
             p.write(kFirst, QStringLiteral("messages_v1_alice.db"), "messages");
             p.write(kFirst, QStringLiteral("messages_v1_alice.db-wal"), "wal");
             // This name is no data entry, so it must be absent from the expected entries although
             // it lies beside the others.
             p.write(kFirst, QStringLiteral("window_position.json"));
             // Covers a data entry that is a folder, which takes the recursive branch of the copy.
             p.write(kFirst, QStringLiteral("keys/identity"), "id");
             p.writePreference(kFirst, QStringLiteral("brenvoly_device_id"), QStringLiteral("s:abc"));
         },
         {},
         {QStringLiteral(".kennung-umzug"), QStringLiteral("keys"), QStringLiteral("messages_v1_alice.db"),
          QStringLiteral("messages_v1_alice.db-wal"), QStringLiteral("signal_keys_v2.db")},
         kFirst.toUtf8(),
         {QStringLiteral("brenvoly_device_id")}},
        {"two earlier ids: only the first one's entries",
         [](const Places& p) {
             p.write(kFirst, QStringLiteral("messages_v1.db"));
             // The second identifier has a different file on purpose: if the two were merged,
             // signal_keys_v2.db would appear in the result.
             p.write(kSecond, QStringLiteral("signal_keys_v2.db"));
         },
         {},
         {QStringLiteral(".kennung-umzug"), QStringLiteral("messages_v1.db")},
         kFirst.toUtf8(),
         {}},
        {"only the second id has data files; preferences from the second too",
         [](const Places& p) {
             // The first folder exists but holds no data entry, so the search has to go on to the
             // second identifier instead of stopping at the first folder it finds.
             p.write(kFirst, QStringLiteral("window_position.json"));
             p.write(kSecond, QStringLiteral("signal_keys_v2.db"));
             p.writePreference(kSecond, QStringLiteral("theme"), QStringLiteral("s:dark"));
         },
         {},
         {QStringLiteral(".kennung-umzug"), QStringLiteral("signal_keys_v2.db")},
         kSecond.toUtf8(),
         {QStringLiteral("theme")}},
        {"target already has data: nothing copied, nothing merged",
         [](const Places& p) {
             // One data file in the current folder is enough to block the copy. The run still
             // counts as done and records "-", since no source was used.
             p.write(kCurrent, QStringLiteral("messages_v1.db"), "mine");
             p.write(kFirst, QStringLiteral("signal_keys_v2.db"));
         },
         {},
         {QStringLiteral(".kennung-umzug"), QStringLiteral("messages_v1.db")},
         QByteArray("-"),
         {}},
        {"a copy failing part-way: target untouched, no marker",
         [](const Places& p) {
             // Entries are copied in name order: messages_v1.db reaches the temporary folder,
             // messages_v1.db-wal fails, and signal_keys_v2.db is not tried. The target must show
             // no trace of the first file.
             p.write(kFirst, QStringLiteral("messages_v1.db"));
             p.write(kFirst, QStringLiteral("messages_v1.db-wal"));
             p.write(kFirst, QStringLiteral("signal_keys_v2.db"));
         },
         [](const QString& from, const QString& to) { return failOn(from, to, QStringLiteral("messages_v1.db-wal")); },
         {},
         std::nullopt,
         {}},
        {"preferences already present: none imported",
         [](const Places& p) {
             // A single key of its own blocks the import of both earlier keys. The data step is
             // independent of this, so the marker is written as usual.
             p.writePreference(kCurrent, QStringLiteral("mine"), QStringLiteral("b:true"));
             p.writePreference(kFirst, QStringLiteral("theirs"), QStringLiteral("b:false"));
             p.writePreference(kFirst, QStringLiteral("more"), QStringLiteral("b:false"));
         },
         {},
         {QStringLiteral(".kennung-umzug")},
         QByteArray("-"),
         {QStringLiteral("mine")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders for each row, because a marker left by one row would make the next run
        // return at once.
        Places p;
        ASSERT_TRUE(p.root.isValid());
        c.arrange(p);
        KennungUmzug::ausfuehren(p.orte(c.copy));
        EXPECT_EQ(p.entries(kCurrent), c.expectedEntries);
        EXPECT_EQ(p.marker(), c.expectedMarker);
        EXPECT_EQ(p.preferenceKeys(kCurrent), c.expectedPreferenceKeys);
        // The earlier folders stay as they were, and no temporary folder is left behind.
        EXPECT_FALSE(QFileInfo::exists(p.data() + QStringLiteral("/.") + kCurrent + QStringLiteral(".umzug")));
    }
}

// The table compares names alone; this test checks the bytes of a file inside a copied folder, and
// that the source folder keeps its entries, as the run copies and does not move.
TEST(KennungUmzug, CopiedFilesKeepTheirContentsAndTheSourceStays) {
    Places p;
    p.write(kFirst, QStringLiteral("keys/identity"), "identity-bytes");
    p.write(kFirst, QStringLiteral("messages_v1.db"), "message-bytes");
    KennungUmzug::ausfuehren(p.orte());
    QFile copied(p.folder(kCurrent) + QStringLiteral("/keys/identity"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("identity-bytes"));
    EXPECT_EQ(p.entries(kFirst), (QStringList{QStringLiteral("keys"), QStringLiteral("messages_v1.db")}));
}

TEST(KennungUmzug, AFailedRunIsTriedAgainAtTheNextStart) {
    Places p;
    p.write(kFirst, QStringLiteral("messages_v1.db"), "db");
    p.write(kFirst, QStringLiteral("signal_keys_v2.db"), "keys");
    // The first file is copied before the second one fails, so this run leaves real partial work
    // to clean up.
    KennungUmzug::ausfuehren(
        p.orte([](const QString& from, const QString& to) { return failOn(from, to, QStringLiteral("signal_keys_v2.db")); }));
    // The list would include the marker, so an empty one shows that neither data nor marker was
    // written.
    EXPECT_TRUE(p.entries(kCurrent).isEmpty());
    EXPECT_EQ(p.marker(), std::nullopt);
    // The same folders with a working copy function: the missing marker lets this run start over
    // and carry both files.
    KennungUmzug::ausfuehren(p.orte());
    EXPECT_EQ(p.entries(kCurrent), (QStringList{QStringLiteral(".kennung-umzug"), QStringLiteral("messages_v1.db"),
                                                QStringLiteral("signal_keys_v2.db")}));
    EXPECT_EQ(p.marker(), kFirst.toUtf8());
}

TEST(KennungUmzug, RunsOnceAndNeverUnderAnEarlierId) {
    Places p;
    // With no earlier data this run still writes its marker, and that alone must stop the second
    // run below.
    KennungUmzug::ausfuehren(p.orte());
    EXPECT_EQ(p.marker(), QByteArray("-"));
    // With the marker present, later earlier data is not carried over.
    p.write(kFirst, QStringLiteral("messages_v1.db"));
    KennungUmzug::ausfuehren(p.orte());
    EXPECT_EQ(p.entries(kCurrent), QStringList{QStringLiteral(".kennung-umzug")});

    // A second set of folders is needed, since the first already holds a marker.
    Places q;
    q.write(kSecond, QStringLiteral("messages_v1.db"));
    KennungUmzugOrte underEarlier = q.orte();
    // The list of earlier identifiers still contains this one, which is the condition that ends
    // the run. Without that check, the second identifier's messages_v1.db would be copied here.
    underEarlier.currentId = kFirst;
    KennungUmzug::ausfuehren(underEarlier);
    // No marker either: the run ends before it creates or writes anything in the folder.
    EXPECT_FALSE(QFileInfo::exists(q.folder(kFirst) + QStringLiteral("/.kennung-umzug")));
    EXPECT_FALSE(QFileInfo::exists(q.folder(kFirst) + QStringLiteral("/messages_v1.db")));
}

// Shows the difference between the exact name and the prefixes: "keys.bak" is refused, while a
// suffix after "messages_v1" or "signal_keys" is accepted, which brings SQLite's side files along
// with their database.
TEST(KennungUmzug, DataEntryNames) {
    EXPECT_TRUE(KennungUmzug::isDataEntry(QStringLiteral("keys")));
    EXPECT_TRUE(KennungUmzug::isDataEntry(QStringLiteral("messages_v1.migrated")));
    EXPECT_TRUE(KennungUmzug::isDataEntry(QStringLiteral("signal_keys_v2.db-shm")));
    EXPECT_FALSE(KennungUmzug::isDataEntry(QStringLiteral("keys.bak")));
    EXPECT_FALSE(KennungUmzug::isDataEntry(QStringLiteral("window_position.json")));
}

}  // namespace
}  // namespace brenvoly
