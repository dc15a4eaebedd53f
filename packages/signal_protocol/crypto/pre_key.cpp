/*
 * Builds a pre-key from moved-in buffers, writes it as JSON with both keys in base64, and wipes
 * the private half when the object dies.
 */
#include "signal_protocol/crypto/pre_key.h"

#include "signal_protocol/crypto/base64.h"

namespace brenvoly::signal_protocol {

PreKey::PreKey(std::int64_t keyId, Bytes pub, Bytes priv)
    : id(keyId), publicKey(std::move(pub)), privateKey(std::move(priv)) {}

PreKey::~PreKey() { wipe(privateKey); }

Json PreKey::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["publicKey"] = base64Encode(publicKey);
    j["privateKey"] = base64Encode(privateKey);
    return j;
}

}  // namespace brenvoly::signal_protocol
