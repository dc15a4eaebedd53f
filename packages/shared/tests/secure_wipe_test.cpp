#include <gtest/gtest.h>

#include "shared/util/secure_wipe.h"

using namespace brenvoly;

TEST(SecureWipe, EmptiesTheBufferAndLeavesASharedCopyWhole) {
    QByteArray key(32, '\x5a');
    const QByteArray copy = key;  // shares the bytes: only the last holder may overwrite them
    secure::wipe(key);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(copy, QByteArray(32, '\x5a'));

    QString password = QStringLiteral("geheim");
    const QString kept = password;
    secure::wipe(password);
    EXPECT_TRUE(password.isEmpty());
    EXPECT_EQ(kept, QStringLiteral("geheim"));

    std::string session(100, 's');
    session.resize(3);  // bytes behind the end are wiped too
    secure::wipe(session);
    EXPECT_TRUE(session.empty());

    QByteArray none;
    secure::wipe(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(SecureWipe, JsonLosesEveryTextAtAnyDepth) {
    Json session = Json::parse(R"({"rk":"c2VjcmV0","chains":[{"ck":"a2V5"},{"n":3}],"v":2})");
    const Json* chains = &session["chains"];
    ASSERT_TRUE(chains->is_array());
    secure::wipe(session);
    EXPECT_TRUE(session.is_null());

    // Deeper than any recursive walk could go: the wipe keeps a stack of its own.
    Json deep = "x";
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    secure::wipe(deep);
    EXPECT_TRUE(deep.is_null());
}
