/*
 * Holds one user's keys and the ratchet sessions with their peers in memory, and moves both to and
 * from the storage backend. A peer's state is spread over sessions_, origins_, archives_ and
 * exchanges_ under one key from _sessionKey, so code that replaces a session has to update the
 * others with it. On the receiving path unsaved_ marks the peers whose memory is ahead of the
 * disk, saved_ holds what to go back to, and usedOneTimeKeys_ notes keys to delete after the
 * write. Every co_await can let other calls run, so the code after it checks alive_ before it
 * touches a member, and generation_ or the user before it changes that user's state.
 */
#include "shared/encryption/encryption_service_base.h"

#include <QDateTime>
#include <QScopeGuard>
#include <algorithm>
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
// Copies by pointer and size, so zero bytes inside the data are kept and an empty array gives an
// empty vector.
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

// Destroying alive_ is what expires the weak pointers held by suspended coroutines, which test
// them before they touch a member again.
EncryptionServiceBase::~EncryptionServiceBase() = default;

// Cuts at the first "@" and lower-cases the rest; a name without "@" is taken whole. A finished
// key passed in again comes out the same, which lets _loadSessions run it over stored keys.
QString EncryptionServiceBase::_sessionKey(const QString& peer) {
    const qsizetype at = peer.indexOf(QLatin1Char('@'));
    return (at < 0 ? peer : peer.left(at)).toLower();
}

// Looks at current sessions only; replaced states in archives_ do not count.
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

// Prefers the loaded copy and otherwise rebuilds the pair from identity_, which covers the time in
// initialize when the identity has been read but loadOwnKeys has not run yet.
signal_protocol::IdentityKeyPair EncryptionServiceBase::_spIdentity() const {
    if (loadedIdentity_) {
        return *loadedIdentity_;
    }
    if (!identity_) {
        throw signal_protocol::SignalException("No identity loaded");
    }
    return identity_->toProtocol();
}

namespace {

// The pair with its key loaded; a pair the library refuses stays as it is (and fails where it
// is used, as before).
template <typename Load>
signal_protocol::KeyPairBytes loadedOrAsIs(signal_protocol::KeyPairBytes pair, Load load) {
    // The pair is passed on without std::move, so it is still there to be returned when loading
    // throws.
    try {
        return load(pair);
    } catch (const std::exception&) {
        return pair;
    }
}

}  // namespace

// Both loaded forms are cleared first, so a missing identity or pre-key half leaves none behind
// from an earlier call. The agreement and signing keys are loaded separately: if one is refused,
// the other still gets its loaded form.
void EncryptionServiceBase::loadOwnKeys() {
    loadedIdentity_.reset();
    loadedSignedPreKey_.reset();
    if (identity_) {
        signal_protocol::IdentityKeyPair identity = identity_->toProtocol();
        identity.dh = loadedOrAsIs(std::move(identity.dh), &signal_protocol::withLoadedX25519);
        identity.signing = loadedOrAsIs(std::move(identity.signing), &signal_protocol::withLoadedEd25519);
        loadedIdentity_ = std::move(identity);
    }
    if (signedPreKeyPrivate_ && signedPreKeyPublic_) {
        loadedSignedPreKey_ = loadedOrAsIs(signal_protocol::KeyPairBytes(*signedPreKeyPrivate_, *signedPreKeyPublic_),
                                           &signal_protocol::withLoadedX25519);
    }
}

void EncryptionServiceBase::forget() {
    // Coroutines still waiting in storage compare their own number with this one; raising it makes
    // them leave the cleared state alone when they resume.
    ++generation_;
    sessions_.clear();
    origins_.clear();
    archives_.clear();
    exchanges_.clear();
    unsaved_.clear();
    saved_.clear();
    usedOneTimeKeys_.clear();
    sessionsMetaWritten_ = false;
    identity_.reset();
    loadedIdentity_.reset();
    loadedSignedPreKey_.reset();
    signedPreKeyId_ = 0;
    // The private bytes are overwritten before the reset, which alone would free the memory with
    // the key still in it.
    if (signedPreKeyPrivate_) {
        signal_protocol::wipe(*signedPreKeyPrivate_);
    }
    signedPreKeyPrivate_.reset();
    signedPreKeyPublic_.reset();
    signedPreKeySignature_.reset();
    oneTimePreKeys_.clear();
    currentUser_.reset();
}

QCoro::Task<void> EncryptionServiceBase::initialize(QString username) {
    forget();
    // Read after forget has raised it, so this number belongs to this call. If this run holds 1
    // and a second initialize starts during a wait, the counter becomes 2 and this run returns at
    // its next check.
    const std::uint64_t generation = generation_;
    currentUser_ = username;
    const std::weak_ptr<const bool> alive = alive_;

    auto identity = co_await storage_.getIdentityKeyPair(username);
    // The order of the two tests matters: generation_ is a member, so it may only be read once
    // alive has shown that the service still exists.
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    // No stored identity means a first login. _loadSessions is not run then, so
    // sessionsMetaWritten_ stays false and the first saved session writes the version row.
    if (!identity) {
        co_await _generateKeys(username, generation);
        co_return;
    }
    identity_ = std::move(identity);

    auto signedPreKey = co_await storage_.getSignedPreKey(username);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    // Without a stored signed pre-key these fields stay empty; existing sessions still load, but
    // receiveInitialUnsaved throws and the upload array is empty.
    if (signedPreKey) {
        signedPreKeyId_ = signedPreKey->id;
        signedPreKeyPrivate_ = signedPreKey->privateKey;
        signedPreKeyPublic_ = signedPreKey->publicKey;
        signedPreKeySignature_ = signedPreKey->signature;
    }
    loadOwnKeys();

    auto oneTime = co_await storage_.getOneTimePreKeys(username);
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    oneTimePreKeys_ = std::move(oneTime);

    co_await _loadSessions(username, generation);
}

// Everything is built in locals and reaches the members only after the storage write. A failed
// write therefore leaves the service without an identity rather than with one that is not on disk.
QCoro::Task<void> EncryptionServiceBase::_generateKeys(QString user, std::uint64_t generation) {
    // Generated pairs come with their keys loaded.
    const signal_protocol::IdentityKeyPair identity = signal_protocol::generateIdentityKeyPair();
    StoredIdentityKeyPair stored = StoredIdentityKeyPair::fromProtocol(identity);
    SignedPreKeyRecord signedPreKey;
    // Keeps the last six digits of the millisecond clock, so the id lies between 0 and 999999:
    // 5000123456 gives 123456.
    signedPreKey.id = QDateTime::currentMSecsSinceEpoch() % 1000000;
    const signal_protocol::SignedPreKey generated = signal_protocol::generateSignedPreKey(identity);
    signedPreKey.privateKey = generated.keyPair.privateKey;
    signedPreKey.publicKey = generated.keyPair.publicKey;
    signedPreKey.signature = generated.signature;
    std::vector<PreKey> oneTime;
    oneTime.reserve(kOneTimePreKeyCount);
    // Ids run from 0 to 99. receiveInitialUnsaved finds the private half again by this id.
    for (int id = 0; id < kOneTimePreKeyCount; ++id) {
        signal_protocol::KeyPairBytes pair = signal_protocol::x25519GenerateKeyPair();
        oneTime.emplace_back(id, pair.publicKey, pair.privateKey);
    }

    // One transaction: an identity is never stored without its pre-keys.
    const std::weak_ptr<const bool> alive = alive_;
    co_await storage_.saveGeneratedKeys(user, stored, signedPreKey, oneTime);
    // If the user changed during the write, the keys are on disk already and the next initialize
    // for this user loads them.
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    identity_ = std::move(stored);
    // The generated pairs are used directly, so loadOwnKeys is not needed on this path.
    loadedIdentity_ = identity;
    loadedSignedPreKey_ = generated.keyPair;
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
    // A missing version row, or one whose "v" is not a number, counts as version 1. Fractions are
    // cut off, so 2.7 reads as 2.
    std::int64_t version = 1;
    if (auto meta = rows.find(QString::fromLatin1(kSessionsMetaKey)); meta != rows.end()) {
        // The two branches differ in kind, so the result is a temporary copy that the reference
        // keeps alive; it does not point into the row erased below. contains is asked first
        // because operator[] would add a missing "v".
        const Json& v = meta->second.is_object() && meta->second.contains("v") ? meta->second["v"] : Json();
        if (v.is_number()) {
            version = static_cast<std::int64_t>(std::trunc(v.get<double>()));
        }
        // Taken out so that it is not read as a peer's session, and so that an empty map means no
        // sessions are stored.
        rows.erase(meta);
    }
    if (version < kSessionsVersion && !rows.empty()) {
        // Sessions of an older format cannot be continued: start over with the peers.
        for (const auto& [key, data] : rows) {
            co_await storage_.deleteSession(user, key);
            // Only the service's life is checked here. The deletions go by the local user name, so
            // they stay correct and run to the end even if another user has logged in meanwhile.
            if (alive.expired()) {
                co_return;
            }
        }
        // Written after the last deletion: if the loop is cut short, the rows left still count as
        // old and the next load deletes them.
        co_await storage_.saveSession(user, QString::fromLatin1(kSessionsMetaKey), versionRow());
        if (!alive.expired() && generation == generation_) {
            sessionsMetaWritten_ = true;
        }
        co_return;
    }
    // False when no version row was found, which makes the first _saveSession write one; with
    // version 2 it is true and saves go straight to the session row.
    sessionsMetaWritten_ = version > 1;
    for (auto& [key, data] : rows) {
        try {
            loadSessionRow(_sessionKey(key), data);
        } catch (const std::exception&) {
            // One damaged row must not cost the other sessions; this peer gets a new session
            // at the next exchange.
            logLine(QStringLiteral("EncryptionService: skipping unreadable session for ") + key);
        }
        secure::wipe(data);  // session state: kept in the session objects only
    }
}

// Writes the peer's whole row under the user logged in at the call. Without a user or a session it
// returns without writing or throwing.
QCoro::Task<void> EncryptionServiceBase::_saveSession(QString key) {
    if (!currentUser_) {
        co_return;
    }
    // A copy, because currentUser_ can change during the waits below and the row must still go to
    // the user it belongs to.
    const QString user = *currentUser_;
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        co_return;
    }
    // Taken now: later changes are saved by their own call, in order.
    Json data = sessionRow(key);
    // The version row goes first. A session row stored without it would count as version 1 at the
    // next load and be deleted.
    if (!sessionsMetaWritten_) {
        const std::weak_ptr<const bool> alive = alive_;
        co_await storage_.saveSession(user, QString::fromLatin1(kSessionsMetaKey), versionRow());
        if (alive.expired()) {
            co_return;
        }
        // After a switch of user the flag describes the new user's storage, so it is left alone.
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
    // Encrypting advances the session in memory straight away, and the envelope is returned only
    // after that state is written. If the write throws, the caller gets no envelope, so none is
    // sent from a state the disk does not know.
    const Bytes envelope = it->second.encrypt(toBytes(plaintext));
    const std::uint64_t generation = generation_;
    const std::weak_ptr<const bool> alive = alive_;
    co_await _saveSession(key);
    if (!alive.expired() && generation == generation_) {
        // The whole session went to disk, steps opened but not saved before included: an older
        // state is never gone back to (keys of it are used now).
        saved_.erase(key);
    }
    co_return toQByteArray(envelope);
}

// ---- Stored rows ---------------------------------------------------------------------------------

namespace {
Json originJson(const Bytes& idh, const Bytes& eph) {
    return Json{{"idh", signal_protocol::base64Encode(idh)}, {"eph", signal_protocol::base64Encode(eph)}};
}
// Missing fields, wrong types and bad base64 all give nullopt instead of throwing, so a row with
// an unreadable origin still loads as a session without one.
std::optional<std::pair<Bytes, Bytes>> originFromJson(const Json& row) {
    const auto it = row.find("origin");
    if (it == row.end() || !it->is_object()) return std::nullopt;
    const auto idh = it->find("idh");
    const auto eph = it->find("eph");
    if (idh == it->end() || eph == it->end() || !idh->is_string() || !eph->is_string()) return std::nullopt;
    auto a = signal_protocol::base64Decode(idh->get<std::string>());
    auto b = signal_protocol::base64Decode(eph->get<std::string>());
    if (!a || !b) return std::nullopt;
    return std::make_pair(std::move(*a), std::move(*b));
}
}  // namespace

// Builds the row that loadSessionRow reads back. The session must exist, since at() throws
// otherwise; _saveSession checks that first. Empty parts are left out, and both lists keep their
// newest-first order.
Json EncryptionServiceBase::sessionRow(const QString& key) const {
    Json row = sessions_.at(key).toJson();
    if (const auto o = origins_.find(key); o != origins_.end()) row["origin"] = originJson(o->second.idh, o->second.eph);
    if (const auto a = archives_.find(key); a != archives_.end() && !a->second.empty()) {
        Json list = Json::array();
        for (const Archived& archived : a->second) {
            Json entry = archived.session.toJson();
            if (archived.origin) entry["origin"] = originJson(archived.origin->idh, archived.origin->eph);
            list.push_back(std::move(entry));
        }
        row["archive"] = std::move(list);
    }
    if (const auto e = exchanges_.find(key); e != exchanges_.end() && !e->second.empty()) {
        Json list = Json::array();
        for (const QByteArray& baseKey : e->second) list.push_back(json::toStd(QString::fromLatin1(baseKey.toBase64())));
        row["exchanges"] = std::move(list);
    }
    return row;
}

void EncryptionServiceBase::loadSessionRow(const QString& key, const Json& row) {
    // Throws on a damaged session, which _loadSessions catches. Everything is parsed into locals
    // before the first map is changed, so a bad row leaves no half-loaded peer.
    SignalSession current = SignalSession::fromJson(row);
    std::optional<Origin> origin;
    if (auto o = originFromJson(row)) origin = Origin{std::move(o->first), std::move(o->second)};
    std::deque<Archived> archive;
    if (const auto a = row.find("archive"); a != row.end() && a->is_array()) {
        for (const Json& entry : *a) {
            try {
                std::optional<Origin> archivedOrigin;
                if (auto o = originFromJson(entry)) archivedOrigin = Origin{std::move(o->first), std::move(o->second)};
                archive.push_back(Archived{SignalSession::fromJson(entry), std::move(archivedOrigin)});
            } catch (const std::exception&) {
                // A damaged replaced state is only lost itself.
            }
        }
    }
    std::deque<QByteArray> seen;
    if (const auto e = row.find("exchanges"); e != row.end() && e->is_array()) {
        // Entries that are not strings are skipped; the rest keep their stored order, so the
        // newest stays in front.
        for (const Json& v : *e) {
            if (v.is_string()) seen.push_back(QByteArray::fromBase64(QByteArray::fromStdString(v.get<std::string>())));
        }
    }
    sessions_.insert_or_assign(key, std::move(current));
    if (origin) origins_.insert_or_assign(key, std::move(*origin));
    else origins_.erase(key);
    archives_.insert_or_assign(key, std::move(archive));
    exchanges_.insert_or_assign(key, std::move(seen));
}

// ---- Receiving ---------------------------------------------------------------------------------

std::optional<EncryptionServiceBase::Origin> EncryptionServiceBase::originOf(const Bytes& envelope) {
    // The first byte is skipped, bytes 1 to 32 are the identity key and 33 to 64 the base key,
    // hence the minimum of 1 + 32 + 32 = 65. Anything shorter, or not a pre-key message, has no
    // origin.
    if (!SignalSession::isPreKeyMessage(envelope) || envelope.size() < 65) return std::nullopt;
    return Origin{Bytes(envelope.begin() + 1, envelope.begin() + 33), Bytes(envelope.begin() + 33, envelope.begin() + 65)};
}

// Stores both keys joined as one entry, in the form decryptUnsaved searches for. A known entry
// keeps its place; a 33rd new one pushes the oldest out.
void EncryptionServiceBase::rememberExchange(const QString& key, const Origin& origin) {
    const QByteArray baseKey = toQByteArray(origin.idh) + toQByteArray(origin.eph);
    std::deque<QByteArray>& seen = exchanges_[key];
    if (std::find(seen.begin(), seen.end(), baseKey) != seen.end()) return;
    seen.push_front(baseKey);
    while (seen.size() > kRememberedExchanges) seen.pop_back();
}

// The index must be valid. With current X and archive [A, B, C], index 1 makes B current and the
// archive [X, A, C]. One state leaves and one enters, so the archive does not grow and needs no
// trimming.
void EncryptionServiceBase::promote(const QString& key, std::size_t index) {
    std::deque<Archived>& archive = archives_[key];
    Archived chosen = std::move(archive[index]);
    archive.erase(archive.begin() + std::ptrdiff_t(index));
    if (auto it = sessions_.find(key); it != sessions_.end()) {
        std::optional<Origin> origin;
        if (auto o = origins_.find(key); o != origins_.end()) origin = o->second;
        archive.push_front(Archived{std::move(it->second), std::move(origin)});
    }
    sessions_.insert_or_assign(key, std::move(chosen.session));
    // The origin has to follow its session. An entry left from the previous one would send that
    // exchange's pre-key messages to the wrong session.
    if (chosen.origin) origins_.insert_or_assign(key, std::move(*chosen.origin));
    else origins_.erase(key);
}

void EncryptionServiceBase::keepSavedState(const QString& key) {
    // The oldest state not on disk is the one to keep; after a write (encryptMessage writes the
    // whole session) there is none, and the state in memory is what is on disk.
    if (saved_.count(key)) return;
    // Copies, not moves, because decryption goes on working with the live state. A field left
    // empty means the peer had no such entry, and discardUnsaved turns that into an erase.
    Saved state;
    if (auto s = sessions_.find(key); s != sessions_.end()) state.session = s->second;
    if (auto o = origins_.find(key); o != origins_.end()) state.origin = o->second;
    if (auto a = archives_.find(key); a != archives_.end()) state.archive = a->second;
    if (auto e = exchanges_.find(key); e != exchanges_.end()) state.exchanges = e->second;
    if (auto u = usedOneTimeKeys_.find(key); u != usedOneTimeKeys_.end()) state.usedOneTimeKey = u->second;
    saved_.emplace(key, std::move(state));
}

void EncryptionServiceBase::discardUnsaved(const QStringList& peers) {
    for (const QString& peer : peers) {
        const QString key = _sessionKey(peer);
        const auto it = saved_.find(key);
        // A peer without kept state is skipped before unsaved_ is touched. After encryptMessage
        // has written the session its mark therefore stays, and saveSessions can still drop the
        // one-time pre-key it used.
        if (it == saved_.end() || !unsaved_.erase(key)) continue;
        Saved& state = it->second;
        if (state.session) sessions_.insert_or_assign(key, std::move(*state.session));
        else sessions_.erase(key);
        if (state.origin) origins_.insert_or_assign(key, std::move(*state.origin));
        else origins_.erase(key);
        if (state.archive) archives_.insert_or_assign(key, std::move(*state.archive));
        else archives_.erase(key);
        if (state.exchanges) exchanges_.insert_or_assign(key, std::move(*state.exchanges));
        else exchanges_.erase(key);
        // Only the note is put back. The key itself is still in oneTimePreKeys_, since
        // saveSessions alone removes used keys.
        if (state.usedOneTimeKey) usedOneTimeKeys_.insert_or_assign(key, *state.usedOneTimeKey);
        else usedOneTimeKeys_.erase(key);
        // Erased last, because state refers into this entry.
        saved_.erase(it);
    }
}

// Runs without a wait, so no other call can change the maps midway. A pre-key message is first
// matched by its exchange; what is left is tried in the current session, then in the archive, and
// only then may start a new session.
QByteArray EncryptionServiceBase::decryptUnsaved(const QString& peer, const QByteArray& envelope) {
    const QString key = _sessionKey(peer);
    // What is on disk stays at hand until this change is saved or discarded; a decryption that
    // changes nothing lets it go again.
    keepSavedState(key);
    // Runs on return and on a throw. If an earlier message already marked the peer unsaved, its
    // kept state survives a later message that fails.
    const auto keepOnlyIfChanged = qScopeGuard([this, &key] {
        if (!unsaved_.count(key)) saved_.erase(key);
    });
    const Bytes bytes = toBytes(envelope);
    const std::optional<Origin> origin = originOf(bytes);
    const auto current = sessions_.find(key);
    std::deque<Archived>* archive = nullptr;
    if (auto a = archives_.find(key); a != archives_.end()) archive = &a->second;

    // A pre-key message of an exchange held already is opened in that session or not at all: a
    // late or replayed first message never replaces the working session.
    if (origin) {
        if (current != sessions_.end()) {
            // A sender may put out several pre-key messages in one exchange before it gets an
            // answer; the later ones match here and open in the running session.
            if (auto o = origins_.find(key); o != origins_.end() && o->second == *origin) {
                try {
                    Bytes plain = current->second.decrypt(bytes);
                    unsaved_.insert(key);
                    return toQByteArray(plain);
                } catch (const std::exception&) {
                    throw DuplicateMessageError("Message of a held exchange does not open");
                }
            }
        }
        if (archive) {
            for (std::size_t i = 0; i < archive->size(); ++i) {
                // origin is set here, so an archived state without a recorded exchange does not
                // match and is left to the general attempt below.
                if ((*archive)[i].origin != origin) continue;
                try {
                    Bytes plain = (*archive)[i].session.decrypt(bytes);
                    // The loop must end after this call: promote rearranges the archive, so index
                    // i no longer names the same state.
                    promote(key, i);
                    unsaved_.insert(key);
                    return toQByteArray(plain);
                } catch (const std::exception&) {
                    throw DuplicateMessageError("Message of a held exchange does not open");
                }
            }
        }
        // Catches exchanges whose session is gone. One current and four archived states make five;
        // a sixth exchange pushes the first session out, but its base key is still among the 32
        // remembered.
        if (const auto e = exchanges_.find(key); e != exchanges_.end()) {
            const QByteArray baseKey = toQByteArray(origin->idh) + toQByteArray(origin->eph);
            if (std::find(e->second.begin(), e->second.end(), baseKey) != e->second.end()) {
                throw DuplicateMessageError("Pre-key message of an exchange seen before");
            }
        }
    }

    // The current session, then the replaced ones, newest first.
    std::exception_ptr firstFailure;
    if (current != sessions_.end()) {
        try {
            Bytes plain = current->second.decrypt(bytes);
            // A session stored before exchanges were recorded learns its exchange here: only
            // the session of that exchange opens its pre-key messages.
            if (origin && !origins_.count(key)) {
                origins_.insert_or_assign(key, *origin);
                rememberExchange(key, *origin);
            }
            unsaved_.insert(key);
            return toQByteArray(plain);
        } catch (const std::exception&) {
            // The current session's error is kept for the caller, while failures in the archive
            // are swallowed. It is dropped if a replaced session opens the message or a new
            // exchange is started.
            firstFailure = std::current_exception();
        }
    }
    if (archive) {
        for (std::size_t i = 0; i < archive->size(); ++i) {
            try {
                Bytes plain = (*archive)[i].session.decrypt(bytes);
                promote(key, i);
                unsaved_.insert(key);
                return toQByteArray(plain);
            } catch (const std::exception&) {
            }
        }
    }
    if (origin) {
        // The peer started a new exchange (a new install, or a first message that crossed ours).
        return receiveInitialUnsaved(key, bytes);
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
    // Reached only without a current session, when the archive could not open the message either
    // and it starts no exchange.
    throw signal_protocol::SignalException("No session with " + key.toStdString());
}

QByteArray EncryptionServiceBase::receiveInitialUnsaved(const QString& key, const Bytes& bytes) {
    const std::optional<std::uint32_t> oneTimeId = SignalSession::preKeyOneTimeId(bytes);
    std::optional<signal_protocol::KeyPairBytes> oneTime;
    // An id that is no longer held leaves oneTime empty, and receiveInitial is called without a
    // one-time pair.
    if (oneTimeId) {
        for (const PreKey& k : oneTimePreKeys_) {
            if (k.id == std::int64_t(*oneTimeId)) {
                oneTime = k.keyPair();
                break;
            }
        }
    }
    if (!loadedSignedPreKey_) {
        throw signal_protocol::SignalException("No signed pre-key loaded");
    }
    // Comes before any change to the maps, so a message that fails here leaves the peer's sessions
    // as they were.
    auto [session, plain] = SignalSession::receiveInitial(bytes, _spIdentity(), oneTime, *loadedSignedPreKey_);
    const Origin origin = *originOf(bytes);
    // The replaced state stays beside the new one: messages of either may still arrive.
    if (auto it = sessions_.find(key); it != sessions_.end()) {
        // With four states archived, the one being replaced goes to the front and the oldest falls
        // off the back.
        std::deque<Archived>& archive = archives_[key];
        std::optional<Origin> previous;
        if (auto o = origins_.find(key); o != origins_.end()) previous = o->second;
        archive.push_front(Archived{std::move(it->second), std::move(previous)});
        while (archive.size() > kArchivedSessions) archive.pop_back();
    }
    sessions_.insert_or_assign(key, std::move(session));
    origins_.insert_or_assign(key, origin);
    rememberExchange(key, origin);
    // Only noted here. Deleting the key now would make it impossible to open the message again
    // after discardUnsaved or a restart before the save.
    if (oneTimeId) usedOneTimeKeys_[key] = std::int64_t(*oneTimeId);
    unsaved_.insert(key);
    return toQByteArray(plain);
}

QCoro::Task<void> EncryptionServiceBase::saveSessions(QStringList peers) {
    std::vector<std::int64_t> used;
    for (const QString& peer : peers) {
        const QString key = _sessionKey(peer);
        // The mark is removed before the write, so a message decrypted during the wait sets it
        // again and gets its own save. A peer named twice in the list is written once.
        if (!unsaved_.erase(key)) continue;
        // The state before the change goes once the change is on disk; a failed write keeps it.
        std::optional<Saved> before;
        // Taken out for the same reason: a change made during the wait then keeps its own earlier
        // state, which is the one being written now.
        if (auto s = saved_.find(key); s != saved_.end()) {
            before = std::move(s->second);
            saved_.erase(s);
        }
        const std::uint64_t generation = generation_;
        const std::weak_ptr<const bool> alive = alive_;
        try {
            co_await _saveSession(key);
        } catch (...) {
            // The older state overwrites any kept during the wait, because after a failed write it
            // is still what the disk holds.
            if (!alive.expired() && generation == generation_) {
                unsaved_.insert(key);
                if (before) saved_.insert_or_assign(key, std::move(*before));
            }
            throw;
        }
        if (alive.expired() || generation != generation_) co_return;
        if (auto u = usedOneTimeKeys_.find(key); u != usedOneTimeKeys_.end()) {
            used.push_back(u->second);
            usedOneTimeKeys_.erase(u);
        }
    }
    // Only once the sessions that used them are on disk: a kill before leaves the key there, so
    // the first message can still be opened again.
    if (!used.empty() && currentUser_) {
        // Runs once for all peers of the call, then stores the remaining list. When no new session
        // used a one-time key, which is the usual case, nothing is written here.
        std::erase_if(oneTimePreKeys_, [&](const PreKey& k) {
            return std::find(used.begin(), used.end(), k.id) != used.end();
        });
        co_await storage_.saveOneTimePreKeys(*currentUser_, oneTimePreKeys_);
    }
}

QCoro::Task<QByteArray> EncryptionServiceBase::decryptMessage(QString peer, QByteArray envelope) {
    // The session has moved on in memory once this returns. If the save then throws, the caller
    // gets the exception and not the plaintext, and the peer stays marked unsaved.
    QByteArray plain = decryptUnsaved(peer, envelope);
    const QStringList peers{peer};
    co_await saveSessions(peers);
    co_return plain;
}

QCoro::Task<QByteArray> EncryptionServiceBase::receiveInitialMessage(QString peer, QByteArray envelope) {
    QByteArray plain = receiveInitialUnsaved(_sessionKey(peer), toBytes(envelope));
    const QStringList peers{peer};
    co_await saveSessions(peers);
    co_return plain;
}

QCoro::Task<void> EncryptionServiceBase::processPreKeyBundle(QString peer, signal_protocol::PreKeyBundle bundle) {
    const QString key = _sessionKey(peer);
    // An existing session wins and the bundle is ignored, so calling this again for the same peer
    // does not reset a running conversation.
    if (sessions_.count(key)) {
        co_return;
    }
    SignalSession session = SignalSession::initiate(_spIdentity(), bundle);
    if (sessions_.count(key)) {
        co_return;
    }
    // No origin is recorded, since this side started the exchange. If the peer's own first message
    // crosses ours, it matches no held exchange and can start a new session, with this one moved
    // to the archive.
    sessions_.emplace(key, std::move(session));
    co_await _saveSession(key);
}

Json EncryptionServiceBase::getPreKeyBundleForUpload() const {
    Json keys = Json::array();
    if (!identity_ || !signedPreKeyPublic_ || !signedPreKeySignature_) {
        return keys;
    }
    // Only the id and the public half go into the array; the private half stays in oneTimePreKeys_
    // until a first message names that id.
    for (const PreKey& k : oneTimePreKeys_) {
        keys.push_back(Json{{"keyId", k.id}, {"publicKey", signal_protocol::base64Encode(k.publicKey)}});
    }
    return keys;
}

}  // namespace brenvoly
