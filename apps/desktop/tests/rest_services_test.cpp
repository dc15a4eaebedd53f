// The REST-backed app services against the loopback TLS test server.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/services/auth_api.h"
#include "desktop/services/parental_control_service.h"
#include "desktop/services/password_service.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/real_contact_service.h"
#include "desktop/services/verification_service.h"
#include "shared/api/parental_control_service_base.h"
#include "support/log_capture.h"
#include "support/rest_test_env.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

using namespace brenvoly;
using namespace std::chrono_literals;
using brenvoly::testing::LogCapture;
using brenvoly::testing::RestTestEnv;
using brenvoly::testing::StalledTlsServer;
using brenvoly::testing::waitTask;
using brenvoly::testing::waitUntil;

namespace {

// Gives each test its own server, a logged-in account and a token provider. The member order
// matters: members are initialised from top to bottom, and token needs env, currentToken needs
// token.
struct RestServiceTest : ::testing::Test {
    RestTestEnv env;
    QString token = env.login(QStringLiteral("anna"));
    // Separate from token so that a test can end the login with reset() and still know the text
    // that must not appear in the log.
    std::optional<QString> currentToken = token;
    // Reads currentToken at every call, so a change reaches services that were built earlier. It
    // captures the fixture, so those services must not outlive the test.
    ApiClient::TokenProvider tokens = [this] { return currentToken; };

    template <typename Service>
    void connectTo(Service& service) {
        service.setServerInfo(env.host(), env.port());
    }
    // A port where nothing listens: every request fails in transport.
    template <typename Service>
    void connectNowhere(Service& service) {
        service.setServerInfo(env.host(), 1);
    }
};

}  // namespace

// ---- Profile ---------------------------------------------------------------------------------

TEST_F(RestServiceTest, ProfileDefaultsAndLocalState) {
    // No server address is set in this test: everything it touches is state the service keeps
    // itself.
    ProfileService profile(tokens, env.http());
    EXPECT_EQ(profile.fullMoodCode(), "");
    EXPECT_EQ(profile.availabilityDisplayText(), "🟢 Immer erreichbar");
    EXPECT_EQ(profile.moodEmoji(), "👋");
    EXPECT_EQ(profile.trustEmoji(), "🌱");
    EXPECT_EQ(profile.trustLabel(), "Neu");
    struct Case {
        const char* rhythm;
        const char* note;
        const char* text;
    };
    // Walks each known rhythm and two special cases. A note replaces the label of "custom", and an
    // unknown rhythm such as "nie" falls back to the text for "always" instead of failing.
    for (const Case& k : {Case{"always", "", "🟢 Immer erreichbar"}, Case{"mornings", "", "🟡 Morgens"},
                          Case{"evenings", "", "🟢 Abends"}, Case{"weekends", "", "🟡 Wochenende"},
                          Case{"rarely", "", "🔴 Selten"}, Case{"custom", "", "🟡 Benutzerdefiniert"},
                          Case{"custom", "nach 18 Uhr", "🟡 nach 18 Uhr"}, Case{"nie", "", "🟢 Immer erreichbar"}}) {
        EXPECT_TRUE(waitTask(profile.setAvailabilityRhythm(QString::fromUtf8(k.rhythm), QString::fromUtf8(k.note))));
        EXPECT_EQ(profile.availabilityDisplayText(), QString::fromUtf8(k.text)) << k.rhythm;
    }
    // Appending to this list after the call must not reach the service, which has to keep a copy
    // of its own.
    QStringList mine{QStringLiteral("Jazz")};
    QSignalSpy changed(&profile, &ProfileService::changed);
    EXPECT_TRUE(waitTask(profile.setInterests(mine)));
    mine.append(QStringLiteral("Rock"));
    EXPECT_EQ(profile.interests(), QStringList{QStringLiteral("Jazz")});
    EXPECT_TRUE(waitTask(profile.setMoodSong(QStringLiteral("spotify:1"), QStringLiteral("Lied"))));
    EXPECT_EQ(profile.moodSongLabel(), "Lied");
    EXPECT_TRUE(waitTask(profile.deleteMoodSong()));
    EXPECT_FALSE(profile.moodSongLabel());
    // The spy was created after the availability loop, so it counts one signal each for the
    // interests, the new mood song and its deletion.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(env.api.requestCount(), 0);
}

TEST_F(RestServiceTest, ProfileLoadsMoodCodeAndTrustLevel) {
    ProfileService profile(tokens, env.http());
    connectTo(profile);
    env.api.setMoodCode(QStringLiteral("anna"), QStringLiteral("424242"), QStringLiteral("🔥"));
    env.api.addRealContact(QStringLiteral("anna"), QStringLiteral("ben"), QStringLiteral("2024-01-01T00:00:00Z"));
    QSignalSpy changed(&profile, &ProfileService::changed);
    waitTask(profile.loadAllProfileData());
    // One signal for the mood code and one for the trust level: loadAllProfileData runs both
    // loads, and each reports its own result.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(profile.fullMoodCode(), "🔥-424242");
    // The test server derives the trust from the contact added above: one real contact gives level
    // 1.
    EXPECT_EQ(profile.trustLevel(), 1);
    EXPECT_EQ(profile.realContactCount(), 1);

    EXPECT_TRUE(waitTask(profile.updateMoodEmoji(QStringLiteral("🌊"))));
    EXPECT_EQ(profile.moodEmoji(), "🌊");
    // An answer without emoji brings back the wave, whatever was set before.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/mood-code"), 200, R"({"moodCode":"1"})");
    waitTask(profile.loadMoodCode());
    EXPECT_EQ(profile.moodEmoji(), "👋");
    // The full code is the emoji, a dash and the code. With the emoji missing from the answer, the
    // default wave and "1" give "👋-1".
    EXPECT_EQ(profile.fullMoodCode(), "👋-1");

    // Refusals change nothing and notify nobody.
    changed.clear();
    // Fixed answers replace the server's own handling of these two routes, so the refusals do not
    // depend on what it would accept.
    env.api.setAnswer(QStringLiteral("PUT"), QStringLiteral("/api/users/mood-emoji"), 400, "{}");
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/trust-level"), 500, "{}");
    EXPECT_FALSE(waitTask(profile.updateMoodEmoji(QStringLiteral("x"))));
    waitTask(profile.loadTrustLevel());
    EXPECT_EQ(profile.moodEmoji(), "👋");
    EXPECT_EQ(changed.count(), 0);
}

// The own mood emoji from the server or as set is kept to its bound: a real emoji whole, a long
// text cut with "…" and never inside a surrogate pair.
TEST_F(RestServiceTest, TheOwnMoodEmojiIsKeptToItsBound) {
    ProfileService profile(tokens, env.http());
    connectTo(profile);
    // Four emoji held together by three zero width joiners: 4 × 2 + 3 = 11 UTF-16 units for one
    // visible sign. The flag below is likewise one sign made of several code points. A bound that
    // counted signs as single characters would tear them apart.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    const QString flag = QStringLiteral("🏴󠁧󠁢󠁳󠁣󠁴󠁿");
    struct Case {
        QString sent;
        QString kept;  // empty: cut
    };
    QString faces;
    // Each face is a surrogate pair, so this makes 512 × 1024 × 2 = 1,048,576 UTF-16 units, far
    // more than one emoji needs.
    for (int i = 0; i < 512 * 1024; ++i) faces += QStringLiteral("😀");
    // In faces the pairs start at even positions, and the leading "x" moves them to odd ones.
    // Wherever the bound lies, one of the two texts would be cut in the middle of a pair by a
    // plain cut at a fixed length. The last case has no pairs at all.
    const QList<Case> cases = {{QStringLiteral("🔥"), QStringLiteral("🔥")},
                               {family, family},
                               {flag, flag},
                               {faces, QString()},
                               {QStringLiteral("x") + faces, QString()},
                               {QString(4 * 1024 * 1024, QLatin1Char('e')), QString()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sent.left(8).toStdString());
        // Both ways in must apply the same bound. The server round goes first because it also
        // loads the code "424242", which the full code at the end still shows after the round that
        // only sets the emoji.
        for (const bool fromServer : {true, false}) {
            if (fromServer) {
                env.api.setMoodCode(QStringLiteral("anna"), QStringLiteral("424242"), k.sent);
                waitTask(profile.loadMoodCode());
            } else {
                // The server takes any emoji here.
                env.api.setAnswer(QStringLiteral("PUT"), QStringLiteral("/api/users/mood-emoji"), 200, "{}");
                ASSERT_TRUE(waitTask(profile.updateMoodEmoji(k.sent)));
            }
            const QString kept = profile.moodEmoji();
            // An emoji within the bound must come back unchanged; the checks below are for the
            // texts that were cut.
            if (!k.kept.isEmpty()) {
                EXPECT_EQ(kept, k.kept);
                continue;
            }
            // The one extra unit is the ellipsis that marks the cut.
            EXPECT_LE(kept.size(), ProfileService::kMoodEmojiMaxUnits + 1);
            EXPECT_TRUE(kept.endsWith(QChar(0x2026)));
            // Without the ellipsis, what remains must be the untouched beginning of the text that
            // was sent.
            EXPECT_TRUE(k.sent.startsWith(kept.chopped(1)));
            // A high surrogate in last place would be the first half of a pair whose second half
            // was cut off.
            EXPECT_FALSE(kept.chopped(1).back().isHighSurrogate());
            EXPECT_EQ(profile.fullMoodCode(), kept + QStringLiteral("-424242"));
        }
    }
}

TEST_F(RestServiceTest, ProfileCacheAndLookUpsByJid) {
    ProfileService profile(tokens, env.http());
    connectTo(profile);
    env.server.addAccount(QStringLiteral("ben"), QStringLiteral("pw-ben-123"));
    // Stored without an emoji; the lookup below has to cope with that.
    env.api.setMoodCode(QStringLiteral("ben"), QStringLiteral("777777"), std::nullopt);
    env.api.setProfileExtras(QStringLiteral("ben"), Json::parse(
        R"({"trustEmoji":"🌿","moodSongLabel":"Lied","availabilityRhythm":"mornings"})"));
    QSignalSpy changed(&profile, &ProfileService::changed);
    // An unknown code yields no profile, puts nothing in the cache and sends no signal.
    EXPECT_FALSE(waitTask(profile.lookupByCode(QStringLiteral("000000"))));
    EXPECT_EQ(changed.count(), 0);
    // The code is stored as 777777, and the dash a user may type between the digits does not stand
    // in the way.
    const auto ben = waitTask(profile.lookupByCode(QStringLiteral("777-777")));
    ASSERT_TRUE(ben);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(profile.getProfile(QStringLiteral("ben")));
    // The plain name, the address and the address with a device part must all reach the one cached
    // profile, because callers hold any of these forms.
    for (const char* key : {"ben", "ben@brenvoly.de", "ben@brenvoly.de/desktop"}) {
        EXPECT_EQ(profile.trustEmojiForUser(QString::fromLatin1(key)), "🌿") << key;
        EXPECT_EQ(profile.moodSongLabelForUser(QString::fromLatin1(key)), "Lied");
        EXPECT_EQ(profile.availabilityShortForUser(QString::fromLatin1(key)), "mornings");
        EXPECT_FALSE(profile.isNearbyForUser(QString::fromLatin1(key)));
    }
    // There is no name before the @ to look up. The next line asks for an account that was not
    // looked up and so is not in the cache.
    EXPECT_FALSE(profile.trustEmojiForUser(QStringLiteral("@ben")));
    EXPECT_FALSE(profile.trustEmojiForUser(QStringLiteral("cora")));
}

TEST_F(RestServiceTest, ProfileFailuresAreLoggedAndNeutral) {
    // The short timeout bounds the wait in case the failure does not show at once.
    ProfileService profile(tokens, env.http(500ms));
    connectNowhere(profile);
    LogCapture log;
    // A check that could not be made answers true; false would claim that the account does not
    // exist. The other calls answer with their empty or false result.
    EXPECT_TRUE(waitTask(profile.checkUserExists(QStringLiteral("ben"))));
    EXPECT_FALSE(waitTask(profile.lookupByCode(QStringLiteral("1"))));
    EXPECT_FALSE(waitTask(profile.updateMoodEmoji(QStringLiteral("x"))));
    // Must leave two log lines, one per load: the failing mood code does not keep the trust level
    // from being tried.
    waitTask(profile.loadAllProfileData());
    for (const char* prefix : {"Error looking up by code: ", "Error updating mood emoji: ", "Error loading mood code: ",
                               "Error loading trust level: "}) {
        EXPECT_TRUE(log.anyContains(QString::fromUtf8(prefix))) << prefix;
    }
    EXPECT_FALSE(log.anyContains(token));
    // A bad answer type is caught the same way.
    ProfileService typed(tokens, env.http());
    connectTo(typed);
    // Well-formed JSON with a text where a number belongs. The load has to catch this like a
    // transport error and leave the level at 0 instead of letting an exception out.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/trust-level"), 200, R"({"level":"hoch"})");
    waitTask(typed.loadTrustLevel());
    EXPECT_EQ(typed.trustLevel(), 0);
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error loading trust level: ")));
}

// A trust level whose label is longer than an answer may be: the load fails as a network error
// does (one line logged), and nothing of the answer is kept.
TEST_F(RestServiceTest, AnAnswerOverTheBoundIsRefusedAndNothingKept) {
    HttpOptions http = env.http();
    // Lowered to 65,536 bytes for this service only, so that a small answer is enough to pass the
    // bound.
    http.maxAnswerBytes = 64 * 1024;
    ProfileService profile(tokens, http);
    connectTo(profile);
    // The label alone fills the whole bound, so the JSON around it pushes the answer over. Apart
    // from its size the answer is valid, so level 3 would show up if it were read.
    const QByteArray label(http.maxAnswerBytes, 'L');
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/trust-level"), 200,
                      R"({"level":3,"emoji":"🌳","label":")" + label + R"(","realContactCount":9})");
    QSignalSpy changed(&profile, &ProfileService::changed);
    LogCapture log;
    waitTask(profile.loadTrustLevel());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(profile.trustLevel(), 0);
    // The defaults still stand: neither the level nor the emoji nor the label was taken from the
    // refused answer.
    EXPECT_EQ(profile.trustLabel(), "Neu");
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error loading trust level: answer longer than 65536 bytes refused")));
}

// ---- Parental control: PIN gate on an injected clock --------------------------------------------

namespace {
// Time that moves only when a test changes now, so the five-minute gate can be checked without
// waiting.
struct FakeClock {
    // Starts well above zero so that a test can also step back: ten minutes earlier is still 999 h
    // 50 min.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    // The function refers to this object and reads now at each call, so a later change is seen by
    // the service, and the clock has to outlive the service that holds it.
    ParentalControlService::Clock fn() {
        return [this] { return now; };
    }
};
}  // namespace

TEST_F(RestServiceTest, PinGateOpensForFiveWholeMinutes) {
    FakeClock clock;
    ParentalControlService parental(tokens, env.http(), clock.fn());
    connectTo(parental);
    // Stores the PIN on the server, which the gates in the loop below rely on, and opens this
    // service's own gate.
    ASSERT_TRUE(waitTask(parental.setupParentalControls(QStringLiteral("4711"), {})));
    env.api.clearRequests();
    // Set-up opens the gate at once, without asking for the status.
    EXPECT_TRUE(parental.isVerified());
    EXPECT_TRUE(parental.enabled());
    EXPECT_EQ(env.api.requestCount(), 0);

    struct Case {
        std::chrono::milliseconds after;
        bool open;
    };
    // The gate is open while less than five minutes have passed since the check: 5 min - 1 ms is
    // still open, exactly 5 min is closed. A clock that went back, as with -10 min, leaves it
    // open.
    for (const Case& k : {Case{0ms, true}, Case{59s, true}, Case{4min + 59s, true}, Case{5min - 1ms, true},
                          Case{-10min, true}, Case{5min, false}, Case{6min, false}}) {
        // A new clock and service per case, so each duration is measured from its own PIN check
        // and does not add to the one before.
        FakeClock probe;
        ParentalControlService gate(tokens, env.http(), probe.fn());
        connectTo(gate);
        ASSERT_TRUE(waitTask(gate.verifyPin(QStringLiteral("4711"))));
        probe.now += k.after;
        EXPECT_EQ(gate.isVerified(), k.open) << k.after.count() << " ms";
    }
}

TEST_F(RestServiceTest, ProtectedChangesAfterTheGateClosedSendNothing) {
    FakeClock clock;
    ParentalControlService parental(tokens, env.http(), clock.fn());
    connectTo(parental);
    env.api.clearRequests();
    // No PIN has been entered yet, so the change is refused in the service itself and the server
    // is not asked.
    EXPECT_FALSE(waitTask(parental.updatePaused(true)));
    EXPECT_EQ(env.api.requestCount(), 0);

    ASSERT_TRUE(waitTask(parental.setupParentalControls(QStringLiteral("4711"), {QStringLiteral("mama")})));
    QSignalSpy changed(&parental, &ParentalControlService::changed);
    EXPECT_TRUE(waitTask(parental.updatePaused(true)));
    // The change reloaded the status before answering.
    EXPECT_TRUE(parental.paused());
    // The status request comes last, after the change itself, so the cached values are the
    // server's and not merely what was sent.
    EXPECT_EQ(env.api.lastRequest()->path, "/api/parental/status");
    EXPECT_GE(changed.count(), 2);

    // Exactly five minutes after the set-up, the first moment at which the gate counts as closed.
    clock.now += 5min;
    EXPECT_FALSE(parental.isVerified());
    env.api.clearRequests();
    EXPECT_FALSE(waitTask(parental.updatePaused(false)));
    EXPECT_EQ(env.api.requestCount(), 0);
    // The expired gate also dropped the PIN digest, so there is nothing left with which a request
    // could be authorised. The cached status is untouched: paused still reads true.
    EXPECT_FALSE(parental.hasPinHash());
    EXPECT_TRUE(parental.paused());

    // Verify again: open; a later wrong PIN leaves the open gate as it was.
    ASSERT_TRUE(waitTask(parental.verifyPin(QStringLiteral("4711"))));
    clock.now += 2min;
    EXPECT_FALSE(waitTask(parental.verifyPin(QStringLiteral("0000"))));
    EXPECT_TRUE(parental.isVerified());
    // The time of the first, correct PIN still counts. The wrong one neither closed the gate nor
    // prolonged it, so three minutes remain.
    EXPECT_EQ(parental.verifiedAt(), clock.now - 2min);
    EXPECT_TRUE(waitTask(parental.updateBlockedWords({QStringLiteral("doof")})));
    EXPECT_EQ(parental.blockedWords(), QStringList{QStringLiteral("doof")});
    // A protected change and the cached value it must lead to. The call is kept as a function
    // because a QCoro task starts running as soon as it is created; stored tasks would all run at
    // once instead of one after the other.
    struct Step {
        const char* what;
        std::function<QCoro::Task<bool>()> call;
        std::function<bool()> check;
    };
    // The order counts: the age profile brings a limit of 50 messages, which the later "limit"
    // step removes again. The clock stands still throughout, so the gate stays open for all of
    // them.
    const std::vector<Step> steps = {
        {"age profile", [&] { return parental.applyAgeProfile(QStringLiteral("under10")); },
         [&] { return parental.ageProfile() == QStringLiteral("under10") && parental.dailyMessageLimit() == 50; }},
        {"emergency", [&] { return parental.updateEmergencyContacts({QStringLiteral("papa")}); },
         [&] { return parental.emergencyContacts() == QStringList{QStringLiteral("papa")}; }},
        {"media", [&] { return parental.updateBlockMedia(false); }, [&] { return !parental.blockMedia(); }},
        {"mode", [&] { return parental.updateContactMode(QStringLiteral("approval")); },
         [&] { return parental.contactApprovalMode() == QStringLiteral("approval"); }},
        {"limit", [&] { return parental.updateMessageLimit(std::nullopt); }, [&] { return !parental.dailyMessageLimit(); }},
        {"window", [&] { return parental.updateTimeWindow(QStringLiteral("07:00"), QStringLiteral("20:00")); },
         [&] { return parental.timeWindowStart() == QStringLiteral("07:00") && parental.timeWindowEnd() == QStringLiteral("20:00"); }},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(waitTask(step.call())) << step.what;
        EXPECT_TRUE(step.check()) << step.what;
    }
    // A refused change answers false and keeps the cache.
    EXPECT_FALSE(waitTask(parental.updateContactMode(QStringLiteral("offen"))));
    // The mode set by the "mode" step above is still there, not the refused "offen".
    EXPECT_EQ(parental.contactApprovalMode(), "approval");

    // Logout forgets the digest.
    parental.forgetPin();
    // The clock stands only two minutes after the last PIN check, so the gate is closed by the
    // missing digest and not by time.
    EXPECT_FALSE(parental.isVerified());
    EXPECT_FALSE(parental.hasPinHash());
    env.api.clearRequests();
    EXPECT_FALSE(waitTask(parental.updatePaused(false)));
    EXPECT_EQ(env.api.requestCount(), 0);
}

TEST_F(RestServiceTest, ParentalStatusIsReadFieldByField) {
    ParentalControlService parental(tokens, env.http());
    connectTo(parental);
    // A text "true" is not the bool true, so enabled stays false, and a null mode gives the
    // default "whitelist". Neither stops the load: the words and the paused flag after them are
    // still read.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/parental/status"), 200,
                      R"({"enabled":"true","contactApprovalMode":null,"blockedWords":["a"],"paused":true})");
    waitTask(parental.loadStatus());
    EXPECT_FALSE(parental.enabled());
    EXPECT_EQ(parental.contactApprovalMode(), "whitelist");
    EXPECT_EQ(parental.blockedWords(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(parental.paused());

    LogCapture log;
    QSignalSpy changed(&parental, &ParentalControlService::changed);
    // Here the daily limit is a text, which ends the reading at that point. Fields read earlier
    // are already applied: enabled and both times are new. Those read later keep their old values:
    // the count 0 instead of 3, the words "a" instead of "b", and paused still true.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/parental/status"), 200,
                      R"({"enabled":true,"timeWindowStart":"08:00","timeWindowEnd":"18:00","dailyMessageLimit":"viele",
                          "dailyMessageCount":3,"blockedWords":["b"],"paused":false})");
    waitTask(parental.loadStatus());
    EXPECT_TRUE(parental.enabled());
    EXPECT_EQ(parental.timeWindowStart(), "08:00");
    EXPECT_EQ(parental.timeWindowEnd(), "18:00");
    EXPECT_FALSE(parental.dailyMessageLimit());
    EXPECT_EQ(parental.dailyMessageCount(), 0);
    EXPECT_EQ(parental.blockedWords(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(parental.paused());
    // The loading flag must be cleared after a failed load too, or the view would go on waiting.
    EXPECT_FALSE(parental.isLoading());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error loading parental control status: ")));
}

TEST_F(RestServiceTest, DisableResetsEverythingAndNoPinIsLogged) {
    LogCapture log;
    FakeClock clock;
    ParentalControlService parental(tokens, env.http(), clock.fn());
    connectTo(parental);
    ASSERT_TRUE(waitTask(parental.setupParentalControls(QStringLiteral("4711"), {})));
    ASSERT_TRUE(waitTask(parental.updateBlockedWords({QStringLiteral("doof")})));
    // A wrong PIN fails the call and leaves the controls on; the request is sent all the same,
    // which the header check below relies on.
    EXPECT_FALSE(waitTask(parental.disableParentalControls(QStringLiteral("1234"))));
    EXPECT_TRUE(parental.enabled());
    // The request carried the held digest.
    EXPECT_EQ(env.api.lastRequest()->header("X-Parental-Pin"), ParentalControlServiceBase::hashPin(QStringLiteral("4711")));
    // After success everything goes back to the state of a new service: the gate, the digest and
    // the cached settings, including the word added above.
    EXPECT_TRUE(waitTask(parental.disableParentalControls(QStringLiteral("4711"))));
    EXPECT_FALSE(parental.enabled());
    EXPECT_FALSE(parental.isVerified());
    EXPECT_FALSE(parental.hasPinHash());
    EXPECT_TRUE(parental.blockedWords().isEmpty());
    EXPECT_EQ(parental.contactApprovalMode(), "whitelist");

    // Failures on the way are logged without PIN or digest.
    ParentalControlService nowhere(tokens, env.http(300ms), clock.fn());
    connectNowhere(nowhere);
    EXPECT_FALSE(waitTask(nowhere.verifyPin(QStringLiteral("4711"))));
    EXPECT_FALSE(waitTask(nowhere.setupParentalControls(QStringLiteral("4711"), {})));
    EXPECT_FALSE(waitTask(nowhere.disableParentalControls(QStringLiteral("4711"))));
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error verifying PIN: ")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error setting up parental controls: ")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error disabling parental controls: ")));
    EXPECT_FALSE(log.anyContains(QStringLiteral("4711")));
    // The digest goes out in a request header, so it has to stay out of the log just as the PIN
    // does.
    EXPECT_FALSE(log.anyContains(ParentalControlServiceBase::hashPin(QStringLiteral("4711"))));
    EXPECT_FALSE(log.anyContains(token));
}

// ---- Real contacts ----------------------------------------------------------------------------------

TEST_F(RestServiceTest, RealContactsLoadPairAndShake) {
    RealContactService contacts(tokens, env.http());
    connectTo(contacts);
    // A second account with its own service on the same server, because pairing needs one side
    // that creates the code and one that enters it.
    const QString benToken = env.login(QStringLiteral("ben"));
    // Refers to the local token, so the string has to live as long as this service.
    RealContactService ben([&] { return std::optional<QString>(benToken); }, env.http());
    connectTo(ben);

    // An empty list is a successful load; only the count says that nobody is there.
    EXPECT_TRUE(waitTask(contacts.loadContacts()));
    EXPECT_EQ(contacts.contactCount(), 0);
    EXPECT_FALSE(contacts.lastContact());
    const auto code = waitTask(ben.generatePairingCode());
    ASSERT_TRUE(code);
    QSignalSpy changed(&contacts, &RealContactService::changed);
    // Returns the partner's name. The service reloads its list before the call ends, so the checks
    // below need no load of their own.
    EXPECT_EQ(waitTask(contacts.pairWithCode(*code)), "ben");
    // The new contact is there as soon as the answer is.
    EXPECT_EQ(contacts.contactCount(), 1);
    EXPECT_EQ(contacts.lastContact()->contactUsername, "ben");
    EXPECT_FALSE(contacts.error());
    EXPECT_FALSE(contacts.isLoading());
    EXPECT_GE(changed.count(), 2);

    struct Case {
        int status;
        const char* body;
        const char* error;
    };
    // Status 200 does not mean paired: "success" decides. The server's own text is shown where
    // there is one. Without it, a refused code reads "Ungültiger Code", and an error status with
    // an empty body reads "Fehler beim Koppeln".
    for (const Case& k : {Case{200, R"({"success":false,"error":"Abgelaufen"})", "Abgelaufen"},
                          Case{200, R"({"success":false})", "Ungültiger Code"},
                          Case{404, R"({"error":"Unbekannt"})", "Unbekannt"}, Case{500, "", "Fehler beim Koppeln"}}) {
        env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pair"), k.status, k.body);
        EXPECT_FALSE(waitTask(contacts.pairWithCode(QStringLiteral("1"))));
        EXPECT_EQ(contacts.error(), QString::fromUtf8(k.error)) << k.body;
        // Each failed attempt must end the loading state, or the next one would seem to be still
        // running.
        EXPECT_FALSE(contacts.isLoading());
    }

    // A shake without partner: the result, no error, no reload.
    env.api.clearRequests();
    const auto alone = waitTask(contacts.shakeConnect(contacts.generateGestureHash()));
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->matched);
    EXPECT_FALSE(contacts.error());
    // Only the shake itself was sent. A match would have added a request for the contact list.
    EXPECT_EQ(env.api.requestCount(), 1);
    env.server.addAccount(QStringLiteral("cora"), QStringLiteral("pw-cora-123"));
    const QString coraToken = env.server.issueToken(QStringLiteral("cora"));
    RealContactService cora([&] { return std::optional<QString>(coraToken); }, env.http());
    connectTo(cora);
    // The shake sent above is still waiting for a partner and is what this one matches, so the
    // order of the two calls matters. On a match the list is reloaded, which is why the contact is
    // there at once.
    const auto matched = waitTask(cora.shakeConnect(cora.generateGestureHash()));
    ASSERT_TRUE(matched && matched->matched);
    EXPECT_EQ(cora.contactCount(), 1);
    EXPECT_EQ(cora.contacts().at(0).verificationMethod, "shake");

    // From here on each route answers with status 500, and each operation must set its own text.
    // These differ from the one text used when the server cannot be reached.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/real-contact/list"), 500, "{}");
    EXPECT_FALSE(waitTask(contacts.loadContacts()));
    EXPECT_EQ(contacts.error(), "Fehler beim Laden");
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pairing-code"), 500, "{}");
    EXPECT_FALSE(waitTask(contacts.generatePairingCode()));
    EXPECT_EQ(contacts.error(), "Fehler beim Erstellen des Codes");
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/shake"), 500, "{}");
    EXPECT_FALSE(waitTask(contacts.shakeConnect(QStringLiteral("g"))));
    EXPECT_EQ(contacts.error(), "Fehler bei der Verbindung");
    // A successful request clears the error.
    env.api.clearAnswers();
    // With the fixed answers gone, the server handles the request itself again, and the old error
    // must not outlive a success.
    EXPECT_TRUE(waitTask(contacts.loadContacts()));
    EXPECT_FALSE(contacts.error());
}

TEST_F(RestServiceTest, RealContactTransportFailuresAndBadge) {
    LogCapture log;
    RealContactService nowhere(tokens, env.http(300ms));
    connectNowhere(nowhere);
    EXPECT_FALSE(waitTask(nowhere.loadContacts()));
    // Transport failures share this text, whatever the operation was; the log keeps them apart by
    // prefix.
    EXPECT_EQ(nowhere.error(), "Verbindungsfehler");
    EXPECT_FALSE(waitTask(nowhere.pairWithCode(QStringLiteral("123456"))));
    EXPECT_EQ(nowhere.error(), "Verbindungsfehler");
    EXPECT_FALSE(waitTask(nowhere.generatePairingCode()));
    EXPECT_FALSE(waitTask(nowhere.shakeConnect(QStringLiteral("abc"))));
    for (const char* prefix : {"Error loading contacts: ", "Error pairing with code: ", "Error generating pairing code: ",
                               "Error shake connect: "}) {
        EXPECT_TRUE(log.anyContains(QString::fromUtf8(prefix))) << prefix;
    }
    // The pairing code that was entered must not show up in the error line of the failed request.
    EXPECT_FALSE(log.anyContains(QStringLiteral("123456")));

    RealContactService contacts(tokens, env.http());
    connectTo(contacts);
    struct Case {
        int count;
        const char* badge;
    };
    // Counts across the cases: each one adds only the contacts missing to reach its number, for
    // example one more to get from 4 to 5.
    int have = 0;
    // The cases sit on both sides of each step: no badge at 0, the first from 1, the second from 5
    // and the third from 20, with 4 and 19 as the last numbers before a change.
    for (const Case& k : {Case{0, ""}, Case{1, "🤝"}, Case{4, "🤝"}, Case{5, "🤝⭐"}, Case{19, "🤝⭐"},
                          Case{20, "🤝💎"}, Case{100, "🤝💎"}}) {
        // Stepping by 37 days modulo 365 scatters the dates without repeating one: contact 9 falls
        // on day 333 and contact 10 on day 5. Of the 100 contacts, number 69 is the newest with
        // day 363, so neither the first nor the last entry of the list would be the right answer.
        for (; have < k.count; ++have) {
            // Out of order on purpose: the newest is in the middle.
            const int day = (have * 37) % 365;
            env.api.addRealContact(QStringLiteral("anna"), QStringLiteral("c%1").arg(have),
                                   QDate(2024, 1, 1).addDays(day).startOfDay(Qt::UTC).toString(Qt::ISODate));
        }
        ASSERT_TRUE(waitTask(contacts.loadContacts()));
        EXPECT_EQ(contacts.contactBadge(), QString::fromUtf8(k.badge)) << k.count;
    }
    const auto last = contacts.lastContact();
    ASSERT_TRUE(last);
    // No contact may be newer than the one reported, whatever order the list came in.
    for (const auto& c : contacts.contacts()) {
        EXPECT_LE(c.verifiedAt, last->verifiedAt);
    }
}

// ---- Verification ------------------------------------------------------------------------------------

TEST_F(RestServiceTest, VerificationStatusRequestAndInquiries) {
    VerificationService verification(tokens, env.http());
    connectTo(verification);
    // An account without any request loads as role "user" and status "none".
    waitTask(verification.loadStatus());
    EXPECT_EQ(verification.role(), "user");
    EXPECT_EQ(verification.verificationStatus(), "none");
    EXPECT_FALSE(verification.isVerified());

    QSignalSpy changed(&verification, &VerificationService::changed);
    EXPECT_TRUE(waitTask(verification.submitRequest(QStringLiteral("Ich bin es wirklich"))));
    EXPECT_EQ(verification.verificationStatus(), "pending");
    // Sending the request and the status load that follows it both notify, so one call gives
    // several signals; "pending" comes from that reload.
    EXPECT_GE(changed.count(), 4);
    // The first request is still open, so a second one is refused.
    EXPECT_FALSE(waitTask(verification.submitRequest(QStringLiteral("nochmal"))));

    // Sets the server's state directly, as if somebody had answered the request with a question.
    // The status "inquiry" makes the service load the questions as well.
    env.api.setVerificationRequest(QStringLiteral("anna"), Json::parse(R"({"id":"r1","status":"inquiry"})"));
    env.api.addInquiry(QStringLiteral("anna"), Json::parse(R"({"id":"q1","question":"Ausweis?"})"));
    env.api.setRole(QStringLiteral("anna"), QStringLiteral("admin"));
    waitTask(verification.loadStatus());
    EXPECT_EQ(verification.verificationStatus(), "inquiry");
    ASSERT_EQ(verification.inquiries().size(), 1);
    // True because of the admin role; the request itself is still open.
    EXPECT_TRUE(verification.isVerified());

    // Role absent: back to "user"; a request whose status is null reads "none"; without a request
    // the earlier inquiries stay.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/verification/status"), 200,
                      R"({"currentRequest":{"status":null}})");
    waitTask(verification.loadStatus());
    EXPECT_EQ(verification.role(), "user");
    EXPECT_EQ(verification.verificationStatus(), "none");
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/verification/status"), 200, R"({"role":"premium"})");
    waitTask(verification.loadStatus());
    // "premium" counts as verified just as "admin" does above, even with no request in the answer.
    EXPECT_TRUE(verification.isVerified());
    EXPECT_FALSE(verification.currentRequest());
    EXPECT_EQ(verification.inquiries().size(), 1);

    LogCapture log;
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/verification/status"), 200,
                      R"({"role":"user","plan":5})");
    waitTask(verification.loadStatus());
    // The role was "premium" before, so the new value was taken although the wrong type of "plan"
    // ended the load with an error.
    EXPECT_EQ(verification.role(), "user");
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error loading verification status: ")));
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/verification/status"), 200,
                      R"({"currentRequest":{"status":"pending"}})");
    // A number stands where an inquiry object belongs. The status load itself succeeds, so the
    // error is logged under the prefix of the second request.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/verification/inquiries"), 200, R"({"inquiries":[3]})");
    waitTask(verification.loadStatus());
    EXPECT_TRUE(log.anyContains(QStringLiteral("Error loading inquiries: ")));
    // The user's own words from the request must not end up in the log.
    EXPECT_FALSE(log.anyContains(QStringLiteral("Ich bin es wirklich")));
}

// Two loads overlap (the tab visited twice quickly) and their answers come back out of order:
// what the newer load read stays.
TEST_F(RestServiceTest, VerificationKeepsTheNewestOfOverlappingLoads) {
    VerificationService verification(tokens, env.http());
    connectTo(verification);
    env.api.setVerificationRequest(QStringLiteral("anna"), Json::parse(R"({"id":"r1","status":"inquiry"})"));
    env.api.addInquiry(QStringLiteral("anna"), Json::parse(R"({"id":"q1","question":"Ausweis?"})"));
    // Answers on this route now wait until the test releases them, which lets it choose the order
    // in which they arrive.
    env.api.holdAnswers(QStringLiteral("GET"), QStringLiteral("/api/verification/status"));
    auto older = verification.loadStatus();
    // The older request must have reached the server before its state changes and the newer load
    // starts; without this wait the two could swap places.
    ASSERT_TRUE(waitUntil([&] { return env.api.heldCount() == 1; }));
    // Meanwhile the request was approved.
    env.api.setVerificationRequest(QStringLiteral("anna"), Json(nullptr));
    env.api.setRole(QStringLiteral("anna"), QStringLiteral("premium"));
    auto newer = verification.loadStatus();
    ASSERT_TRUE(waitUntil([&] { return env.api.heldCount() == 2; }));
    // Releases the answer of the newer load first. The second call further down then finds only
    // the older one left.
    ASSERT_TRUE(env.api.releaseNewestHeld());
    waitTask(std::move(newer));
    ASSERT_TRUE(env.api.releaseNewestHeld());
    // The older load still has to run to its end. It finishes last, and its outcome must not bring
    // back the request or the inquiry.
    waitTask(std::move(older));
    EXPECT_EQ(verification.role(), "premium");
    EXPECT_FALSE(verification.currentRequest());
    EXPECT_TRUE(verification.inquiries().isEmpty());
}

// ---- Account API and password -----------------------------------------------------------------------

TEST_F(RestServiceTest, RegisterAndRecoverAgainstTheServer) {
    AuthServer server{env.origin(), env.http()};
    // Registration needs an invite code known to the server; this one is used up by the first
    // account.
    env.api.addInviteCode(QStringLiteral("EINLADUNG-1"));
    const AuthApiResult registered = waitTask(AuthApi::registerAccount(
        {.username = QStringLiteral("dora"), .password = QStringLiteral("geheim-123"), .inviteCode = QStringLiteral("EINLADUNG-1")},
        server));
    ASSERT_TRUE(registered.isSuccess());
    ASSERT_TRUE(registered.data());
    // Handed out by the registration and needed further down to recover the account.
    const QString recovery = json::string(*registered.data(), "recoveryCode");
    EXPECT_FALSE(recovery.isEmpty());
    EXPECT_EQ(json::string(*registered.data(), "username"), "dora");
    const auto sent = env.api.lastRequest();
    // Compared byte by byte, so the order of the fields counts too. The age confirmation is sent
    // as true although the request above does not set it.
    EXPECT_EQ(sent->body, QByteArray(R"({"username":"dora","password":"geheim-123","inviteCode":"EINLADUNG-1","ageConfirmed":true})"));
    // Nobody is logged in while registering, so no token may be sent, even though the fixture
    // holds one.
    EXPECT_FALSE(sent->hasHeader("Authorization"));
    EXPECT_EQ(sent->header("Content-Type"), "application/json");
    EXPECT_TRUE(env.server.checkPassword(QStringLiteral("dora"), QStringLiteral("geheim-123")));

    struct Case {
        const char* user;
        const char* password;
        const char* invite;
        const char* error;
    };
    env.api.addInviteCode(QStringLiteral("EINLADUNG-2"));
    // Each case breaks one rule: a name already taken, a password of four characters, an invite
    // used up by the first registration, and a name with characters that are not allowed. The
    // other cases carry the unused invite, so their own error is the one reported.
    for (const Case& k : {Case{"dora", "geheim-123", "EINLADUNG-2", "Benutzername bereits vergeben"},
                          Case{"emil", "kurz", "EINLADUNG-2", "Passwort: mind. 8 Zeichen"},
                          Case{"emil", "geheim-123", "EINLADUNG-1", "Einladungscode ungültig oder bereits verbraucht"},
                          Case{"E mil!", "geheim-123", "EINLADUNG-2", "Benutzername: 3–30 Zeichen, nur a–z 0–9 . _ -"}}) {
        const auto r = waitTask(AuthApi::registerAccount(
            {.username = QString::fromUtf8(k.user), .password = QString::fromUtf8(k.password), .inviteCode = QString::fromUtf8(k.invite)},
            server));
        EXPECT_FALSE(r.isSuccess());
        EXPECT_FALSE(r.data());
        EXPECT_EQ(r.error(), QString::fromUtf8(k.error)) << k.user;
    }
    // Name, password and invite would be acceptable now, so the refusal comes from the closed
    // registration alone.
    env.api.setRegistrationClosed(true);
    EXPECT_EQ(waitTask(AuthApi::registerAccount({.username = QStringLiteral("emil"), .password = QStringLiteral("geheim-123"),
                                                 .inviteCode = QStringLiteral("EINLADUNG-2")},
                                                server))
                  .error(),
              "Registrierung ist derzeit geschlossen");

    // The failed attempt must not use up the right code, which the next call needs.
    const auto wrong = waitTask(AuthApi::recover(
        {.username = QStringLiteral("dora"), .recoveryCode = QStringLiteral("FALSCH"), .newPassword = QStringLiteral("neu-geheim-1")},
        server));
    EXPECT_EQ(wrong.error(), "Benutzername oder Wiederherstellungs-Code falsch");
    const auto recovered = waitTask(AuthApi::recover(
        {.username = QStringLiteral("dora"), .recoveryCode = recovery, .newPassword = QStringLiteral("neu-geheim-1")}, server));
    ASSERT_TRUE(recovered.isSuccess());
    // Built with the code received above, since the server makes it up anew for each run.
    EXPECT_EQ(env.api.lastRequest()->body,
              QByteArray(R"({"username":"dora","recoveryCode":")") + recovery.toUtf8() + R"(","newPassword":"neu-geheim-1"})");
    EXPECT_TRUE(env.server.checkPassword(QStringLiteral("dora"), QStringLiteral("neu-geheim-1")));
    // The code was used up.
    EXPECT_FALSE(waitTask(AuthApi::recover({.username = QStringLiteral("dora"), .recoveryCode = recovery,
                                            .newPassword = QStringLiteral("neu-geheim-2")},
                                           server))
                     .isSuccess());
}

TEST_F(RestServiceTest, AccountFailureTexts) {
    AuthServer server{env.origin(), env.http()};
    const RegisterRequest reg{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    const RecoverRequest rec{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    struct Case {
        int status;
        const char* body;
        const char* registerText;
        const char* recoverText;
    };
    const char* connection = "Verbindung zum Server fehlgeschlagen. Bitte später erneut versuchen.";
    // Shows which part of an answer decides the text. Status 429 wins over any error code in the
    // body. For a recovery, 401 means wrong data whatever the body says, while a registration
    // still goes by the code. An error code that belongs to the other call gives the general text,
    // as does a 200 whose body is not an object. An error that is not a text is treated like a
    // broken connection.
    for (const Case& k : {
             Case{429, R"({"error":"USERNAME_TAKEN"})", "Zu viele Versuche, bitte später erneut", "Zu viele Versuche, bitte später erneut"},
             Case{401, R"({"error":"WEAK_PASSWORD"})", "Passwort: mind. 8 Zeichen", "Benutzername oder Wiederherstellungs-Code falsch"},
             Case{400, R"({"error":"AGE_NOT_CONFIRMED"})", "Bitte Altersbestätigung setzen", "Wiederherstellung fehlgeschlagen, bitte erneut versuchen"},
             Case{400, R"({"error":"INVALID_RECOVERY"})", "Registrierung fehlgeschlagen, bitte erneut versuchen", "Benutzername oder Wiederherstellungs-Code falsch"},
             Case{409, R"({"error":"WEAK_PASSWORD"})", "Passwort: mind. 8 Zeichen", "Passwort: mind. 8 Zeichen"},
             Case{403, R"({"error":"REGISTRATION_CLOSED"})", "Registrierung ist derzeit geschlossen", "Wiederherstellung fehlgeschlagen, bitte erneut versuchen"},
             Case{200, "[1]", "Registrierung fehlgeschlagen, bitte erneut versuchen", "Wiederherstellung fehlgeschlagen, bitte erneut versuchen"},
             Case{200, "", "Registrierung fehlgeschlagen, bitte erneut versuchen", "Wiederherstellung fehlgeschlagen, bitte erneut versuchen"},
             Case{500, "Fehler", "Registrierung fehlgeschlagen, bitte erneut versuchen", "Wiederherstellung fehlgeschlagen, bitte erneut versuchen"},
             Case{400, R"({"error":42})", connection, connection},
         }) {
        // Both routes get the same answer, so each row shows how the two calls read it
        // differently.
        env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), k.status, k.body);
        env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/auth/recover"), k.status, k.body);
        EXPECT_EQ(waitTask(AuthApi::registerAccount(reg, server)).error(), QString::fromUtf8(k.registerText))
            << k.status << " " << k.body;
        EXPECT_EQ(waitTask(AuthApi::recover(rec, server)).error(), QString::fromUtf8(k.recoverText)) << k.status << " " << k.body;
    }
    // Accepts connections on a port of its own but leaves the call without an answer, so the 300
    // ms timeout ends it and the connection text appears.
    StalledTlsServer stalled;
    ASSERT_TRUE(stalled.listen());
    const AuthServer slow{QStringLiteral("https://127.0.0.1:%1").arg(stalled.port()), env.http(300ms)};
    EXPECT_EQ(waitTask(AuthApi::registerAccount(reg, slow)).error(), QString::fromUtf8(connection));
    EXPECT_EQ(waitTask(AuthApi::recover(rec, slow)).error(), QString::fromUtf8(connection));
    // Passwords only over TLS: a plain address is refused before anything is sent.
    env.api.clearRequests();
    const AuthServer plain{QStringLiteral("http://127.0.0.1:%1").arg(env.port()), env.http()};
    EXPECT_EQ(waitTask(AuthApi::registerAccount(reg, plain)).error(), QString::fromUtf8(connection));
    EXPECT_EQ(env.api.requestCount(), 0);
    // The built-in address has to meet the same rule, or every registration would be refused
    // before it was sent.
    EXPECT_TRUE(AuthServer::configured().origin.startsWith(QLatin1String("https://")));
}

TEST_F(RestServiceTest, PasswordChangeNotifiesAndLogsOnlyTheCode) {
    LogCapture log;
    PasswordService passwords(tokens, env.http());
    QSignalSpy changed(&passwords, &PasswordService::changed);
    // The new password comes first and the current one second. No server address is set yet, so
    // the call ends with NO_SERVER and sends nothing.
    EXPECT_EQ(waitTask(passwords.changePassword(QStringLiteral("neues-passwort"), QStringLiteral("password-123"))).error,
              "NO_SERVER");
    // Even a call that fails at once notifies twice, so a view that follows the signal also sees
    // it finish.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Error changing password: NO_SERVER")));
    connectTo(passwords);
    const auto ok = waitTask(passwords.changePassword(QStringLiteral("neues-passwort"), QStringLiteral("password-123")));
    EXPECT_TRUE(ok.success);
    // Shows the order of the arguments: the second one goes out as oldPassword, the first as
    // newPassword.
    EXPECT_EQ(env.api.lastRequest()->body, QByteArray(R"({"oldPassword":"password-123","newPassword":"neues-passwort"})"));
    EXPECT_TRUE(env.server.checkPassword(QStringLiteral("anna"), QStringLiteral("neues-passwort")));
    // The current password is wrong now, because the change above has replaced it and this is
    // neither of the two.
    const auto wrong = waitTask(passwords.changePassword(QStringLiteral("noch-neuer-1"), QStringLiteral("falsch-falsch")));
    EXPECT_FALSE(wrong.success);
    EXPECT_TRUE(log.contains(QStringLiteral("Error changing password: Aktuelles Passwort ist falsch")));
    // Ends the login for the service built earlier, since its provider reads this value at each
    // call. The address is known by now, so the error is UNKNOWN and no longer NO_SERVER.
    currentToken.reset();
    env.api.clearRequests();
    EXPECT_EQ(waitTask(passwords.changePassword(QStringLiteral("a-b-c-d-e-f"), QStringLiteral("neues-passwort"))).error, "UNKNOWN");
    EXPECT_EQ(env.api.requestCount(), 0);
    // Covers old, new and wrong passwords, from successful and failed calls alike; the log may
    // name the reason of a failure but not what was typed.
    for (const char* secret : {"neues-passwort", "password-123", "falsch-falsch", "noch-neuer-1"}) {
        EXPECT_FALSE(log.anyContains(QString::fromUtf8(secret))) << secret;
    }
}
