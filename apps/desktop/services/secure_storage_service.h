#pragma once
// Reads the keychain item "user_credentials" ({"username", "password"}), which this app never
// writes. Failures (keychain errors, an item that is not a JSON object, a field that is not a
// string) reach the caller.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "desktop/platform/keychain.h"

namespace brenvoly {

struct StoredCredentials {
    std::optional<QString> username;
    std::optional<QString> password;
};

class CredentialsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStorageService {
public:
    static constexpr const char* kCredentialsItem = "user_credentials";

    // `keychain` must outlive the service.
    explicit SecureStorageService(Keychain& keychain) : keychain_(keychain) {}

    // (none, none) without the item.
    QCoro::Task<StoredCredentials> getCredentials();

private:
    Keychain& keychain_;
};

}  // namespace brenvoly
