// Records of the REST answers and the small helpers beside them.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "shared/api/file_upload_service_base.h"
#include "shared/api/parental_control_service_base.h"
#include "shared/api/real_contact_service_base.h"
#include "shared/api/support_api.h"
#include "shared/models/file_upload_result.h"
#include "shared/models/preferences_model.h"
#include "shared/models/real_contact.h"
#include "shared/models/user_profile.h"
#include "shared/util/strict_json.h"

using namespace brenvoly;

// The input also has keys that are not checked below, one of them null; they must not make the
// reading fail.
TEST(UserProfileRecord, ReadsEveryFieldAndToleratesExtras) {
    const auto p = UserProfile::fromJson(Json::parse(R"({
        "username":"anna","moodCode":"123456","moodEmoji":"🔥","moodSongLabel":"Song",
        "interests":["a","b"],"availabilityRhythm":"mornings","trustLevel":2,"trustEmoji":"🌳",
        "trustLabel":"Vertraut","displayName":"Anna","avatarUrl":null,"about":"x","found":true})"));
    EXPECT_EQ(p.username, "anna");
    EXPECT_EQ(p.moodCode, "123456");
    EXPECT_EQ(p.moodEmoji, "🔥");
    EXPECT_EQ(p.moodSongLabel, "Song");
    EXPECT_EQ(p.interests, QStringList({"a", "b"}));
    EXPECT_EQ(p.availabilityRhythm, "mornings");
    EXPECT_EQ(p.trustLevel, 2);
    EXPECT_EQ(p.trustEmoji, "🌳");
    EXPECT_EQ(p.trustLabel, "Vertraut");
    // The full code is the emoji, a hyphen and the mood code.
    EXPECT_EQ(p.fullMoodCode(), "🔥-123456");

    // Missing keys are no error. Without a mood code the full code is empty, not the fallback
    // emoji followed by a bare hyphen.
    const auto empty = UserProfile::fromJson(Json::object());
    EXPECT_EQ(empty.username, "");
    EXPECT_FALSE(empty.moodCode);
    EXPECT_TRUE(empty.interests.isEmpty());
    EXPECT_EQ(empty.fullMoodCode(), "");
}

// When only the emoji is missing, a waving hand takes its place, so "42" becomes "👋-42".
TEST(UserProfileRecord, FullMoodCodeWithoutEmojiWaves) {
    EXPECT_EQ(UserProfile::fromJson(Json::parse(R"({"moodCode":"42"})")).fullMoodCode(), "👋-42");
}

// A missing key gets a default, but a key of the wrong type fails the whole record. One bad
// element is enough to reject the list, 1.5 is not cut to 1 for a whole-number field, "2" is not
// converted, and the outermost value must be an object.
TEST(UserProfileRecord, WrongTypesFail) {
    for (const char* text : {R"({"username":5})", R"({"interests":["a",1]})", R"({"interests":"a"})",
                             R"({"trustLevel":1.5})", R"({"trustLevel":"2"})", R"({"displayName":3})",
                             R"({"moodEmoji":true})", R"([1])"}) {
        EXPECT_THROW(UserProfile::fromJson(Json::parse(text)), JsonTypeError) << text;
    }
}

// An empty answer reads as the lowest level with its own emoji and label, so the caller has
// something to show. A level sent as a string still throws.
TEST(TrustLevelRecord, DefaultsAndTypes) {
    const auto t = TrustLevelInfo::fromJson(Json::object());
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.emoji, "🌱");
    EXPECT_EQ(t.label, "Neu");
    EXPECT_EQ(t.realContactCount, 0);
    EXPECT_EQ(t.accountAgeDays, 0);
    const auto full = TrustLevelInfo::fromJson(
        Json::parse(R"({"level":3,"emoji":"🌳","label":"Vertraut","realContactCount":7,"accountAgeDays":40})"));
    EXPECT_EQ(full.level, 3);
    EXPECT_EQ(full.realContactCount, 7);
    EXPECT_EQ(full.accountAgeDays, 40);
    EXPECT_THROW(TrustLevelInfo::fromJson(Json::parse(R"({"level":"3"})")), JsonTypeError);
}

// The dump is compared as text, so this pins key names, order and default values together. Adding,
// renaming or moving a field in toJson() changes the text and the count of 19.
TEST(PreferencesRecord, NineteenKeysInDeclarationOrder) {
    PreferencesModel prefs;
    const Json j = prefs.toJson();
    ASSERT_EQ(j.size(), 19u);
    EXPECT_EQ(j.begin().key(), "notificationsEnabled");
    // end() points past the last entry, so one step back gives the last key.
    EXPECT_EQ((--j.end()).key(), "interests");
    EXPECT_EQ(json::dump(j),
              R"({"notificationsEnabled":true,"presenceShared":true,"soundEnabled":true,"showPreviews":true,)"
              R"("readReceipts":true,"typingIndicators":true,"enterSends":true,"fontSize":"medium",)"
              R"("statusMessage":"","displayName":"","highContrast":false,"reducedMotion":false,)"
              R"("largerTouchTargets":false,"vaporDefaultTimer":60,"proximityEnabled":true,)"
              R"("availabilityRhythm":"always","availabilityNote":"","moodSongLabel":"","interests":[]})");
    // toJson() reads the fields at each call, so a later change shows in the next result.
    prefs.interests = {"x"};
    EXPECT_EQ(prefs.toJson()["interests"], Json::array({"x"}));
}

TEST(RealContactRecord, ReadsAndFormatsGermanDate) {
    const auto c = RealContact::fromJson(Json::parse(R"({"id":"1","contact_username":"ben",
        "verified_at":"2024-03-05T23:30:00Z","approximate_location":"Berlin","duration_minutes":12,
        "verification_method":"shake","notes":"n","created_at":"2024-03-01T00:00:00Z"})"));
    EXPECT_EQ(c.contactUsername, "ben");
    EXPECT_EQ(c.approximateLocation, "Berlin");
    EXPECT_EQ(c.durationMinutes, 12);
    EXPECT_EQ(c.verificationMethod, "shake");
    // The UTC date, not converted to local time.
    EXPECT_EQ(c.formattedDate(), "05. März 2024");

    struct Case {
        const char* iso;
        const char* text;
    };
    // The day is padded to two digits but the year is not, hence "01. Mai 999". Midnight on 31
    // December would turn into the 30th if it were converted to a zone west of UTC.
    for (const Case& k : {Case{"2024-01-09T10:00:00Z", "09. Januar 2024"}, Case{"2023-12-31T00:00:00Z", "31. Dezember 2023"},
                          Case{"0999-05-01T00:00:00Z", "01. Mai 999"}}) {
        // Only verified_at is set; the other fields fall back to their defaults.
        Json j = Json::object();
        j["verified_at"] = k.iso;
        EXPECT_EQ(RealContact::fromJson(j).formattedDate(), QString::fromUtf8(k.text)) << k.iso;
    }
}

// A missing verified_at becomes the time of reading, so the test can only bound it: between the
// moment before and the moment after, with one second to spare on both sides. A date that is
// present but unreadable throws and does not fall back to the current time.
TEST(RealContactRecord, DefaultsAndFailures) {
    const QDateTime before = QDateTime::currentDateTime();
    const auto c = RealContact::fromJson(Json::object());
    EXPECT_EQ(c.verificationMethod, "qr");
    EXPECT_GE(c.verifiedAt, before.addSecs(-1));
    EXPECT_LE(c.verifiedAt, QDateTime::currentDateTime().addSecs(1));
    for (const char* text : {R"({"verified_at":"gestern"})", R"({"created_at":"nope"})", R"({"duration_minutes":"5"})",
                             R"({"contact_username":1})", R"({"notes":false})"}) {
        EXPECT_THROW(RealContact::fromJson(Json::parse(text)), JsonTypeError) << text;
    }
}

// This flag is laxer than the fields of the other records: the string "true" does not throw, it
// just counts as no match, as does a missing key.
TEST(ShakeResultRecord, MatchedOnlyForLiteralTrue) {
    EXPECT_TRUE(ShakeResult::fromJson(Json::parse(R"({"matched":true,"contact_username":"b","session_id":"s"})")).matched);
    EXPECT_FALSE(ShakeResult::fromJson(Json::parse(R"({"matched":"true"})")).matched);
    EXPECT_FALSE(ShakeResult::fromJson(Json::object()).matched);
    EXPECT_EQ(ShakeResult::fromJson(Json::parse(R"({"matched":true,"contact_username":"b"})")).contactUsername, "b");
}

// A fractional size is cut, not rounded: 12.9 gives 12. A size sent as a string throws, and a
// missing one is 0.
TEST(FileUploadResultRecord, CutsFileSize) {
    const auto r = FileUploadResult::fromJson(
        Json::parse(R"({"url":"/files/a/b.png","fileName":"b.png","fileSize":12.9,"fileType":"image/png"})"));
    EXPECT_EQ(r.url, "/files/a/b.png");
    EXPECT_EQ(r.fileSize, 12);
    EXPECT_EQ(r.fileType, "image/png");
    EXPECT_EQ(FileUploadResult::fromJson(Json::object()).fileSize, 0);
    EXPECT_THROW(FileUploadResult::fromJson(Json::parse(R"({"fileSize":"12"})")), JsonTypeError);
}

TEST(FormatFileSize, Table) {
    struct Case {
        std::int64_t size;
        const char* text;
    };
    // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1023.999 rounds to "1024.0 KB". In the last case 104858 /
    // 1048576 is just over 0.1, which gives 5.1 MB.
    for (const Case& k : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1536, "1.5 KB"},
                          Case{1048575, "1024.0 KB"}, Case{1048576, "1.0 MB"}, Case{5 * 1048576 + 104858, "5.1 MB"}}) {
        EXPECT_EQ(FileUploadServiceBase::formatFileSize(k.size), k.text) << k.size;
    }
}

// A missing time, as an empty optional or as JSON null, shows a dash, while text that is no date
// is passed through unchanged so that nothing the server sent is lost. A blank may stand in place
// of the "T".
TEST(FormatSupportTimestamp, Table) {
    EXPECT_EQ(formatSupportTimestamp(std::optional<QString>()), "-");
    EXPECT_EQ(formatSupportTimestamp(Json(nullptr)), "-");
    EXPECT_EQ(formatSupportTimestamp(QStringLiteral("kein Datum")), "kein Datum");
    // A time without zone is local time.
    EXPECT_EQ(formatSupportTimestamp(QStringLiteral("2024-03-07T09:05:00")), "07.03. 09:05");
    EXPECT_EQ(formatSupportTimestamp(QStringLiteral("2024-03-07 09:05:00")), "07.03. 09:05");
    const QDateTime utc(QDate(2024, 3, 7), QTime(9, 5), Qt::UTC);
    // The expected text is worked out with the machine's own zone, so the test holds wherever it
    // runs.
    EXPECT_EQ(formatSupportTimestamp(QStringLiteral("2024-03-07T09:05:00.000Z")),
              utc.toLocalTime().toString(QStringLiteral("dd.MM. HH:mm")));
}

// The digest is written as 64 lower-case hex digits, two for each of its 32 bytes, and a letter
// outside ASCII does not change that form.
TEST(HashPin, Sha256LowerHex) {
    EXPECT_EQ(hashPin(QStringLiteral("1234")), "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4");
    EXPECT_EQ(hashPin(QStringLiteral("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hashPin(QStringLiteral("ä1")), hashPin(QStringLiteral("ä1")));
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    EXPECT_TRUE(hex.match(hashPin(QStringLiteral("ä1"))).hasMatch());
}

// A hash here is not a digest but 16 characters of text written as hex, two digits each, which is
// why it has 32. The set drops duplicates, so its size reveals a repeated value.
TEST(GestureHash, ThirtyTwoHexCharactersAndDistinct) {
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString g = RealContactServiceBase::generateGestureHash();
        EXPECT_TRUE(hex.match(g).hasMatch()) << g.toStdString();
        seen.insert(g);
    }
    // Many of these fall in the same millisecond; the random parts keep them apart.
    EXPECT_EQ(seen.size(), 200);
    // The value is the hex form of the text's last 16 characters: "x.xxxx:nnnnnn"-like.
    const QByteArray tail = QByteArray::fromHex(RealContactServiceBase::generateGestureHash().toLatin1());
    // Decoding turns the 32 digits back into the 16 characters, which may only be digits, dots,
    // colons and minus signs.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[-0-9.:]{16}$")).match(QString::fromLatin1(tail)).hasMatch())
        << tail.toStdString();
}
