#pragma once
// Publishes the local user's public keys and fetches a peer's pre-key bundle over the
// connection to the server. Only public keys and the signature leave the device.
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/encryption/encryption_service_base.h"
#include "shared/encryption/pre_key_transport.h"
#include "signal_protocol/x3dh/pre_key_bundle.h"

namespace brenvoly {

class PreKeyServiceBase {
public:
    // `transport` must outlive the service.
    explicit PreKeyServiceBase(PreKeyTransport& transport);
    virtual ~PreKeyServiceBase();

    // Sends the upload built from `encryption`'s current material; no answer is awaited.
    void uploadPreKeys(const EncryptionServiceBase& encryption);
    // The peer's bundle, or none when no answer came. A malformed bundle throws
    // InvalidPreKeyBundleException.
    QCoro::Task<std::optional<signal_protocol::PreKeyBundle>> fetchPreKeyBundle(QString username);

private:
    PreKeyTransport& transport_;
};

}  // namespace brenvoly
