#pragma once
// Reads a peer's pre-key bundle from its JSON form (the payload of "keys_bundle_response"):
// {"identityKey", "identitySigningKey", "signedPreKey": {"keyId", "publicKey", "signature"},
//  "oneTimePreKey": {"keyId", "publicKey"}}, keys in base64.
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/x3dh/pre_key_bundle.h"

#include <optional>

namespace brenvoly::signal_protocol {

class PreKeyBundleParser {
public:
    // None for a non-object or a missing/null "identityKey". A value of the wrong JSON type or
    // text that is not valid base64 throws InvalidPreKeyBundleException "Malformed pre-key bundle".
    static std::optional<PreKeyBundle> parse(const Json& payload);
};

}  // namespace brenvoly::signal_protocol
