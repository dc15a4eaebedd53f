/*
 * Builds the connection settings from the build's host and port and Qt's default TLS
 * configuration, then derives from them the options for REST exchanges and the host text.
 */
#include "desktop/config/server_settings.h"

#include <QFile>
#include <QSslCertificate>

#include "brenvoly/build_settings.h"
#include "shared/util/log.h"

namespace brenvoly {

ServerSettings ServerSettings::configured() {
    ServerSettings s;
    s.host = QString::fromUtf8(settings::kServerHost);
    s.port = settings::kServerPort;
    const QString caFile = QString::fromUtf8(settings::kExtraCaFile);
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty()) {
            logLine(QStringLiteral("Server settings: no CA certificate readable in ") + caFile);
        } else {
            // setCaCertificates replaces the whole list, so the present CAs are read first and the
            // extra ones appended; setting the extra ones alone would drop the others.
            QList<QSslCertificate> cas = s.tls.caCertificates();
            cas.append(extra);
            s.tls.setCaCertificates(cas);
        }
    }
    return s;
}

HttpOptions ServerSettings::http() const {
    HttpOptions options;
    options.tls = tls;
    options.timeout = requestTimeout;
    return options;
}

QString ServerSettings::hostWithPort() const {
    return port == 443 ? host : QStringLiteral("%1:%2").arg(host).arg(port);
}

}  // namespace brenvoly
