#pragma once
// The local user's end-to-end key material and one ratchet session per peer.
//
// `initialize` loads a user's identity, signed pre-key and one-time pre-keys from the storage
// backend, or generates and stores them on the user's first login, and loads the stored
// sessions. Sessions are keyed by the lower-cased user name (the part of a JID before "@"), so
// a peer named by full JID or by user name finds the same session. Each change of a session is
// saved at once. Stored sessions carry a format version row ("__sessions_meta": {"v": 2});
// sessions of an older format are thrown away at load.
//
// Protocol and storage failures end the tasks with their exceptions; nothing here turns a
// failure into a plaintext.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "shared/encryption/secure_storage_backend.h"
#include "shared/util/json_util.h"
#include "signal_protocol/session/signal_session.h"
#include "signal_protocol/x3dh/pre_key_bundle.h"

namespace brenvoly {

class EncryptionServiceBase {
public:
    static constexpr const char* kSessionsMetaKey = "__sessions_meta";
    static constexpr int kSessionsVersion = 2;
    static constexpr int kOneTimePreKeyCount = 100;

    // `storage` must outlive the service.
    explicit EncryptionServiceBase(SecureStorageBackend& storage);
    virtual ~EncryptionServiceBase();
    EncryptionServiceBase(const EncryptionServiceBase&) = delete;
    EncryptionServiceBase& operator=(const EncryptionServiceBase&) = delete;

    // Loads (or on the first login creates) the material of `username`, replacing everything held
    // for the previous user. Throws storage failures.
    QCoro::Task<void> initialize(QString username);

    bool hasSession(const QString& peer) const;
    // The envelope for `plaintext`; throws SignalException without a session.
    QCoro::Task<QByteArray> encryptMessage(QString peer, QByteArray plaintext);
    QCoro::Task<QByteArray> decryptMessage(QString peer, QByteArray envelope);
    // The responder's path for a pre-key message.
    QCoro::Task<QByteArray> receiveInitialMessage(QString peer, QByteArray envelope);
    // Creates a session as initiator unless one exists.
    QCoro::Task<void> processPreKeyBundle(QString peer, signal_protocol::PreKeyBundle bundle);
    // The "oneTimePreKeys" array of the upload: {"keyId", "publicKey"} per key held, in list
    // order; empty when the identity or the signed pre-key's public half or signature is missing.
    Json getPreKeyBundleForUpload() const;

    // The stored identity in the protocol's form. Throws without an identity.
    signal_protocol::IdentityKeyPair _spIdentity() const;
    // "Alice@brenvoly.de/x" -> "alice".
    static QString _sessionKey(const QString& peer);

    // Read access for the pre-key upload and for tests.
    const std::optional<StoredIdentityKeyPair>& identity() const { return identity_; }
    std::int64_t signedPreKeyId() const { return signedPreKeyId_; }
    const std::optional<signal_protocol::Bytes>& signedPreKeyPublic() const { return signedPreKeyPublic_; }
    const std::optional<signal_protocol::Bytes>& signedPreKeySignature() const { return signedPreKeySignature_; }
    const std::vector<PreKey>& oneTimePreKeys() const { return oneTimePreKeys_; }
    const std::optional<QString>& currentUser() const { return currentUser_; }
    bool sessionsMetaWritten() const { return sessionsMetaWritten_; }
    std::vector<QString> sessionKeys() const;

protected:
    SecureStorageBackend& storage() { return storage_; }

private:
    QCoro::Task<void> _generateKeys(QString user, std::uint64_t generation);
    QCoro::Task<void> _loadSessions(QString user, std::uint64_t generation);
    QCoro::Task<void> _saveSession(QString key);

    SecureStorageBackend& storage_;
    std::optional<StoredIdentityKeyPair> identity_;
    std::int64_t signedPreKeyId_ = 0;
    std::optional<signal_protocol::Bytes> signedPreKeyPrivate_;
    std::optional<signal_protocol::Bytes> signedPreKeyPublic_;
    std::optional<signal_protocol::Bytes> signedPreKeySignature_;
    std::vector<PreKey> oneTimePreKeys_;
    std::map<QString, signal_protocol::SignalSession> sessions_;
    std::optional<QString> currentUser_;
    bool sessionsMetaWritten_ = false;
    // Raised by every initialize: a load that finds a newer one started stops touching state.
    std::uint64_t generation_ = 0;
    // Expires with the service: a step that resumes after a wait and finds it expired touches
    // nothing (the service and its storage are gone, as at shutdown).
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace brenvoly
