#pragma once
// Where the encryption service keeps a user's key material and ratchet sessions. All
// operations are asynchronous and keyed by the account's user name; failures end the task with
// an exception that the encryption service passes on to its caller.
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "signal_protocol/crypto/bytes.h"
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/crypto/pre_key.h"
#include "signal_protocol/crypto/stored_identity_key_pair.h"

namespace brenvoly {

using StoredIdentityKeyPair = signal_protocol::stored::IdentityKeyPair;
using PreKey = signal_protocol::PreKey;

// A user's signed pre-key as stored.
struct SignedPreKeyRecord {
    std::int64_t id = 0;
    signal_protocol::Bytes privateKey;
    signal_protocol::Bytes publicKey;
    signal_protocol::Bytes signature;
};

class SecureStorageBackend {
public:
    virtual ~SecureStorageBackend() = default;

    virtual QCoro::Task<std::optional<StoredIdentityKeyPair>> getIdentityKeyPair(QString user) = 0;
    // Replaces the user's identity.
    virtual QCoro::Task<void> saveIdentityKeyPair(QString user, StoredIdentityKeyPair identity) = 0;
    virtual QCoro::Task<std::optional<SignedPreKeyRecord>> getSignedPreKey(QString user) = 0;
    // Replaces the user's signed pre-key.
    virtual QCoro::Task<void> saveSignedPreKey(QString user, SignedPreKeyRecord key) = 0;
    virtual QCoro::Task<std::vector<PreKey>> getOneTimePreKeys(QString user) = 0;
    // Replaces the user's whole set of one-time pre-keys with `keys`, all or nothing.
    virtual QCoro::Task<void> saveOneTimePreKeys(QString user, std::vector<PreKey> keys) = 0;
    // Stores a newly generated identity, signed pre-key and one-time pre-key set together: a
    // failure part-way leaves none of them stored, so the next login generates them again
    // instead of finding an identity without its pre-keys.
    virtual QCoro::Task<void> saveGeneratedKeys(QString user, StoredIdentityKeyPair identity,
                                                SignedPreKeyRecord signedPreKey, std::vector<PreKey> oneTimePreKeys) = 0;
    // Every readable session row of the user (the version row included), by stored key.
    virtual QCoro::Task<std::map<QString, signal_protocol::Json>> getSessions(QString user) = 0;
    // Replaces the row of `key`.
    virtual QCoro::Task<void> saveSession(QString user, QString key, signal_protocol::Json session) = 0;
    virtual QCoro::Task<void> deleteSession(QString user, QString key) = 0;
};

}  // namespace brenvoly
