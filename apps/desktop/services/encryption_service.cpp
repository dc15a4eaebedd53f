/*
 * Binds the encryption base to a key store that is built before it and destroyed after it, by
 * base-class order.
 */
#include "desktop/services/encryption_service.h"

namespace brenvoly {

EncryptionService::EncryptionService(const AppDirectories& directories, Keychain& keychain)
    : detail::KeyStoreHolder(directories, keychain), EncryptionServiceBase(*KeyStoreHolder::keyStore) {}

EncryptionService::~EncryptionService() = default;

QCoro::Task<void> EncryptionService::dispose() {
    co_await KeyStoreHolder::keyStore->close();
}

}  // namespace brenvoly
