#pragma once
// This device as the server knows it: a stable id kept in the preferences store under
// "brenvoly_device_id" ("macos-" + 32 lower-case hex digits from 16 secure random bytes), and
// the machine's host name as the device name. The server may confirm another id at login; that
// id is adopted and kept from then on. One instance serves the whole process.
#include <QString>
#include <optional>

#include "desktop/platform/preferences_store.h"

namespace brenvoly {

class DeviceIdentity {
public:
    static constexpr const char* kPreferenceKey = "brenvoly_device_id";

    // `preferences` must outlive the identity.
    explicit DeviceIdentity(PreferencesStore& preferences) : preferences_(preferences) {}

    // This device's id: cached, else stored, else newly generated and stored. Never fails: when
    // the store cannot be read or written the id is kept for this run only.
    QString get();
    // The local host name, or "macos" when it is empty.
    static QString name();
    // Makes a server-confirmed id this device's id; an empty id or the current one changes
    // nothing. A failed write is ignored: the id is used for the run all the same.
    void adopt(const QString& id);

    static QString generateId();

private:
    PreferencesStore& preferences_;
    std::optional<QString> cached_;
};

}  // namespace brenvoly
