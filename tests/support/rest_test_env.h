#pragma once
// A TLS test server on loopback with the REST routes installed, for client tests.
#include <QString>
#include <chrono>
#include <memory>

#include "shared/api/http_exchange.h"
#include "support/test_rest_api.h"
#include "support/test_server.h"

namespace brenvoly::testing {

struct RestTestEnv {
    TestServer server;
    TestRestApi api{server};

    RestTestEnv();

    // Creates `user` with `password` and answers a bearer token issued for it.
    QString login(const QString& user, const QString& password = QStringLiteral("password-123"));
    // Client settings that trust the run's test CA, with the given time limit.
    HttpOptions http(std::chrono::milliseconds timeout = TestServer::kClientRequestTimeout) const;
    QString host() const { return server.host(); }
    int port() const { return server.port(); }
    QString origin() const;  // "https://127.0.0.1:<port>"
};

}  // namespace brenvoly::testing
