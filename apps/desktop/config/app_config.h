#pragma once
// App-wide configuration derived from the build settings.
#include <QString>

namespace brenvoly {

class AppConfig {
public:
    AppConfig() = delete;

    // "https://" + the configured server host, no port, no trailing "/".
    static QString serverOrigin();

    // Turns a media address carried by a message into an absolute address on the server:
    // a path ("/uploads/x.png" or "uploads/x.png") is put under the server's origin; an https
    // address on the server host is kept as it is. Anything else (another host, another scheme)
    // answers an empty text, so a message cannot make the app fetch from elsewhere.
    static QString resolveMediaUrl(const QString& address);
    // The same for a given server (host and port), e.g. the one a run of the App talks to.
    static QString resolveMediaUrl(const QString& address, const QString& host, int port);
};

}  // namespace brenvoly
