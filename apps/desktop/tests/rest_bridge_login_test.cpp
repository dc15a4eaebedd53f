// The REST services carry the token of the live WebSocket login, and nothing without one.
#include <gtest/gtest.h>

#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/bridge_token_provider.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "support/rest_test_env.h"
#include "support/task_wait.h"

using namespace brenvoly;
using namespace std::chrono_literals;
using brenvoly::testing::RestTestEnv;
using brenvoly::testing::waitTask;

TEST(RestBridgeLogin, ServicesUseTheLiveLoginTokenOnly) {
    RestTestEnv env;
    env.server.addAccount(QStringLiteral("anna"), QStringLiteral("anna pw 1"));
    MemoryPreferencesStore prefs;
    DeviceIdentity identity(prefs);
    WebSocketBridgeOptions options;
    options.client.host = env.host();
    options.client.port = env.port();
    options.client.tls = env.server.clientTlsConfiguration();
    options.client.authTimeout = 3s;
    // One hour for each timer keeps pings, pong checks and reconnects from firing during the test,
    // so the logout below is not followed by a new login.
    options.client.pingInterval = 1h;
    options.client.pongCheckInterval = 1h;
    options.client.pongTimeout = 1h;
    options.client.reconnectWaits = {1h};
    WebSocketBridgeService bridge(identity, options);

    // Built before the login and used unchanged after it, so the provider must ask the bridge for
    // its token at each request instead of keeping the one it saw first.
    ProfileService profile(bridgeTokenProvider(bridge), env.http());
    // The address is set already, so the missing request below can only come from the missing
    // token.
    profile.setServerInfo(env.host(), env.port());
    env.api.setMoodCode(QStringLiteral("anna"), QStringLiteral("123123"), QStringLiteral("🔥"));

    // Nobody logged in: nothing goes out.
    waitTask(profile.loadMoodCode());
    EXPECT_EQ(env.api.requestCount(), 0);
    EXPECT_EQ(profile.fullMoodCode(), "");

    ASSERT_TRUE(waitTask(bridge.connect(QStringLiteral("anna"), QStringLiteral("anna pw 1"))));
    ASSERT_TRUE(bridge.token());
    waitTask(profile.loadMoodCode());
    ASSERT_EQ(env.api.requestCount(), 1);
    // Compares with the token the bridge holds now, which ties the REST request to this very
    // login.
    EXPECT_EQ(env.api.lastRequest()->header("Authorization"), QStringLiteral("Bearer ") + *bridge.token());
    EXPECT_EQ(profile.fullMoodCode(), "🔥-123123");

    bridge.disconnect();
    env.api.clearRequests();
    // Without a token the check sends nothing and answers true, so an unanswered question does not
    // read as "no such user".
    EXPECT_TRUE(waitTask(profile.checkUserExists(QStringLiteral("ben"))));
    EXPECT_EQ(env.api.requestCount(), 0);
}
