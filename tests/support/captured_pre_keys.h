#pragma once
// A pre-key transport that keeps what an upload would send and answers it as the peer's bundle,
// so two key sets can agree on a session without a server.
#include <cstdint>
#include <optional>

#include "shared/encryption/pre_key_transport.h"
#include "shared/util/json_util.h"

namespace brenvoly::testing {

class CapturedPreKeys : public PreKeyTransport {
public:
    void uploadPreKeys(const QString& identityKey, const QString& identitySigningKey,
                       std::int64_t signedPreKeyId, const QString& signedPreKeyPublic,
                       const QString& signedPreKeySignature, const Json& oneTimePreKeys) override {
        bundle = Json::object();
        bundle["identityKey"] = json::toStd(identityKey);
        bundle["identitySigningKey"] = json::toStd(identitySigningKey);
        Json spk = Json::object();
        spk["keyId"] = signedPreKeyId;
        spk["publicKey"] = json::toStd(signedPreKeyPublic);
        spk["signature"] = json::toStd(signedPreKeySignature);
        bundle["signedPreKey"] = spk;
        if (oneTimePreKeys.is_array() && !oneTimePreKeys.empty()) bundle["oneTimePreKey"] = oneTimePreKeys[0];
    }
    QCoro::Task<std::optional<Json>> fetchPreKeyBundle(QString) override { co_return bundle; }
    Json bundle;
};

}  // namespace brenvoly::testing
