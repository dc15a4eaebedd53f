/*
 * Turns a JSON bundle into a PreKeyBundle, checking JSON types and base64 but not key lengths or
 * the signature, which x3dhInitiate checks. The helpers share one rule: a missing member and a
 * null one both count as absent, while a present value of the wrong type throws through
 * malformed().
 */
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"

#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/x3dh/x3dh_exceptions.h"

namespace brenvoly::signal_protocol {

namespace {

[[noreturn]] void malformed() { throw InvalidPreKeyBundleException("Malformed pre-key bundle"); }

// The returned pointer refers into obj, so it is valid only while obj lives unchanged.
const Json* field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

Bytes decodeText(const Json& value) {
    if (!value.is_string()) malformed();
    auto bytes = base64Decode(value.get_ref<const std::string&>());
    if (!bytes) malformed();
    // The move is needed because *bytes is an lvalue inside the optional and would otherwise be
    // copied.
    return std::move(*bytes);
}

Bytes optionalBytes(const Json& obj, const char* key) {
    const Json* value = field(obj, key);
    return value ? decodeText(*value) : Bytes{};
}

std::optional<std::int64_t> optionalInteger(const Json& obj, const char* key) {
    const Json* value = field(obj, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        // 9223372036854775807 still fits; 9223372036854775808 is refused here rather than wrapping
        // to a negative number.
        if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) malformed();
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    // Fractions such as 1.5 end here. Negative integers pass, and x3dhInitiate later refuses a
    // negative one-time key id.
    if (!value->is_number_integer()) malformed();
    return value->get<std::int64_t>();
}

const Json* optionalObject(const Json& obj, const char* key) {
    const Json* value = field(obj, key);
    if (value && !value->is_object()) malformed();
    return value;
}

}  // namespace

std::optional<PreKeyBundle> PreKeyBundleParser::parse(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const Json* identityKey = field(payload, "identityKey");
    if (!identityKey) return std::nullopt;

    PreKeyBundle bundle;
    bundle.identityKey = decodeText(*identityKey);
    bundle.identitySigningKey = optionalBytes(payload, "identitySigningKey");
    if (const Json* spk = optionalObject(payload, "signedPreKey")) {
        (void)optionalInteger(*spk, "keyId");  // checked, not kept: X3DH does not use it
        bundle.signedPreKey = optionalBytes(*spk, "publicKey");
        bundle.signature = optionalBytes(*spk, "signature");
    }
    if (const Json* otk = optionalObject(payload, "oneTimePreKey")) {
        bundle.oneTimePreKeyId = optionalInteger(*otk, "keyId");
        if (const Json* pub = field(*otk, "publicKey")) bundle.oneTimePreKey = decodeText(*pub);
    }
    return bundle;
}

}  // namespace brenvoly::signal_protocol
