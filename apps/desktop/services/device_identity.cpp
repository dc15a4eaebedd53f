/*
 * Looks for this device's id in memory first, then in the preferences store, and generates one
 * only when neither has it; get and adopt share the cached copy, so the store is not read again
 * once an id is known.
 */
#include "desktop/services/device_identity.h"

#include <QHostInfo>

#include "signal_protocol/crypto/random_source.h"

namespace brenvoly {

QString DeviceIdentity::generateId() {
    const signal_protocol::Bytes bytes = signal_protocol::randomBytes(16);
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // Each byte gives two digits, leading zeros kept: 0x0a becomes "0a", so 16 bytes give 32.
    return QStringLiteral("macos-") + QString::fromLatin1(raw.toHex());
}

QString DeviceIdentity::get() {
    if (cached_) {
        return *cached_;
    }
    const std::optional<QString> stored = preferences_.getString(QLatin1String(kPreferenceKey));
    if (stored && !stored->isEmpty()) {
        cached_ = *stored;
        return *cached_;
    }
    cached_ = generateId();
    preferences_.setString(QLatin1String(kPreferenceKey), *cached_);  // a failed write keeps it for the run
    return *cached_;
}

QString DeviceIdentity::name() {
    const QString host = QHostInfo::localHostName();
    return host.isEmpty() ? QStringLiteral("macos") : host;
}

void DeviceIdentity::adopt(const QString& id) {
    // Before the first get() nothing is cached, so even an id equal to the stored one is written
    // again.
    if (id.isEmpty() || (cached_ && *cached_ == id)) {
        return;
    }
    cached_ = id;
    preferences_.setString(QLatin1String(kPreferenceKey), id);
}

}  // namespace brenvoly
