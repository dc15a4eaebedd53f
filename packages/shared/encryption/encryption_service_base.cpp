#include "shared/encryption/encryption_service_base.h"

#include <QDateTime>
#include <cmath>
#include <exception>

#include "shared/util/log.h"
#include "shared/util/secure_wipe.h"
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/errors/signal_exception.h"
#include "signal_protocol/x3dh/x3dh_protocol.h"

namespace brenvoly {

using signal_protocol::Bytes;
using signal_protocol::SignalSession;

namespace {
Bytes toBytes(const QByteArray& a) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(a.constData()),
                 reinterpret_cast<const std::uint8_t*>(a.constData()) + a.size());
}
QByteArray toQByteArray(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}
Json versionRow() {
    return Json{{"v", EncryptionServiceBase::kSessionsVersion}};
}
}  // namespace

EncryptionServiceBase::EncryptionServiceBase(SecureStorageBackend& storage) : storage_(storage) {}

EncryptionServiceBase::~EncryptionServiceBase() = default;

QString EncryptionServiceBase::_sessionKey(const QString& peer) {
    const qsizetype at = peer.indexOf(QLatin1Char('@'));
    return (at < 0 ? peer : peer.left(at)).toLower();
}

bool EncryptionServiceBase::hasSession(const QString& peer) const {
    return sessions_.count(_sessionKey(peer)) > 0;
}

std::vector<QString> EncryptionServiceBase::sessionKeys() const {
    std::vector<QString> keys;
    for (const auto& [key, session] : sessions_) {
        keys.push_back(key);
    }
    return keys;
}

signal_protocol::IdentityKeyPair EncryptionServiceBase::_spIdentity() const {
    if (!identity_) {
        throw signal_protocol::SignalException("No identity loaded");
    }
    return identity_->toProtocol();
}

QCoro::Task<void> EncryptionServiceBase::initialize(QString username) {
    const std::uint64_t generation = ++generation_;
    sessions_.clear();
    sessionsMetaWritten_ = false;
    identity_.reset();
    signedPreKeyId_ = 0;
    signedPreKeyPrivate_.reset();
    signedPreKeyPublic_.reset();
    signedPreKeySignature_.reset();
    oneTimePreKeys_.clear();
    currentUser_ = username;
    const std::weak_ptr<const bool> alive = alive_;

    auto identity = co_await storage_.getIdentityKeyPair(username);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    if (!identity) {
        co_await _generateKeys(username, generation);
        co_return;
    }
    identity_ = std::move(identity);

    auto signedPreKey = co_await storage_.getSignedPreKey(username);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    if (signedPreKey) {
        signedPreKeyId_ = signedPreKey->id;
        signedPreKeyPrivate_ = signedPreKey->privateKey;
        signedPreKeyPublic_ = signedPreKey->publicKey;
        signedPreKeySignature_ = signedPreKey->signature;
    }

    auto oneTime = co_await storage_.getOneTimePreKeys(username);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    oneTimePreKeys_ = std::move(oneTime);

    co_await _loadSessions(username, generation);
}

QCoro::Task<void> EncryptionServiceBase::_generateKeys(QString user, std::uint64_t generation) {
    const signal_protocol::IdentityKeyPair identity = signal_protocol::generateIdentityKeyPair();
    StoredIdentityKeyPair stored = StoredIdentityKeyPair::fromProtocol(identity);
    SignedPreKeyRecord signedPreKey;
    signedPreKey.id = QDateTime::currentMSecsSinceEpoch() % 1000000;
    const signal_protocol::SignedPreKey generated = signal_protocol::generateSignedPreKey(identity);
    signedPreKey.privateKey = generated.keyPair.privateKey;
    signedPreKey.publicKey = generated.keyPair.publicKey;
    signedPreKey.signature = generated.signature;
    std::vector<PreKey> oneTime;
    oneTime.reserve(kOneTimePreKeyCount);
    for (int id = 0; id < kOneTimePreKeyCount; ++id) {
        signal_protocol::KeyPairBytes pair = signal_protocol::x25519GenerateKeyPair();
        oneTime.emplace_back(id, pair.publicKey, pair.privateKey);
    }

    // One transaction: an identity is never stored without its pre-keys.
    const std::weak_ptr<const bool> alive = alive_;
    co_await storage_.saveGeneratedKeys(user, stored, signedPreKey, oneTime);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    identity_ = std::move(stored);
    signedPreKeyId_ = signedPreKey.id;
    signedPreKeyPrivate_ = std::move(signedPreKey.privateKey);
    signedPreKeyPublic_ = std::move(signedPreKey.publicKey);
    signedPreKeySignature_ = std::move(signedPreKey.signature);
    oneTimePreKeys_ = std::move(oneTime);
}

QCoro::Task<void> EncryptionServiceBase::_loadSessions(QString user, std::uint64_t generation) {
    const std::weak_ptr<const bool> alive = alive_;
    auto rows = co_await storage_.getSessions(user);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    std::int64_t version = 1;
    if (auto meta = rows.find(QString::fromLatin1(kSessionsMetaKey)); meta != rows.end()) {
        const Json& v = meta->second.is_object() && meta->second.contains("v") ? meta->second["v"] : Json();
        if (v.is_number()) {
            version = static_cast<std::int64_t>(std::trunc(v.get<double>()));
        }
        rows.erase(meta);
    }
    if (version < kSessionsVersion && !rows.empty()) {
        // Sessions of an older format cannot be continued: start over with the peers.
        for (const auto& [key, data] : rows) {
            co_await storage_.deleteSession(user, key);
            if (alive.expired()) {
                co_return;
            }
        }
        co_await storage_.saveSession(user, QString::fromLatin1(kSessionsMetaKey), versionRow());
        if (!alive.expired() && generation == generation_) {
            sessionsMetaWritten_ = true;
        }
        co_return;
    }
    sessionsMetaWritten_ = version > 1;
    for (auto& [key, data] : rows) {
        try {
            sessions_.insert_or_assign(_sessionKey(key), SignalSession::fromJson(data));
        } catch (const std::exception&) {
            // One damaged row must not cost the other sessions; this peer gets a new session
            // at the next exchange.
            logLine(QStringLiteral("EncryptionService: skipping unreadable session for ") + key);
        }
        secure::wipe(data);  // session state: kept in the session objects only
    }
}

QCoro::Task<void> EncryptionServiceBase::_saveSession(QString key) {
    if (!currentUser_) {
        co_return;
    }
    const QString user = *currentUser_;
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        co_return;
    }
    // Taken now: later changes are saved by their own call, in order.
    Json data = it->second.toJson();
    if (!sessionsMetaWritten_) {
        const std::weak_ptr<const bool> alive = alive_;
        co_await storage_.saveSession(user, QString::fromLatin1(kSessionsMetaKey), versionRow());
        if (alive.expired()) {
            co_return;
        }
        if (currentUser_ == user) {
            sessionsMetaWritten_ = true;
        }
    }
    co_await storage_.saveSession(user, key, std::move(data));
}

QCoro::Task<QByteArray> EncryptionServiceBase::encryptMessage(QString peer, QByteArray plaintext) {
    const QString key = _sessionKey(peer);
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        throw signal_protocol::SignalException("No session with " + key.toStdString());
    }
    const Bytes envelope = it->second.encrypt(toBytes(plaintext));
    co_await _saveSession(key);
    co_return toQByteArray(envelope);
}

QCoro::Task<QByteArray> EncryptionServiceBase::decryptMessage(QString peer, QByteArray envelope) {
    const QString key = _sessionKey(peer);
    const Bytes bytes = toBytes(envelope);
    const bool preKeyMessage = SignalSession::isPreKeyMessage(bytes);
    if (const auto it = sessions_.find(key); it != sessions_.end()) {
        std::optional<Bytes> plain;
        try {
            plain = it->second.decrypt(bytes);
        } catch (...) {
            if (!preKeyMessage) {
                throw;
            }
            // The peer started over (new install, lost session): answer as responder.
        }
        if (plain) {
            co_await _saveSession(key);
            co_return toQByteArray(*plain);
        }
    }
    if (preKeyMessage) {
        co_return co_await receiveInitialMessage(peer, envelope);
    }
    throw signal_protocol::SignalException("No session with " + key.toStdString());
}

QCoro::Task<QByteArray> EncryptionServiceBase::receiveInitialMessage(QString peer, QByteArray envelope) {
    const QString key = _sessionKey(peer);
    const Bytes bytes = toBytes(envelope);
    const std::optional<std::uint32_t> oneTimeId = SignalSession::preKeyOneTimeId(bytes);
    std::optional<signal_protocol::KeyPairBytes> oneTime;
    if (oneTimeId) {
        for (const PreKey& k : oneTimePreKeys_) {
            if (k.id == std::int64_t(*oneTimeId)) {
                oneTime = k.keyPair();
                break;
            }
        }
    }
    if (!signedPreKeyPrivate_ || !signedPreKeyPublic_) {
        throw signal_protocol::SignalException("No signed pre-key loaded");
    }
    const signal_protocol::KeyPairBytes signedPair(*signedPreKeyPrivate_, *signedPreKeyPublic_);
    auto [session, plain] = SignalSession::receiveInitial(bytes, _spIdentity(), oneTime, signedPair);
    const std::uint64_t generation = generation_;
    sessions_.insert_or_assign(key, std::move(session));
    const std::weak_ptr<const bool> alive = alive_;
    co_await _saveSession(key);
    if (alive.expired()) {
        co_return toQByteArray(plain);
    }
    // Another user's material may have been loaded meanwhile: leave their keys alone.
    if (oneTimeId && generation == generation_) {
        std::erase_if(oneTimePreKeys_, [&](const PreKey& k) { return k.id == std::int64_t(*oneTimeId); });
        if (currentUser_) {
            co_await storage_.saveOneTimePreKeys(*currentUser_, oneTimePreKeys_);
        }
    }
    co_return toQByteArray(plain);
}

QCoro::Task<void> EncryptionServiceBase::processPreKeyBundle(QString peer, signal_protocol::PreKeyBundle bundle) {
    const QString key = _sessionKey(peer);
    if (sessions_.count(key)) {
        co_return;
    }
    SignalSession session = SignalSession::initiate(_spIdentity(), bundle);
    if (sessions_.count(key)) {
        co_return;
    }
    sessions_.emplace(key, std::move(session));
    co_await _saveSession(key);
}

Json EncryptionServiceBase::getPreKeyBundleForUpload() const {
    Json keys = Json::array();
    if (!identity_ || !signedPreKeyPublic_ || !signedPreKeySignature_) {
        return keys;
    }
    for (const PreKey& k : oneTimePreKeys_) {
        keys.push_back(Json{{"keyId", k.id}, {"publicKey", signal_protocol::base64Encode(k.publicKey)}});
    }
    return keys;
}

}  // namespace brenvoly
