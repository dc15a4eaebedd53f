#pragma once
// The local user's end-to-end key material and one ratchet session per peer.
//
// `initialize` loads a user's identity, signed pre-key and one-time pre-keys from the storage
// backend, or generates and stores them on the user's first login, and loads the stored
// sessions. Sessions are keyed by the lower-cased user name (the part of a JID before "@"), so
// a peer named by full JID or by user name finds the same session. Each change of a session is
// saved at once, except on the receiving path: `decryptUnsaved` changes sessions in memory only
// and `saveSessions` writes them, so a caller can keep what it decrypted before the advanced
// state is on disk, or go back to the state on disk (`discardUnsaved`) when it could not. Stored sessions carry a format version row ("__sessions_meta": {"v": 2});
// sessions of an older format are thrown away at load.
//
// Beside each peer's session a few replaced session states are kept (a new exchange from the
// peer, or two first messages that crossed): a message the current session cannot open is tried
// in them, and the one that opens it becomes current. A pre-key message of an exchange already
// held (same sender identity key and base key) is opened in that session or not at all; it never
// starts a new one. The stored row of a peer is the session's own JSON with "origin" (the
// exchange it came from), "archive" (the replaced states) and "exchanges" (base keys seen) beside.
//
// While a user is logged in, their identity keys and signed pre-key are also held loaded in the
// cryptographic library, so agreements and signatures don't rebuild them per call; `forget`
// (at logout) lets every key and session of the user go.
//
// Protocol and storage failures end the tasks with their exceptions; nothing here turns a
// failure into a plaintext.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <qcoro/qcorotask.h>
#include <vector>

#include "shared/encryption/secure_storage_backend.h"
#include "shared/util/json_util.h"
#include "signal_protocol/errors/signal_exception.h"
#include "signal_protocol/session/signal_session.h"
#include "signal_protocol/x3dh/pre_key_bundle.h"

namespace brenvoly {

// A message that was opened before (a replayed pre-key message of a held exchange, or one whose
// key is used up): dropped, nothing changes.
class DuplicateMessageError : public signal_protocol::SignalException {
public:
    using signal_protocol::SignalException::SignalException;
};

class EncryptionServiceBase {
public:
    static constexpr const char* kSessionsMetaKey = "__sessions_meta";
    static constexpr int kSessionsVersion = 2;
    static constexpr int kOneTimePreKeyCount = 100;
    // Replaced session states kept per peer, and base keys of exchanges remembered per peer.
    static constexpr std::size_t kArchivedSessions = 4;
    static constexpr std::size_t kRememberedExchanges = 32;

    // `storage` must outlive the service.
    explicit EncryptionServiceBase(SecureStorageBackend& storage);
    virtual ~EncryptionServiceBase();
    EncryptionServiceBase(const EncryptionServiceBase&) = delete;
    EncryptionServiceBase& operator=(const EncryptionServiceBase&) = delete;

    // Loads (or on the first login creates) the material of `username`, replacing everything held
    // for the previous user. Throws storage failures.
    QCoro::Task<void> initialize(QString username);
    // Drops everything held for the user (loaded keys, key bytes, sessions); loads under way
    // stop. The composition root calls this at logout; the next login initializes again.
    void forget();

    bool hasSession(const QString& peer) const;
    // The envelope for `plaintext`; throws SignalException without a session.
    QCoro::Task<QByteArray> encryptMessage(QString peer, QByteArray plaintext);
    // decryptUnsaved, then saveSessions for the peer.
    QCoro::Task<QByteArray> decryptMessage(QString peer, QByteArray envelope);
    // The responder's path for a pre-key message (saved at once).
    QCoro::Task<QByteArray> receiveInitialMessage(QString peer, QByteArray envelope);
    // Opens an envelope in memory: the session that opened it (current, replaced, or new from a
    // pre-key message) is changed and marked unsaved; nothing is written. Throws
    // DuplicateMessageError for a message of a held exchange that does not open (a replay),
    // SignalException (or a crypto error) when nothing opens it.
    QByteArray decryptUnsaved(const QString& peer, const QByteArray& envelope);
    // Writes the unsaved sessions of `peers` (then drops the one-time pre-keys they used).
    QCoro::Task<void> saveSessions(QStringList peers);
    // Forgets what decryptUnsaved changed in the sessions of `peers` since they were last loaded
    // or saved: each is back as it is on disk (a session made from a pre-key message is gone
    // again, its one-time pre-key still held), so the messages opened meanwhile open again.
    // For a caller that could not keep what it opened.
    void discardUnsaved(const QStringList& peers);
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
    // Takes the identity and the signed pre-key into the loaded forms above.
    void loadOwnKeys();
    QCoro::Task<void> _generateKeys(QString user, std::uint64_t generation);
    QCoro::Task<void> _loadSessions(QString user, std::uint64_t generation);
    QCoro::Task<void> _saveSession(QString key);
    QByteArray receiveInitialUnsaved(const QString& key, const signal_protocol::Bytes& bytes);
    // The stored row of a peer / the peer's state read from one.
    Json sessionRow(const QString& key) const;
    void loadSessionRow(const QString& key, const Json& row);

    // The exchange a responder session came from: the initiator's identity and base key.
    struct Origin {
        signal_protocol::Bytes idh;
        signal_protocol::Bytes eph;
        bool operator==(const Origin&) const = default;
    };
    struct Archived {
        signal_protocol::SignalSession session;
        std::optional<Origin> origin;
    };
    // A peer's state as it was before its first unsaved change.
    struct Saved {
        std::optional<signal_protocol::SignalSession> session;
        std::optional<Origin> origin;
        std::optional<std::deque<Archived>> archive;
        std::optional<std::deque<QByteArray>> exchanges;
        std::optional<std::int64_t> usedOneTimeKey;
    };
    // Keeps the peer's state before a change that is not saved yet (once per unsaved stretch).
    void keepSavedState(const QString& key);
    static std::optional<Origin> originOf(const signal_protocol::Bytes& envelope);
    void rememberExchange(const QString& key, const Origin& origin);
    // Makes archived state `index` current; the current state goes to the front of the archive.
    void promote(const QString& key, std::size_t index);

    SecureStorageBackend& storage_;
    std::optional<StoredIdentityKeyPair> identity_;
    // The same identity in the protocol's form, its keys loaded.
    std::optional<signal_protocol::IdentityKeyPair> loadedIdentity_;
    // The signed pre-key's pair, its key loaded.
    std::optional<signal_protocol::KeyPairBytes> loadedSignedPreKey_;
    std::int64_t signedPreKeyId_ = 0;
    std::optional<signal_protocol::Bytes> signedPreKeyPrivate_;
    std::optional<signal_protocol::Bytes> signedPreKeyPublic_;
    std::optional<signal_protocol::Bytes> signedPreKeySignature_;
    std::vector<PreKey> oneTimePreKeys_;
    std::map<QString, signal_protocol::SignalSession> sessions_;
    std::map<QString, Origin> origins_;                  // of current sessions that have one
    std::map<QString, std::deque<Archived>> archives_;  // newest first
    std::map<QString, std::deque<QByteArray>> exchanges_;  // base keys seen, newest first
    std::set<QString> unsaved_;
    std::map<QString, Saved> saved_;  // of the peers in unsaved_
    std::map<QString, std::int64_t> usedOneTimeKeys_;  // peer -> one-time key its new session used
    std::optional<QString> currentUser_;
    bool sessionsMetaWritten_ = false;
    // Raised by every initialize: a load that finds a newer one started stops touching state.
    std::uint64_t generation_ = 0;
    // Expires with the service: a step that resumes after a wait and finds it expired touches
    // nothing (the service and its storage are gone, as at shutdown).
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace brenvoly
