/*
 * Passes the user's public key material to the transport as text, and turns a peer's payload from
 * the transport into a parsed bundle.
 */
#include "shared/encryption/pre_key_service_base.h"

#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"

namespace brenvoly {

namespace {
QString b64(const signal_protocol::Bytes& bytes) {
    return QString::fromStdString(signal_protocol::base64Encode(bytes));
}
}  // namespace

PreKeyServiceBase::PreKeyServiceBase(PreKeyTransport& transport) : transport_(transport) {}

PreKeyServiceBase::~PreKeyServiceBase() = default;

void PreKeyServiceBase::uploadPreKeys(const EncryptionServiceBase& encryption) {
    const auto& identity = encryption.identity();
    const auto& signedPublic = encryption.signedPreKeyPublic();
    const auto& signature = encryption.signedPreKeySignature();
    // A missing identity, signed pre-key or signature goes out as an empty string; the call is
    // made either way, so callers must have the keys ready first.
    transport_.uploadPreKeys(identity ? b64(identity->publicKey) : QString(),
                             identity ? b64(identity->signingPublicKey) : QString(), encryption.signedPreKeyId(),
                             signedPublic ? b64(*signedPublic) : QString(), signature ? b64(*signature) : QString(),
                             encryption.getPreKeyBundleForUpload());
}

QCoro::Task<std::optional<signal_protocol::PreKeyBundle>> PreKeyServiceBase::fetchPreKeyBundle(QString username) {
    const std::optional<Json> payload = co_await transport_.fetchPreKeyBundle(username);
    if (!payload) {
        co_return std::nullopt;
    }
    // Only a payload that arrived is parsed. An exception from the parser is stored in the task
    // and reaches the caller at its co_await.
    co_return signal_protocol::PreKeyBundleParser::parse(*payload);
}

}  // namespace brenvoly
