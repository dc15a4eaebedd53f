// The REST service bases against the loopback TLS test server: what each call sends (method,
// path, headers, body) and how each answer is read.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include "shared/api/file_upload_service_base.h"
#include "shared/api/parental_control_service_base.h"
#include "shared/api/password_service_base.h"
#include "shared/api/profile_service_base.h"
#include "shared/api/real_contact_service_base.h"
#include "shared/api/support_api.h"
#include "shared/api/verification_service_base.h"
#include "shared/util/strict_json.h"
#include "support/rest_test_env.h"
#include "support/task_wait.h"

using namespace brenvoly;
using namespace std::chrono_literals;
using brenvoly::testing::RestRequest;
using brenvoly::testing::RestTestEnv;
using brenvoly::testing::StalledTlsServer;
using brenvoly::testing::waitTask;

namespace {

// Each test gets a new fixture and so its own server state, with anna logged in. The tests build a
// service on client(), call it through waitTask and then look at last() to see what reached the
// server. Canned answers set on env.api replace the server's real ones until they are cleared.
struct ServiceBaseTest : ::testing::Test {
    RestTestEnv env;
    // The order of these members matters: logging in needs env to exist, and currentToken is
    // copied from token.
    QString token = env.login(QStringLiteral("anna"));
    // The clients ask for this value through a callback rather than keeping a copy. Resetting it
    // takes the token away from services that are already built.
    std::optional<QString> currentToken = token;

    // Returns an owning pointer because the service bases take the client over. With withServer
    // false no address is set, which produces the "no server" results. The callback holds this, so
    // a client must not outlive the fixture.
    std::unique_ptr<ApiClient> client(bool withServer = true) {
        auto c = std::make_unique<ApiClient>(env.http(), [this] { return currentToken; });
        if (withServer) {
            c->setServerInfo(env.host(), env.port());
        }
        return c;
    }
    RestRequest last() {
        auto r = env.api.lastRequest();
        EXPECT_TRUE(r);
        // With no recorded request the check above has already failed the test; the empty request
        // lets the remaining checks run without dereferencing nothing.
        return r.value_or(RestRequest{});
    }
    QString queryValue(const RestRequest& r, const QString& key) {
        // Decodes percent escapes completely, so a test can compare with the name as it was typed.
        return QUrlQuery(r.query).queryItemValue(key, QUrl::FullyDecoded);
    }
};

}  // namespace

// ---- Profile ----------------------------------------------------------------------------------

TEST_F(ServiceBaseTest, CheckUserExistsEncodesTheNameAsOneQueryValue) {
    ProfileServiceBase base(client());
    env.server.addAccount(QStringLiteral("ben"), QStringLiteral("pw-ben-123"));
    struct Case {
        const char* asked;
        // The name that must arrive at the server: a full address is reduced to its user part,
        // anything else stays as asked.
        const char* seen;
        bool exists;
    };
    // These names hold characters that mean something in an address. Unescaped, "a&b=c d" would
    // become two query items, "#w" would be cut off as a fragment, and "%20" would turn into a
    // blank.
    for (const Case& k : {Case{"ben", "ben", true}, Case{"ben@brenvoly.de/desk", "ben", true},
                          Case{"a&b=c d", "a&b=c d", false}, Case{"x/y?z#w", "x/y?z#w", false},
                          Case{"ä+ö%20", "ä+ö%20", false}, Case{"../admin", "../admin", false}}) {
        const bool exists = waitTask(base.checkUserExists(QString::fromUtf8(k.asked)));
        EXPECT_EQ(exists, k.exists) << k.asked;
        const RestRequest r = last();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, "/api/users/lookup");
        EXPECT_EQ(queryValue(r, QStringLiteral("username")), QString::fromUtf8(k.seen)) << k.asked;
        // Exactly one item shows that no part of the name was read as a second parameter.
        EXPECT_EQ(QUrlQuery(r.query).queryItems().size(), 1) << r.query.toStdString();
    }
}

// The answer leans towards true: without server, token or a 200 reply nothing is known about the
// name, and false would claim that the user does not exist.
TEST_F(ServiceBaseTest, CheckUserExistsAnswersTrueWhenItCannotAsk) {
    // Sets the count to zero, so the later check for 0 covers just the two calls made here.
    env.api.clearRequests();
    ProfileServiceBase noServer(client(false));
    EXPECT_TRUE(waitTask(noServer.checkUserExists(QStringLiteral("nobody"))));
    currentToken.reset();
    ProfileServiceBase noToken(client());
    EXPECT_TRUE(waitTask(noToken.checkUserExists(QStringLiteral("nobody"))));
    EXPECT_EQ(env.api.requestCount(), 0);
    currentToken = token;
    ProfileServiceBase base(client());
    // Even 201 counts as "cannot tell": the body says false each time, yet it is ignored unless
    // the status is 200.
    for (int status : {404, 500, 201}) {
        env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/lookup"), status, R"({"exists":false})");
        EXPECT_TRUE(waitTask(base.checkUserExists(QStringLiteral("nobody")))) << status;
    }
    // Once the status is 200 the body decides, and only a real boolean counts; the text "true"
    // gives false.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/lookup"), 200, R"({"exists":"true"})");
    EXPECT_FALSE(waitTask(base.checkUserExists(QStringLiteral("nobody"))));
}

// The typed code may contain an emoji, blanks and dashes. All but the digits is dropped: "🔥-12
// 34-56" is sent as 123456.
TEST_F(ServiceBaseTest, LookupByCodeSendsDigitsOnly) {
    ProfileServiceBase base(client());
    env.server.addAccount(QStringLiteral("ben"), QStringLiteral("pw-ben-123"));
    env.api.setMoodCode(QStringLiteral("ben"), QStringLiteral("123456"), QStringLiteral("🔥"));
    env.api.setProfileExtras(QStringLiteral("ben"), Json::parse(R"({"trustEmoji":"🌿","displayName":"Ben"})"));
    const auto found = waitTask(base.lookupByCode(QStringLiteral("🔥-12 34-56")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->username, "ben");
    EXPECT_EQ(found->fullMoodCode(), "🔥-123456");
    EXPECT_EQ(found->trustEmoji, "🌿");
    EXPECT_EQ(last().query, "code=123456");
    EXPECT_FALSE(waitTask(base.lookupByCode(QStringLiteral("999999"))));
    env.api.clearRequests();
    // No digits are left here, so there is nothing to ask for and no request goes out.
    EXPECT_FALSE(waitTask(base.lookupByCode(QStringLiteral("keine-ziffern"))));
    EXPECT_EQ(env.api.requestCount(), 0);
    // A found profile with a value of the wrong type is an error for the caller.
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/lookup-by-code"), 200,
                      R"({"found":true,"username":7})");
    EXPECT_THROW(waitTask(base.lookupByCode(QStringLiteral("1"))), JsonTypeError);
}

TEST_F(ServiceBaseTest, MoodEmojiMoodCodeAndTrustLevel) {
    ProfileServiceBase base(client());
    EXPECT_TRUE(waitTask(base.updateMoodEmoji(QStringLiteral("🔥"))));
    RestRequest r = last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/api/users/mood-emoji");
    EXPECT_EQ(r.body, QByteArray(R"({"emoji":"🔥"})"));
    const auto mood = waitTask(base.loadMoodCode());
    ASSERT_TRUE(mood);
    // Reads back the emoji stored by the PUT above, so the two calls are checked against each
    // other.
    EXPECT_EQ(mood->moodEmoji, "🔥");
    EXPECT_TRUE(mood->moodCode && !mood->moodCode->isEmpty());
    env.api.addRealContact(QStringLiteral("anna"), QStringLiteral("ben"), QStringLiteral("2024-01-01T00:00:00Z"));
    const auto trust = waitTask(base.loadTrustLevel());
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->realContactCount, 1);
    // One real contact is enough for level 1.
    EXPECT_EQ(trust->level, 1);

    env.api.setAnswer(QStringLiteral("PUT"), QStringLiteral("/api/users/mood-emoji"), 201, "{}");
    // Only 200 counts as stored; 201 is reported as a failure.
    EXPECT_FALSE(waitTask(base.updateMoodEmoji(QStringLiteral("x"))));
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/trust-level"), 500, "{}");
    EXPECT_FALSE(waitTask(base.loadTrustLevel()));
    ProfileServiceBase noServer(client(false));
    EXPECT_FALSE(waitTask(noServer.updateMoodEmoji(QStringLiteral("x"))));
    // Without a server address the loading calls give an empty optional instead of throwing.
    EXPECT_FALSE(waitTask(noServer.loadMoodCode()));
}

// ---- Password ------------------------------------------------------------------------------------

TEST_F(ServiceBaseTest, ChangePasswordResults) {
    // The result holds a success flag and an optional error. The error is either text from the
    // server or a fixed code such as NO_SERVER, which the caller has to tell apart.
    PasswordServiceBase base(client());
    auto ok = waitTask(base.changePassword(QStringLiteral("password-123"), QStringLiteral("neues-passwort")));
    EXPECT_TRUE(ok.success);
    EXPECT_FALSE(ok.error);
    EXPECT_EQ(last().body, QByteArray(R"({"oldPassword":"password-123","newPassword":"neues-passwort"})"));
    // Asks the server's account store as well, so the success flag is not taken on its own word.
    EXPECT_TRUE(env.server.checkPassword(QStringLiteral("anna"), QStringLiteral("neues-passwort")));
    auto wrong = waitTask(base.changePassword(QStringLiteral("falsch"), QStringLiteral("noch-ein-passwort")));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.error, "Aktuelles Passwort ist falsch");

    struct Case {
        const char* body;
        const char* error;
    };
    // Fixes the order in which an error text is chosen: "message", then "error", then "UNKNOWN".
    // An empty body and a message that is no string also end at "UNKNOWN".
    for (const Case& k : {Case{R"({"message":"a","error":"b"})", "a"}, Case{R"({"error":"b"})", "b"},
                          Case{"", "UNKNOWN"}, Case{R"({"message":5})", "UNKNOWN"}}) {
        env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/auth/change-password"), 400, k.body);
        auto r = waitTask(base.changePassword(QStringLiteral("x"), QStringLiteral("y")));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, k.error) << k.body;
    }
    PasswordServiceBase noServer(client(false));
    EXPECT_EQ(waitTask(noServer.changePassword(QStringLiteral("x"), QStringLiteral("y"))).error, "NO_SERVER");
    auto refused = client(false);
    // An address is set, so the call gets past the NO_SERVER check and fails only when connecting:
    // nothing is expected to listen on port 1.
    refused->setServerInfo(env.host(), 1);
    PasswordServiceBase unreachable(std::move(refused));
    EXPECT_EQ(waitTask(unreachable.changePassword(QStringLiteral("x"), QStringLiteral("y"))).error, "NETWORK_ERROR");
    // The services built earlier use the same callback, so base has no token from here on. That
    // gives "UNKNOWN", not NO_SERVER, because its address is still set.
    currentToken.reset();
    EXPECT_EQ(waitTask(base.changePassword(QStringLiteral("x"), QStringLiteral("y"))).error, "UNKNOWN");
}

// ---- Parental control ------------------------------------------------------------------------------

TEST_F(ServiceBaseTest, ParentalGuardedChangesCarryThePinDigest) {
    ParentalControlServiceBase base(client());
    // Setup sends the PIN itself in the body and no PIN header. The calls in the table below carry
    // the digest in the header instead.
    ASSERT_TRUE(waitTask(base.setupParentalControls(QStringLiteral("4711"), {QStringLiteral("ben")})));
    RestRequest r = last();
    EXPECT_EQ(r.path, "/api/parental/setup");
    EXPECT_EQ(r.body, QByteArray(R"({"pin":"4711","allowedContacts":["ben"]})"));
    EXPECT_FALSE(r.hasHeader("X-Parental-Pin"));
    const QString hash = hashPin(QStringLiteral("4711"));

    struct Case {
        const char* method;
        const char* path;
        const char* body;
        // Takes the digest as an argument, so the loop can run each call with none, with the right
        // one and with a wrong one.
        std::function<QCoro::Task<bool>(std::optional<QString>)> call;
    };
    // The lambdas hold base by reference, so the table must not outlive it. An unset limit or time
    // window is expected as an explicit null, because that is how a stored value is removed;
    // leaving out the key would not say so. Two paths appear twice, once with a value and once
    // with null.
    const std::vector<Case> cases = {
        {"POST", "/api/parental/age-profile", R"({"profile":"13plus"})",
         [&](auto h) { return base.applyAgeProfile(QStringLiteral("13plus"), h); }},
        {"PUT", "/api/parental/emergency-contacts", R"({"contacts":["mama","papa"]})",
         [&](auto h) { return base.updateEmergencyContacts({QStringLiteral("mama"), QStringLiteral("papa")}, h); }},
        {"PUT", "/api/parental/block-media", R"({"block":true})", [&](auto h) { return base.updateBlockMedia(true, h); }},
        {"PUT", "/api/parental/contact-mode", R"({"mode":"approval"})",
         [&](auto h) { return base.updateContactMode(QStringLiteral("approval"), h); }},
        {"PUT", "/api/parental/blocked-words", R"({"words":["doof"]})",
         [&](auto h) { return base.updateBlockedWords({QStringLiteral("doof")}, h); }},
        {"PUT", "/api/parental/message-limit", R"({"limit":20})", [&](auto h) { return base.updateMessageLimit(20, h); }},
        {"PUT", "/api/parental/message-limit", R"({"limit":null})",
         [&](auto h) { return base.updateMessageLimit(std::nullopt, h); }},
        {"PUT", "/api/parental/time-window", R"({"start":"07:00","end":"19:30"})",
         [&](auto h) { return base.updateTimeWindow(QStringLiteral("07:00"), QStringLiteral("19:30"), h); }},
        {"PUT", "/api/parental/time-window", R"({"start":null,"end":null})",
         [&](auto h) { return base.updateTimeWindow(std::nullopt, std::nullopt, h); }},
        {"PUT", "/api/parental/pause", R"({"paused":true})", [&](auto h) { return base.updatePaused(true, h); }},
    };
    for (const auto& k : cases) {
        env.api.clearRequests();
        // Without a digest the call fails on its own side: the count below stays 0, so the server
        // is never asked.
        EXPECT_FALSE(waitTask(k.call(std::nullopt))) << k.path;
        EXPECT_EQ(env.api.requestCount(), 0) << "sent without a PIN digest: " << k.path;
        EXPECT_TRUE(waitTask(k.call(hash))) << k.path;
        r = last();
        EXPECT_EQ(r.method, k.method);
        EXPECT_EQ(r.path, k.path);
        EXPECT_EQ(r.body, QByteArray(k.body));
        EXPECT_EQ(r.header("X-Parental-Pin"), hash);
        EXPECT_EQ(r.header("Authorization"), QStringLiteral("Bearer ") + token);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        // The server's own answer to a wrong digest. This has to come before the canned answer
        // below, which would hide it.
        EXPECT_FALSE(waitTask(k.call(hashPin(QStringLiteral("0000"))))) << "wrong digest accepted: " << k.path;
        env.api.setAnswer(QString::fromLatin1(k.method), QString::fromLatin1(k.path), 201, R"({"success":true})");
        EXPECT_FALSE(waitTask(k.call(hash))) << "201 counted as success: " << k.path;
        // Needed because message-limit and time-window come up in two rows each: a canned 201 left
        // in place would make the second row fail.
        env.api.clearAnswers();
    }
    // Shows the state after all rows. The later row for a path wins, so the time window set to
    // 07:00 has been cleared again and reads as null.
    const Json status = env.api.parentalStatus(QStringLiteral("anna"));
    EXPECT_EQ(status["paused"], true);
    EXPECT_EQ(status["emergencyContacts"], Json::array({"mama", "papa"}));
    EXPECT_EQ(status["timeWindowStart"], nullptr);
    EXPECT_EQ(status["ageProfile"], "13plus");
}

TEST_F(ServiceBaseTest, ParentalVerifyStatusAndDisable) {
    ParentalControlServiceBase base(client());
    ASSERT_TRUE(waitTask(base.setupParentalControls(QStringLiteral("4711"), {})));
    EXPECT_TRUE(waitTask(base.verifyPin(QStringLiteral("4711"))));
    EXPECT_EQ(last().body, QByteArray(R"({"pin":"4711"})"));
    EXPECT_FALSE(waitTask(base.verifyPin(QStringLiteral("1234"))));
    // A 200 without a confirming field does not mean that the PIN was right.
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/parental/verify-pin"), 200, "{}");
    EXPECT_FALSE(waitTask(base.verifyPin(QStringLiteral("4711"))));
    // Removes the canned answer; the later calls need the server's real behaviour again.
    env.api.clearAnswers();
    const auto status = waitTask(base.loadStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["enabled"], true);

    // Without a held digest the request still goes, with the plain PIN and no PIN header.
    EXPECT_FALSE(waitTask(base.disableParentalControls(QStringLiteral("1234"), std::nullopt)));
    EXPECT_FALSE(last().hasHeader("X-Parental-Pin"));
    // Unlike the guarded changes, this call sends the plain PIN in the body and the digest, if
    // there is one, in the header.
    EXPECT_TRUE(waitTask(base.disableParentalControls(QStringLiteral("4711"), hashPin(QStringLiteral("4711")))));
    EXPECT_EQ(last().header("X-Parental-Pin"), hashPin(QStringLiteral("4711")));
    EXPECT_EQ(last().body, QByteArray(R"({"pin":"4711"})"));
    EXPECT_EQ(env.api.parentalStatus(QStringLiteral("anna"))["enabled"], false);

    currentToken.reset();
    env.api.clearRequests();
    // The header helpers also need a login: without a token they give nothing at all, not a PIN
    // header alone.
    EXPECT_FALSE(base.pinHeaders(QStringLiteral("x")));
    EXPECT_FALSE(base.pinExtraHeader(QStringLiteral("x")));
    // The right PIN does not help without a token, and the final count of 0 shows that none of
    // these calls was sent.
    EXPECT_FALSE(waitTask(base.disableParentalControls(QStringLiteral("4711"), std::nullopt)));
    EXPECT_FALSE(waitTask(base.loadStatus()));
    EXPECT_EQ(env.api.requestCount(), 0);
}

// ---- Real contacts and verification --------------------------------------------------------------

TEST_F(ServiceBaseTest, RealContactListPairingAndShake) {
    // Pairing needs two people, so this test runs several services against one server, each with a
    // token of its own. The fixture's client() speaks for anna only.
    RealContactServiceBase anna(client());
    const QString benToken = env.login(QStringLiteral("ben"));
    // The callback refers to the local benToken, which therefore has to live as long as the
    // service.
    auto benClient = std::make_unique<ApiClient>(env.http(), [&] { return std::optional<QString>(benToken); });
    benClient->setServerInfo(env.host(), env.port());
    RealContactServiceBase ben(std::move(benClient));

    // Added in the order old, new, mid, so a list that merely kept the order of insertion would
    // fail. The result must run from newest to oldest.
    env.api.addRealContact(QStringLiteral("anna"), QStringLiteral("old"), QStringLiteral("2023-01-01T00:00:00Z"));
    env.api.addRealContact(QStringLiteral("anna"), QStringLiteral("new"), QStringLiteral("2024-06-01T00:00:00Z"));
    env.api.addRealContact(QStringLiteral("anna"), QStringLiteral("mid"), QStringLiteral("2023-06-01T00:00:00Z"));
    auto list = waitTask(anna.loadContacts());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0).contactUsername, "new");
    EXPECT_EQ(list->at(2).contactUsername, "old");

    const auto code = waitTask(ben.generatePairingCode());
    ASSERT_TRUE(code);
    // The call has no parameters but still sends an empty JSON object, not an empty body.
    EXPECT_EQ(last().body, QByteArray("{}"));
    const PairResult paired = waitTask(anna.pairWithCode(*code));
    EXPECT_TRUE(paired.success);
    EXPECT_EQ(paired.username, "ben");
    EXPECT_FALSE(paired.error);
    // Anna redeemed the code, yet ben's list is the one checked: pairing has to enter the contact
    // on both sides.
    EXPECT_TRUE(env.api.realContactsOf(QStringLiteral("ben")).contains(QStringLiteral("anna")));

    // A refused code gives the server's own text. If the answer is no JSON, as with the 500 below,
    // a general text takes its place.
    const PairResult unknown = waitTask(anna.pairWithCode(QStringLiteral("000000")));
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.error, "Code ungültig oder abgelaufen");
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pair"), 500, "kaputt");
    EXPECT_EQ(waitTask(anna.pairWithCode(QStringLiteral("1"))).error, "Fehler beim Koppeln");
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pair"), 200, R"({"success":false})");
    const PairResult refused = waitTask(anna.pairWithCode(QStringLiteral("1")));
    EXPECT_FALSE(refused.success);
    // A 200 that says success false fails without an error text, so a caller must not expect one
    // with each failure.
    EXPECT_FALSE(refused.error);

    const QString gesture = RealContactServiceBase::generateGestureHash();
    // The first shake finds no partner and is reported as a valid answer that has not matched. A
    // filled optional therefore means "the server answered", not "connected".
    auto first = waitTask(anna.shakeConnect(gesture));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->matched);
    EXPECT_EQ(last().body, QByteArray(R"({"gestureHash":")") + gesture.toLatin1() + "\"}");
    // Cora's token is issued directly on the server, and her callback refers to the local variable
    // in the same way as ben's.
    env.server.addAccount(QStringLiteral("cora"), QStringLiteral("pw-cora-123"));
    const QString coraToken = env.server.issueToken(QStringLiteral("cora"));
    auto coraClient = std::make_unique<ApiClient>(env.http(), [&] { return std::optional<QString>(coraToken); });
    coraClient->setServerInfo(env.host(), env.port());
    RealContactServiceBase cora(std::move(coraClient));
    auto second = waitTask(cora.shakeConnect(RealContactServiceBase::generateGestureHash()));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->matched);
    // The second shake is matched with anna's waiting one and names her as the new contact.
    EXPECT_EQ(second->contactUsername, "anna");

    // Three answers with three outcomes: a missing "contacts" key is an empty list, an entry of
    // the wrong type throws, and a refused request gives an empty optional. Callers can thus tell
    // "no contacts" from "could not load".
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/real-contact/list"), 200, "{}");
    EXPECT_TRUE(waitTask(anna.loadContacts())->isEmpty());
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/real-contact/list"), 200, R"({"contacts":[1]})");
    EXPECT_THROW(waitTask(anna.loadContacts()), JsonTypeError);
    env.api.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/real-contact/list"), 403, "{}");
    EXPECT_FALSE(waitTask(anna.loadContacts()));
}

TEST_F(ServiceBaseTest, VerificationRequestIsMultipart) {
    VerificationServiceBase base(client());
    // Quotes, a line break and "&" all have a meaning in form encodings or part headers. The text
    // must still arrive unchanged as the data of one part.
    const QString reason = QStringLiteral("Ich bin \"echt\"\r\nwirklich & ehrlich");
    const SubmitResult ok = waitTask(base.submitRequest(reason));
    EXPECT_TRUE(ok.success);
    EXPECT_FALSE(ok.error);
    const RestRequest r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/verification/request");
    EXPECT_EQ(r.header("Authorization"), QStringLiteral("Bearer ") + token);
    // Only the start is compared because the boundary that follows is not fixed.
    EXPECT_TRUE(r.header("Content-Type").startsWith(QLatin1String("multipart/form-data")));
    const auto parts = brenvoly::testing::parseMultipart(r.header("Content-Type").toUtf8(), r.body);
    // Stops the test if the body cannot be split, since the lines below index into the parts.
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 1);
    EXPECT_EQ(parts->at(0).name, "reason");
    EXPECT_EQ(QString::fromUtf8(parts->at(0).data), reason);

    const auto status = waitTask(base.loadStatus());
    ASSERT_TRUE(status);
    // The request submitted above is now stored as pending, which is what makes the next one fail.
    EXPECT_EQ(json::string(json::object(*status, "currentRequest"), "status"), "pending");
    // A second request while one is pending: the server's own text.
    EXPECT_EQ(waitTask(base.submitRequest(QStringLiteral("nochmal"))).error, "Es läuft bereits eine Anfrage");

    env.api.addInquiry(QStringLiteral("anna"), Json::parse(R"({"id":"q1","question":"Wer?"})"));
    const auto inquiries = waitTask(base.loadInquiries());
    ASSERT_TRUE(inquiries);
    ASSERT_EQ(inquiries->size(), 1);
    EXPECT_EQ(json::string(inquiries->at(0), "question"), "Wer?");

    struct Case {
        int status;
        const char* body;
        bool success;
        const char* error;
    };
    // Here 200 and 201 both count as success, even with an empty body. An error text is taken over
    // only if it is a string; the number 7 and a non-JSON body give the general text.
    for (const Case& k : {Case{200, "", true, nullptr}, Case{201, "{}", true, nullptr},
                          Case{400, "kein json", false, "Fehler beim Einreichen"},
                          Case{400, R"({"error":7})", false, "Fehler beim Einreichen"},
                          Case{422, R"({"error":"Grund fehlt"})", false, "Grund fehlt"}}) {
        env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/verification/request"), k.status, k.body);
        const SubmitResult result = waitTask(base.submitRequest(QStringLiteral("x")));
        EXPECT_EQ(result.success, k.success) << k.status << k.body;
        EXPECT_EQ(result.error, k.error ? std::optional<QString>(QString::fromUtf8(k.error)) : std::nullopt);
    }
    VerificationServiceBase noServer(client(false));
    EXPECT_EQ(waitTask(noServer.submitRequest(QStringLiteral("x"))).error, "NO_SERVER");
    EXPECT_FALSE(waitTask(noServer.loadStatus()));
    // This server takes connections but does not answer in time, so only the client's timeout can
    // end the call.
    StalledTlsServer stalled;
    ASSERT_TRUE(stalled.listen());
    // A limit of 200 ms keeps the wait short. Running out of time gives the same NETWORK_ERROR as
    // a lost connection.
    auto slow = std::make_unique<ApiClient>(env.http(200ms), [this] { return currentToken; });
    slow->setServerInfo(env.host(), stalled.port());
    VerificationServiceBase stalledBase(std::move(slow));
    EXPECT_EQ(waitTask(stalledBase.submitRequest(QStringLiteral("x"))).error, "NETWORK_ERROR");
}

// ---- Support and report ------------------------------------------------------------------------------

TEST_F(ServiceBaseTest, SupportTicketsRoundTrip) {
    // The support calls keep no client: origin, token and HTTP settings travel in this value with
    // each call.
    SupportEndpoint endpoint{env.origin(), token, env.http()};
    const SupportResult created = waitTask(SupportApi::createTicket(endpoint, QStringLiteral("technik"),
                                                                    QStringLiteral("Hilfe"), QStringLiteral("Geht nicht")));
    EXPECT_TRUE(created.ok);
    RestRequest r = last();
    EXPECT_EQ(r.body, QByteArray(R"({"category":"technik","subject":"Hilfe","message":"Geht nicht"})"));
    EXPECT_EQ(r.header("Authorization"), QStringLiteral("Bearer ") + token);
    EXPECT_EQ(r.header("Content-Type"), "application/json");

    const SupportTicketsResult list = waitTask(SupportApi::fetchTickets(endpoint));
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.tickets.size(), 1);
    // The id comes from the fetched list, as the create call reports only whether it worked.
    const QString id = json::string(list.tickets.at(0), "id");
    EXPECT_TRUE(waitTask(SupportApi::reply(endpoint, id, QStringLiteral("Danke"))).ok);
    EXPECT_EQ(last().path, QStringLiteral("/api/support/tickets/") + id + QStringLiteral("/messages"));
    // Two messages: the text sent when the ticket was created, and the reply.
    EXPECT_EQ(env.api.ticketsOf(QStringLiteral("anna")).at(0)["messages"].size(), 2u);
}

// The id is put into the middle of a path and must stay one segment there. Unescaped,
// "../../users/report" would lead to "/api/users/report/messages", and "?x=1#" would cut off
// "/messages" as a query.
TEST_F(ServiceBaseTest, SupportTicketIdIsOnePathSegment) {
    SupportEndpoint endpoint{env.origin(), token, env.http()};
    for (const char* hostile : {"../../users/report", "1/messages?x=1#", "a b%2F", "ä?"}) {
        const SupportResult r = waitTask(SupportApi::reply(endpoint, QString::fromUtf8(hostile), QStringLiteral("m")));
        EXPECT_FALSE(r.ok) << hostile;
        EXPECT_EQ(r.errorMessage, "Antwort konnte nicht gesendet werden");
        const RestRequest seen = last();
        EXPECT_TRUE(seen.path.startsWith(QLatin1String("/api/support/tickets/"))) << seen.path.toStdString();
        EXPECT_TRUE(seen.path.endsWith(QLatin1String("/messages")));
        EXPECT_TRUE(seen.query.isEmpty()) << seen.query.toStdString();
        // Cuts out the id: "/api/support/tickets/" has 21 characters and "/messages" has 9.
        const QString segment = seen.path.mid(21, seen.path.size() - 21 - 9);
        EXPECT_FALSE(segment.contains(QLatin1Char('/')));
        // Decoding must give back the original id, which shows that characters were escaped and
        // not dropped or replaced.
        EXPECT_EQ(QUrl::fromPercentEncoding(segment.toUtf8()), QString::fromUtf8(hostile));
    }
    EXPECT_TRUE(env.api.reports().isEmpty());
}

TEST_F(ServiceBaseTest, SupportTicketIdsThatAreNoSegmentSendNothing) {
    // "." and ".." would be resolved away (a percent-encoded dot is a dot), the empty id leaves
    // no segment at all.
    SupportEndpoint endpoint{env.origin(), token, env.http()};
    env.api.clearRequests();
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const SupportResult r = waitTask(SupportApi::reply(endpoint, id, QStringLiteral("m")));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorMessage, "Antwort konnte nicht gesendet werden");
    }
    // The failure text is the same as for a refused request, so only the count shows that nothing
    // was sent.
    EXPECT_EQ(env.api.requestCount(), 0);
    // Dots inside a longer id are fine.
    const SupportResult dotted = waitTask(SupportApi::reply(endpoint, QStringLiteral("..."), QStringLiteral("m")));
    EXPECT_EQ(last().path, QStringLiteral("/api/support/tickets/.../messages"));
    EXPECT_EQ(dotted.errorMessage, "Antwort konnte nicht gesendet werden");
}

// A failure gives a fixed text for the user, chosen by call and status. Creating a ticket has a
// text of its own for 401, while fetching uses one text for the refused statuses shown here. For
// both, 201 is not a success.
TEST_F(ServiceBaseTest, SupportAndReportFailureTexts) {
    SupportEndpoint endpoint{env.origin(), token, env.http()};
    const QString tickets = QStringLiteral("/api/support/tickets");
    struct Case {
        int status;
        const char* create;
        const char* fetch;
    };
    for (const Case& k : {Case{401, "Nicht angemeldet, bitte erneut anmelden", "Anfragen konnten nicht geladen werden"},
                          Case{500, "Anfrage konnte nicht gesendet werden", "Anfragen konnten nicht geladen werden"},
                          Case{201, "Anfrage konnte nicht gesendet werden", "Anfragen konnten nicht geladen werden"}}) {
        env.api.setAnswer(QStringLiteral("POST"), tickets, k.status, "{}");
        env.api.setAnswer(QStringLiteral("GET"), tickets, k.status, "{}");
        EXPECT_EQ(waitTask(SupportApi::createTicket(endpoint, "a", "b", "c")).errorMessage, k.create) << k.status;
        const auto fetched = waitTask(SupportApi::fetchTickets(endpoint));
        EXPECT_EQ(fetched.errorMessage, k.fetch);
        // A failed fetch leaves the list empty, so callers have to look at ok to tell this from
        // having no tickets.
        EXPECT_TRUE(fetched.tickets.isEmpty());
    }
    // A 200 without a "tickets" key is a successful, empty list.
    env.api.setAnswer(QStringLiteral("GET"), tickets, 200, "{}");
    const auto empty = waitTask(SupportApi::fetchTickets(endpoint));
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.tickets.isEmpty());
    // An array is valid JSON but not the expected object, and is reported like a failed
    // connection.
    env.api.setAnswer(QStringLiteral("GET"), tickets, 200, "[]");
    EXPECT_EQ(waitTask(SupportApi::fetchTickets(endpoint)).errorMessage, "Verbindung zum Server fehlgeschlagen");

    env.server.addAccount(QStringLiteral("ben"), QStringLiteral("pw-ben-123"));
    // Allows a single report: the first call succeeds and the identical second one runs into the
    // limit.
    env.api.setReportLimit(1);
    EXPECT_TRUE(waitTask(ReportApi::reportUser(endpoint, QStringLiteral("ben"), QStringLiteral("Spam"))).ok);
    EXPECT_EQ(last().body, QByteArray(R"({"username":"ben","reason":"Spam"})"));
    EXPECT_EQ(waitTask(ReportApi::reportUser(endpoint, QStringLiteral("ben"), QStringLiteral("Spam"))).errorMessage,
              "Zu viele Meldungen. Bitte später erneut.");
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/users/report"), 400, "{}");
    EXPECT_EQ(waitTask(ReportApi::reportUser(endpoint, QStringLiteral("ben"), QStringLiteral("x"))).errorMessage,
              "Meldung konnte nicht gesendet werden");

    // No answer in time, no TLS, or an unknown token.
    StalledTlsServer stalled;
    ASSERT_TRUE(stalled.listen());
    // Points at the stalled server with a timeout of 200 ms, so both calls below end by running
    // out of time.
    const SupportEndpoint slow{QStringLiteral("https://127.0.0.1:%1").arg(stalled.port()), token, env.http(200ms)};
    EXPECT_EQ(waitTask(ReportApi::reportUser(slow, "ben", "x")).errorMessage, "Verbindung zum Server fehlgeschlagen");
    EXPECT_EQ(waitTask(SupportApi::fetchTickets(slow)).errorMessage, "Verbindung zum Server fehlgeschlagen");
    // The port is right but the scheme is plain http. The count of 0 below shows that no request
    // reached the API this way.
    const SupportEndpoint plain{QStringLiteral("http://127.0.0.1:%1").arg(env.port()), token, env.http()};
    env.api.clearRequests();
    EXPECT_EQ(waitTask(SupportApi::createTicket(plain, "a", "b", "c")).errorMessage, "Verbindung zum Server fehlgeschlagen");
    EXPECT_EQ(env.api.requestCount(), 0);
    // The canned 201 for creating tickets is still active; without this line it would answer
    // before the server could reject the unknown token.
    env.api.clearAnswers();
    const SupportEndpoint stranger{env.origin(), QStringLiteral("not-a-token"), env.http()};
    EXPECT_EQ(waitTask(SupportApi::createTicket(stranger, "a", "b", "c")).errorMessage,
              "Nicht angemeldet, bitte erneut anmelden");
}

// ---- Upload -------------------------------------------------------------------------------------------

TEST_F(ServiceBaseTest, UploadAndFetchTheStoredFile) {
    // Starts without a server address. A valid token is passed, so the refusal and the count of 0
    // come from the missing address alone.
    FileUploadServiceBase upload(env.http());
    env.api.clearRequests();
    EXPECT_FALSE(waitTask(upload.uploadFile("abc", QStringLiteral("a.txt"), QStringLiteral("text/plain"), token)));
    EXPECT_EQ(env.api.requestCount(), 0);

    // Host and port are given without a scheme; baseUrl completes them to the server's full
    // origin.
    upload.setServerInfo(QStringLiteral("127.0.0.1:%1").arg(env.port()));
    EXPECT_EQ(upload.baseUrl(), env.origin());
    upload.setDefaultToken(token);
    // 5008 bytes: a binary start with a byte that is not ASCII and line ends, then filler. It
    // shows that the content is not treated as text anywhere on the way.
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'x');
    const auto result = waitTask(upload.uploadFile(bytes, QStringLiteral("bild \"1\".png"), QStringLiteral("image/png")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fileSize, bytes.size());
    EXPECT_EQ(result->fileType, "image/png");
    // The quotes arrive as %22. Left as they are, they would end the file name in the part's
    // header too early.
    EXPECT_EQ(result->fileName, "bild %221%22.png");
    const RestRequest r = last();
    EXPECT_EQ(r.path, "/upload");
    EXPECT_EQ(r.header("Authorization"), QStringLiteral("Bearer ") + token);
    // The server returns a path, and getFileUrl puts the base address in front. An address that is
    // already complete is passed through, as the next check shows.
    const QString address = upload.getFileUrl(result->url);
    EXPECT_EQ(address, env.origin() + result->url);
    EXPECT_EQ(upload.getFileUrl(QStringLiteral("https://cdn.example/x")), "https://cdn.example/x");

    // The stored file comes back with its type.
    QNetworkAccessManager network;
    const auto served = waitTask(sendHttp(network, "GET", QUrl(address),
                                          {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}}, {},
                                          env.http()));
    EXPECT_EQ(served.statusCode, 200);
    // Compares the bytes after the full round trip, not just their number.
    EXPECT_EQ(served.body, bytes);
    // The address alone is enough: a picture is loaded and a file opened by its address, which
    // no opener can send a token with.
    EXPECT_EQ(waitTask(sendHttp(network, "GET", QUrl(address), {}, {}, env.http())).statusCode, 200);

    // Empty content type: octet-stream. A given token replaces the default one.
    const QString other = env.server.issueToken(QStringLiteral("anna"));
    // Passes an empty content type and its own token, so this one request covers both the replaced
    // type and the replaced token.
    ASSERT_TRUE(waitTask(upload.uploadFile("raw", QStringLiteral("a.bin"), QString(), other)));
    const auto parts = brenvoly::testing::parseMultipart(last().header("Content-Type").toUtf8(), last().body);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->at(0).name, "file");
    EXPECT_EQ(parts->at(0).contentType, "application/octet-stream");
    EXPECT_EQ(last().header("Authorization"), QStringLiteral("Bearer ") + other);

    // Without any token no Authorization header is sent; the server refuses.
    upload.setDefaultToken(std::nullopt);
    // Unlike a missing address, a missing token does not stop the request: it is sent, and the
    // server's refusal gives the empty optional.
    EXPECT_FALSE(waitTask(upload.uploadFile("raw", QStringLiteral("a.bin"), QStringLiteral("text/plain"))));
    EXPECT_FALSE(last().hasHeader("Authorization"));
    // A malformed content type is a mistake of the caller and throws, while refusals by the server
    // give an empty optional.
    EXPECT_THROW(waitTask(upload.uploadFile("raw", QStringLiteral("a.bin"), QStringLiteral("kein typ"), token)),
                 std::invalid_argument);
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/upload"), 200, R"({"fileSize":"gross"})");
    // A size that is no number makes the whole answer unusable, even though the status is 200.
    EXPECT_FALSE(waitTask(upload.uploadFile("raw", QStringLiteral("a.bin"), QString(), token)));
    env.api.setAnswer(QStringLiteral("POST"), QStringLiteral("/upload"), 201, R"({"url":"/x","fileSize":3.7})");
    // Here 201 is accepted as well as 200, and a fractional size is cut to a whole number: 3.7
    // becomes 3.
    EXPECT_EQ(waitTask(upload.uploadFile("raw", QStringLiteral("a.bin"), QString(), token))->fileSize, 3);
}
