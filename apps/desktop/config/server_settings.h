#pragma once
// Where the App's connections go: the server host and port and the TLS trust for it. The
// product takes the build settings (plus the optional extra CA file of the build); tests hand in
// the loopback server's.
#include <QSslConfiguration>
#include <QString>
#include <chrono>

#include "shared/api/http_exchange.h"

namespace brenvoly {

struct ServerSettings {
    QString host;
    int port = 443;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The longest one REST exchange may take, from the request to the whole answer.
    std::chrono::milliseconds requestTimeout = HttpOptions::kDefaultTimeout;

    // The build's server with the system's CAs and, when the build names one, the extra CA file.
    // An extra CA file that cannot be read is logged and left out.
    static ServerSettings configured();
    // "host" for port 443, else "host:port" (the upload service's server).
    QString hostWithPort() const;
    // The options of a REST exchange with this server: its TLS trust and the time limit.
    HttpOptions http() const;
};

}  // namespace brenvoly
