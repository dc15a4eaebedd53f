#pragma once
// What the pre-key service needs of the connection to the server: publish the public keys and
// fetch a peer's bundle. The app's WebSocket bridge implements it.
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/util/json_util.h"

namespace brenvoly {

class PreKeyTransport {
public:
    virtual ~PreKeyTransport() = default;

    // Sends the "keys_upload" frame; no answer is awaited. Keys are standard base64 text;
    // `oneTimePreKeys` is the array of {"keyId", "publicKey"} objects.
    virtual void uploadPreKeys(const QString& identityKey, const QString& identitySigningKey,
                               std::int64_t signedPreKeyId, const QString& signedPreKeyPublic,
                               const QString& signedPreKeySignature, const Json& oneTimePreKeys) = 0;
    // The payload of the "keys_bundle_response" answer for `username`, or none.
    virtual QCoro::Task<std::optional<Json>> fetchPreKeyBundle(QString username) = 0;
};

}  // namespace brenvoly
