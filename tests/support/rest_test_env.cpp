/*
 * Puts the REST routes and the TLS server together: `api` is built on `server` before the
 * constructor body starts listening, and login() adds the account before asking for its token.
 */
#include "support/rest_test_env.h"

#include <stdexcept>

namespace brenvoly::testing {

RestTestEnv::RestTestEnv() {
    if (!server.listen()) {
        throw std::runtime_error("test server cannot listen");
    }
}

QString RestTestEnv::login(const QString& user, const QString& password) {
    server.addAccount(user, password);
    return server.issueToken(user);
}

HttpOptions RestTestEnv::http(std::chrono::milliseconds timeout) const {
    HttpOptions options;
    options.tls = server.clientTlsConfiguration();
    options.timeout = timeout;
    return options;
}

QString RestTestEnv::origin() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(server.port());
}

}  // namespace brenvoly::testing
