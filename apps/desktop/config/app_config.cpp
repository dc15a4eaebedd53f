#include "desktop/config/app_config.h"

#include <QRegularExpression>
#include <QUrl>

#include "brenvoly/build_settings.h"

namespace brenvoly {

namespace {

// "scheme:" at the start (RFC 3986): such a text is an absolute address, not a path.
bool hasScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(text).hasMatch();
}

bool isOnServer(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        return false;
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty()) {
        return false;
    }
    if (url.host().compare(QLatin1String(settings::kServerHost), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const int port = url.port(-1);
    return port == -1 || port == 443 || port == settings::kServerPort;
}

}  // namespace

QString AppConfig::serverOrigin() {
    return QStringLiteral("https://") + QLatin1String(settings::kServerHost);
}

QString AppConfig::resolveMediaUrl(const QString& address) {
    if (address.isEmpty()) {
        return address;
    }
    if (hasScheme(address)) {
        return isOnServer(address) ? address : QString();
    }
    if (address.startsWith(QLatin1Char('/'))) {
        return serverOrigin() + address;
    }
    return serverOrigin() + QLatin1Char('/') + address;
}

}  // namespace brenvoly
