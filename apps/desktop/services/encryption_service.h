#pragma once
// The app's end-to-end encryption service: the encryption base over the key store
// ("signal_keys_v2.db"), which it creates and closes on disposal.
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/services/desktop_secure_storage_backend.h"
#include "shared/encryption/encryption_service_base.h"

namespace brenvoly {

namespace detail {
// Holds the key store so that it exists before the base that uses it.
struct KeyStoreHolder {
    KeyStoreHolder(const AppDirectories& directories, Keychain& keychain)
        : keyStore(std::make_unique<DesktopSecureStorageBackend>(directories, keychain)) {}
    std::unique_ptr<DesktopSecureStorageBackend> keyStore;
};
}  // namespace detail

class EncryptionService : private detail::KeyStoreHolder, public EncryptionServiceBase {
public:
    // `directories` and `keychain` must outlive the service.
    EncryptionService(const AppDirectories& directories, Keychain& keychain);
    ~EncryptionService() override;

    // Closes the key store.
    QCoro::Task<void> dispose();

    DesktopSecureStorageBackend& keyStore() { return *KeyStoreHolder::keyStore; }
};

}  // namespace brenvoly
