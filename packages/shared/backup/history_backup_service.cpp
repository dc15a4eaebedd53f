/*
 * Seals stored messages for upload and opens the ones that come back, using one key held in
 * memory. init() has to supply that key before backup() or restore() does anything; clearKey() and
 * the destructor wipe it. Outgoing messages pass through sealEntry() to the transport, and fetched
 * entries pass through openEntry() one at a time. restore() suspends while it fetches, so it
 * checks afterwards that the service and the key are still the same.
 */
#include "shared/backup/history_backup_service.h"

#include "shared/backup/history_backup_crypto.h"
#include "shared/util/secure_wipe.h"

namespace brenvoly {

void HistoryBackupService::init(const QString& password, const QString& userName) {
    if (password.isEmpty() || userName.isEmpty()) return;
    // The old key goes before the new one is derived, so a derivation that throws does not leave
    // the previous user's key in use.
    secure::wipe(key_);
    key_ = HistoryBackupCrypto::deriveBackupKey(password, userName);
}

HistoryBackupService::~HistoryBackupService() {
    secure::wipe(key_);
}

void HistoryBackupService::clearKey() {
    // The rest of the class takes an empty key_ to mean "no key", so the wipe has to leave the
    // array empty as well as overwritten.
    secure::wipe(key_);
}

// Does not check for a key; backup() does that before calling. For "Hallo" the 5 text bytes plus
// the 16-byte tag make 21 bytes, which is 28 base64 characters, and the 12-byte nonce makes 16.
Json HistoryBackupService::sealEntry(const QString& direction, const QString& msgId,
                                     const QString& peerUsername, const QString& text,
                                     const QDateTime& timestamp) const {
    QByteArray plain = text.toUtf8();
    const SealedBody sealed = HistoryBackupCrypto::encryptBody(key_, plain);
    secure::wipe(plain);
    Json entry = Json::object();
    entry["msgId"] = json::toStd(msgId);
    entry["peerUsername"] = json::toStd(peerUsername);
    entry["direction"] = json::toStd(direction);
    entry["timestamp"] = json::toStd(json::isoUtc(timestamp.toUTC()));
    entry["nonce"] = json::toStd(json::base64(sealed.nonce));
    entry["ciphertext"] = json::toStd(json::base64(sealed.ciphertext));
    return entry;
}

void HistoryBackupService::backup(const QString& direction, const QString& msgId,
                                  const QString& peerUsername, const QString& text,
                                  const QDateTime& timestamp) {
    if (key_.isEmpty() || !transport_) return;
    Json entries = Json::array();
    entries.push_back(sealEntry(direction, msgId, peerUsername, text, timestamp));
    transport_->uploadHistoryBackup(entries);
}

std::optional<RestoredMessage> HistoryBackupService::openEntry(const Json& entry) const {
    try {
        if (!entry.is_object()) return std::nullopt;
        if (!entry.contains("nonce") || !entry["nonce"].is_string()) return std::nullopt;
        if (!entry.contains("ciphertext") || !entry["ciphertext"].is_string()) return std::nullopt;
        const auto nonce = json::fromBase64(std::string_view(entry["nonce"].get_ref<const std::string&>()));
        const auto cipher = json::fromBase64(std::string_view(entry["ciphertext"].get_ref<const std::string&>()));
        if (!nonce || !cipher) return std::nullopt;
        QByteArray plain = HistoryBackupCrypto::decryptBody(key_, *nonce, *cipher);
        const std::optional<QString> opened = json::fromUtf8Strict(plain);
        secure::wipe(plain);
        if (!opened) return std::nullopt;
        const QString& text = *opened;
        // Has three outcomes: a missing or null field gives the fallback, a string gives its text,
        // and another type gives none, which rejects the whole entry.
        const auto textOf = [&](const char* key, const QString& fallback) -> std::optional<QString> {
            if (!entry.contains(key) || entry[key].is_null()) return fallback;
            if (!entry[key].is_string()) return std::nullopt;
            return json::fromStd(entry[key].get_ref<const std::string&>());
        };
        const auto id = textOf("msgId", QString());
        const auto peer = textOf("peerUsername", QString());
        const auto direction = textOf("direction", QStringLiteral("received"));
        const auto time = textOf("timestamp", QString());
        if (!id || !peer || !direction || !time) return std::nullopt;
        // A time that cannot be read does not cost the message: it is kept and stamped with the
        // current time. A timestamp of another type, such as 17, was already rejected above.
        QDateTime when = QDateTime::currentDateTimeUtc();
        if (auto parsed = json::parseIso(*time)) when = *parsed;
        return RestoredMessage{*id, *peer, *direction, when, text};
    } catch (const std::exception&) {
        // decryptBody throws when the key does not fit. Answering none lets restore() skip this
        // entry and go on with the rest.
        return std::nullopt;
    }
}

QCoro::Task<QList<RestoredMessage>> HistoryBackupService::restore(std::optional<QString> since) {
    if (key_.isEmpty() || !transport_) co_return {};
    QByteArray key = key_;
    // Taken before the wait, because this object may be destroyed during it. The check after the
    // wait has to come before key_ or another member is used.
    const std::weak_ptr<bool> alive = alive_;
    const QList<Json> entries = co_await transport_->fetchHistoryBackup(since);
    QList<RestoredMessage> out;
    if (alive.expired()) {  // the service went away during the wait
        secure::wipe(key);
        co_return out;
    }
    const bool sameKey = key == key_;
    secure::wipe(key);  // the last holder overwrites the bytes
    if (!sameKey) co_return out;  // another user's key meanwhile: open nothing
    // An upper bound, as entries that do not open are left out; the others keep the order in which
    // they were fetched.
    out.reserve(entries.size());
    for (const Json& e : entries) {
        if (auto m = openEntry(e)) out.append(std::move(*m));
    }
    co_return out;
}

}  // namespace brenvoly
