/*
 * Decides which media addresses are kept: one with a scheme must pass the check against the
 * server, and one without is joined to the server's https origin.
 */
#include "desktop/config/app_config.h"

#include <QRegularExpression>
#include <QUrl>

#include "brenvoly/build_settings.h"

namespace brenvoly {

namespace {

// "scheme:" at the start (RFC 3986): such a text is an absolute address, not a path.
bool hasScheme(const QString& text) {
    // A relative name such as "a:b.png" matches too, so it is treated as an absolute address and
    // resolves to an empty text.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(text).hasMatch();
}

bool isOnServer(const QString& address, const QString& host, int serverPort) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        return false;
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty()) {
        return false;
    }
    if (url.host().compare(host, Qt::CaseInsensitive) != 0) {
        return false;
    }
    // port(-1) answers -1 when the address names no port. With server port 8443, an address with
    // no port, 443 or 8443 passes, while 9000 fails.
    const int port = url.port(-1);
    return port == -1 || port == 443 || port == serverPort;
}

}  // namespace

QString AppConfig::serverOrigin() {
    return QStringLiteral("https://") + QLatin1String(settings::kServerHost);
}

QString AppConfig::resolveMediaUrl(const QString& address) {
    return resolveMediaUrl(address, QLatin1String(settings::kServerHost), settings::kServerPort);
}

QString AppConfig::resolveMediaUrl(const QString& address, const QString& host, int port) {
    if (address.isEmpty()) {
        return address;
    }
    if (hasScheme(address)) {
        return isOnServer(address, host, port) ? address : QString();
    }
    QString origin = QStringLiteral("https://") + host;
    if (port != 443) origin += QLatin1Char(':') + QString::number(port);
    if (address.startsWith(QLatin1Char('/'))) {
        return origin + address;
    }
    return origin + QLatin1Char('/') + address;
}

}  // namespace brenvoly
