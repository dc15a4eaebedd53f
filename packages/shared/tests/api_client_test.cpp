// The JSON REST client against the loopback TLS test server.
#include <QTest>
#include <gtest/gtest.h>

#include "support/task_wait.h"

#include "shared/api/api_client.h"
#include "support/rest_test_env.h"

using namespace brenvoly;
using namespace std::chrono_literals;
using brenvoly::testing::RestTestEnv;
using brenvoly::testing::StalledTlsServer;
using brenvoly::testing::waitTask;

namespace {

// Members are built in declaration order, and the fixture relies on it: env must run before login
// can fetch a token from it, and currentToken starts as a copy of that token. The client gets a
// lambda instead of the token itself, so a test can reset or swap currentToken afterwards and the
// next request sees the change.
struct ApiClientTest : ::testing::Test {
    RestTestEnv env;
    QString token = env.login(QStringLiteral("anna"));
    std::optional<QString> currentToken = token;
    ApiClient client{env.http(), [this] { return currentToken; }};

    // The address is set apart from construction; without this call the client has no base URL and
    // would send nothing.
    void SetUp() override { client.setServerInfo(env.host(), env.port()); }
};

}  // namespace

// Only 443, the https default, is left out of the URL. Any other port in the table is written out,
// even 80, which does not switch the scheme to http.
TEST(ApiClientAddress, BaseUrlIsAlwaysHttps) {
    struct Case {
        const char* host;
        int port;
        const char* url;
    };
    for (const Case& k : {Case{"chat.example.de", 443, "https://chat.example.de"},
                          Case{"chat.example.de", 80, "https://chat.example.de:80"},
                          Case{"chat.example.de", 8080, "https://chat.example.de:8080"},
                          Case{"127.0.0.1", 8443, "https://127.0.0.1:8443"}}) {
        ApiClient client;
        client.setServerInfo(QString::fromLatin1(k.host), k.port);
        EXPECT_EQ(client.baseUrl(), QString::fromLatin1(k.url)) << k.host << ":" << k.port;
    }
    ApiClient none;
    EXPECT_FALSE(none.baseUrl());
    none.setServerInfo(QString(), 443);
    EXPECT_FALSE(none.baseUrl());
}

// Without a token authJsonHeaders() gives no value at all instead of a list lacking Authorization,
// so a caller cannot send an anonymous request by mistake. A provider set after construction takes
// effect at once.
TEST(ApiClientAddress, HeadersNeedAToken) {
    ApiClient client;
    EXPECT_FALSE(client.authToken());
    EXPECT_FALSE(client.authJsonHeaders());
    client.setTokenProvider([] { return std::optional<QString>(QStringLiteral("t1")); });
    const auto headers = client.authJsonHeaders();
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 2);
    EXPECT_EQ(headers->at(0), qMakePair(QStringLiteral("Authorization"), QStringLiteral("Bearer t1")));
    EXPECT_EQ(headers->at(1), qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json")));
}

// Status 0 means that nothing was sent; it is an ordinary return value, not an exception. The
// cases are an empty token, a client without a provider and a client without an address.
TEST_F(ApiClientTest, NoTokenOrNoAddressSendsNothing) {
    currentToken.reset();
    EXPECT_EQ(waitTask(client.getJson(QStringLiteral("/api/users/trust-level"))).statusCode, 0);
    EXPECT_EQ(waitTask(client.postJson(QStringLiteral("/api/users/report"), Json::object())).statusCode, 0);
    EXPECT_EQ(waitTask(client.putJson(QStringLiteral("/api/users/mood-emoji"), Json::object())).statusCode, 0);
    ApiClient noProvider(env.http());
    noProvider.setServerInfo(env.host(), env.port());
    EXPECT_EQ(waitTask(noProvider.getJson(QStringLiteral("/api/users/trust-level"))).statusCode, 0);
    ApiClient noAddress(env.http(), [this] { return std::optional<QString>(token); });
    const ApiResponse r = waitTask(noAddress.getJson(QStringLiteral("/api/users/trust-level")));
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_TRUE(r.json.is_object() && r.json.empty());
    // The fixture's login is not part of this count, so 0 covers the five calls above.
    EXPECT_EQ(env.api.requestCount(), 0);
}

// A status from the server is returned whatever its class, so callers must check statusCode
// instead of catching errors. The json member is always an object in these cases: an empty body,
// plain text, an array or null becomes {}, while an object is kept even with status 500. A 302
// comes back as 302.
TEST_F(ApiClientTest, StatusCodesAreAnswers) {
    struct Case {
        int status;
        const char* body;
        const char* json;
    };
    const QString path = QStringLiteral("/api/users/trust-level");
    for (const Case& k : {Case{200, R"({"a":1})", R"({"a":1})"}, Case{204, "", "{}"}, Case{200, "[1,2]", "{}"},
                          Case{200, "", "{}"}, Case{404, "nicht gefunden", "{}"}, Case{500, R"({"error":"x"})", R"({"error":"x"})"},
                          Case{401, "null", "{}"}, Case{302, "{}", "{}"}, Case{201, R"({"id":"7"})", R"({"id":"7"})"}}) {
        env.api.setAnswer(QStringLiteral("GET"), path, k.status, QByteArray(k.body));
        const ApiResponse r = waitTask(client.getJson(path));
        EXPECT_EQ(r.statusCode, k.status) << k.body;
        EXPECT_EQ(r.json, Json::parse(k.json)) << k.status << " " << k.body;
    }
}

TEST_F(ApiClientTest, RequestsCarryMethodPathHeadersAndBody) {
    Json body = Json::object();
    body["z"] = "ä";
    body["a"] = 1;
    struct Case {
        const char* method;
        HttpHeaders extra;
        const char* contentType;
        const char* other;
    };
    // The third case passes its header name in lower case. It must still replace the default
    // Content-Type, because HTTP header names ignore case.
    for (const Case& k : {Case{"POST", {}, "application/json", nullptr},
                          Case{"PUT", {{"X-Test", "1"}}, "application/json", "1"},
                          Case{"POST", {{"content-type", "text/plain"}}, "text/plain", nullptr}}) {
        // Without this, lastRequest() could answer with the request of the previous case and hide
        // one that was never sent.
        env.api.clearRequests();
        const QString path = QStringLiteral("/api/users/mood-emoji");
        const ApiResponse r = QString::fromLatin1(k.method) == QLatin1String("POST")
                                  ? waitTask(client.postJson(path, body, k.extra))
                                  : waitTask(client.putJson(path, body, k.extra));
        // No answer is set up for this path, so the test only asks that some status came back;
        // what counts is what the server saw.
        EXPECT_NE(r.statusCode, 0);
        const auto seen = env.api.lastRequest();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, k.method);
        EXPECT_EQ(seen->path, path);
        EXPECT_EQ(seen->header("Authorization"), QStringLiteral("Bearer ") + token);
        EXPECT_EQ(seen->header("Content-Type"), k.contentType);
        // A null QString equals an empty one, so this also checks that X-Test is absent when the
        // case adds none.
        EXPECT_EQ(seen->header("X-Test"), k.other ? QString::fromLatin1(k.other) : QString());
        // Key order as built, UTF-8.
        EXPECT_EQ(seen->body, QByteArray(R"({"z":"ä","a":1})"));
    }
    env.api.clearRequests();
    waitTask(client.getJson(QStringLiteral("/api/users/trust-level")));
    ASSERT_TRUE(env.api.lastRequest());
    EXPECT_EQ(env.api.lastRequest()->method, "GET");
    EXPECT_TRUE(env.api.lastRequest()->body.isEmpty());
}

// The client was built while currentToken still held the login token. That the second token is
// sent shows that the provider is asked per request and its answer is not kept from construction.
TEST_F(ApiClientTest, TokenIsReadWhenTheCallStarts) {
    const QString second = env.server.issueToken(QStringLiteral("anna"));
    currentToken = second;
    waitTask(client.getJson(QStringLiteral("/api/users/trust-level")));
    EXPECT_EQ(env.api.lastRequest()->header("Authorization"), QStringLiteral("Bearer ") + second);
}

TEST(ApiClientTransport, StalledServerRunsIntoTheTimeLimit) {
    StalledTlsServer stalled;
    ASSERT_TRUE(stalled.listen());
    RestTestEnv env;  // only for its TLS settings
    // Long enough to reach the server on a slow (sanitizer-built, fully loaded) machine.
    ApiClient client(env.http(2s), [] { return std::optional<QString>(QStringLiteral("t")); });
    client.setServerInfo(QStringLiteral("127.0.0.1"), stalled.port());
    // A time limit that runs out is thrown as its own type, unlike a call that is never sent
    // (status 0) and unlike a failed connection (ApiTransportError).
    EXPECT_THROW(waitTask(client.getJson(QStringLiteral("/api/users/trust-level"))), ApiTimeoutError);
    // On a busy machine the server may take the connection only after the client gave up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stalled.connections() >= 1; }, 15000));
}

// The limit is checked twice: in the plain options and in a client built without any, which must
// take over the same default.
TEST(ApiClientTransport, DefaultTimeLimitIsFifteenSeconds) {
    EXPECT_EQ(HttpOptions{}.timeout, 15000ms);
    ApiClient client;
    EXPECT_EQ(client.options().timeout, 15000ms);
}

TEST(ApiClientTransport, UntrustedCertificateAndRefusedConnectionThrow) {
    RestTestEnv env;
    const QString token = env.login(QStringLiteral("anna"));
    // The system trust store does not know the run's test CA: the handshake must fail.
    ApiClient untrusted(HttpOptions{}, [&] { return std::optional<QString>(token); });
    untrusted.setServerInfo(env.host(), env.port());
    EXPECT_THROW(waitTask(untrusted.getJson(QStringLiteral("/api/users/trust-level"))), ApiTransportError);
    // The handshake fails before any HTTP is exchanged, so the bearer token has not left the
    // client.
    EXPECT_EQ(env.api.requestCount(), 0);

    ApiClient refused(env.http(), [&] { return std::optional<QString>(token); });
    // This client uses the settings of env, which accept the test certificate, so the exception
    // here comes from port 1, where no server is expected to listen.
    refused.setServerInfo(env.host(), 1);
    EXPECT_THROW(waitTask(refused.getJson(QStringLiteral("/api/users/trust-level"))), ApiTransportError);
}

// Plain http is refused even for the loopback address, and text that is no URL fails with the same
// exception type. The query does not become part of path().
TEST(HttpExchange, CredentialsOnlyOverHttps) {
    EXPECT_THROW(httpsUrl(QStringLiteral("http://127.0.0.1:8080/x")), ApiTransportError);
    EXPECT_THROW(httpsUrl(QStringLiteral("not a url")), ApiTransportError);
    EXPECT_EQ(httpsUrl(QStringLiteral("https://h/x?y=1")).path(), "/x");
}

// Letters, digits and - . _ ~ stay as they are; everything else here becomes the percent form of
// its UTF-8 bytes. So "ä" gives two groups, %C3%A4, a blank gives %20 and not "+", and a real "+"
// must become %2B so that it is not read back as a blank.
TEST(HttpExchange, EncodeUrlComponentKeepsValuesWhole) {
    EXPECT_EQ(encodeUrlComponent(QStringLiteral("a b&c=d/e?f#g")), "a%20b%26c%3Dd%2Fe%3Ff%23g");
    EXPECT_EQ(encodeUrlComponent(QStringLiteral("ä+%")), "%C3%A4%2B%25");
    EXPECT_EQ(encodeUrlComponent(QStringLiteral("A-z.0_9~")), "A-z.0_9~");
}
