/*
 * Keeps one draft per peer in memory and matches it with the server's sealed copies. Local edits
 * enter through speichere(), which seals, holds and sends them; received frames enter through
 * handleFrame() and end in apply(), the one place where a remote draft is compared, opened and
 * stored. Both directions need the key from init() and do nothing without it. init() leaves held
 * drafts alone, so a change of user needs clear() first.
 */
#include "shared/drafts/draft_sync_service.h"

#include "shared/backup/history_backup_crypto.h"
#include "shared/util/secure_wipe.h"

#include <exception>

namespace brenvoly {

DraftSyncService::DraftSyncService(DraftSyncTransport* transport, Clock clock)
    : transport_(transport), clock_(std::move(clock)) {}

DraftSyncService::~DraftSyncService() {
    secure::wipe(key_);
}

void DraftSyncService::init(const QString& password, const QString& userName) {
    if (password.isEmpty() || userName.isEmpty()) {
        return;
    }
    secure::wipe(key_);
    key_ = HistoryBackupCrypto::deriveBackupKey(password, userName);
}

void DraftSyncService::clear() {
    secure::wipe(key_);
    drafts_.clear();
}

QString DraftSyncService::sealDraft(const QByteArray& key, const Draft& draft) {
    QByteArray plain = QByteArray::fromStdString(json::dump(draft.toJson()));
    const SealedBody sealed = HistoryBackupCrypto::encryptBody(key, plain);
    secure::wipe(plain);
    // The dot is not in the base64 alphabet, so apply() can split the two halves again without
    // ambiguity.
    return json::base64(sealed.nonce) + QLatin1Char('.') + json::base64(sealed.ciphertext);
}

QCoro::Task<void> DraftSyncService::speichere(QString peer, QString text) {
    if (key_.isEmpty() || peer.isEmpty()) {
        co_return;
    }
    const QDateTime changedAt = clock_().toUTC();
    QString blob;
    // Trimming only decides whether there is a draft; "  hi " is held and sent with its spaces.
    // For blank text the blob stays empty, which apply() on the receiving side takes as a removal.
    if (!text.trimmed().isEmpty()) {
        Draft draft{text, QString(), changedAt};
        // Sealing comes before the insert, which moves the draft away. If sealing throws, the
        // draft held before stays in place.
        blob = sealDraft(key_, draft);
        drafts_.insert(peer, std::move(draft));
    } else {
        drafts_.remove(peer);
    }
    if (transport_) {
        transport_->putDraft(peer, blob, changedAt);
    }
}

void DraftSyncService::anfordern() {
    if (transport_) {
        transport_->requestDrafts();
    }
}

// Changes drafts_ only once each check has passed, so a blob that is malformed or does not open
// leaves the held draft as it was.
bool DraftSyncService::apply(const QString& peer, const QString& blob, const QDateTime& updatedAt) {
    if (key_.isEmpty() || peer.isEmpty()) {
        return false;
    }
    if (blob.isEmpty()) {
        return drafts_.remove(peer) > 0;  // a cleared draft wins whatever its time
    }
    const auto held = drafts_.constFind(peer);
    // An equal time counts as old: with a draft held from 10:00:05, one from 10:00:05 is ignored
    // and one from 10:00:06 goes on. A held draft that comes back unchanged therefore reports no
    // change.
    if (held != drafts_.constEnd() && !(updatedAt > held->updatedAt)) {
        return false;
    }
    const QStringList parts = blob.split(QLatin1Char('.'));
    if (parts.size() != 2) {
        return false;
    }
    try {
        const auto nonce = json::fromBase64(parts[0]);
        const auto ciphertext = json::fromBase64(parts[1]);
        if (!nonce || !ciphertext) {
            return false;
        }
        QByteArray plain = HistoryBackupCrypto::decryptBody(key_, *nonce, *ciphertext);
        // The bytes are checked as strict UTF-8 before they are parsed, and wiped before the
        // result is looked at, so the early return below leaves no plaintext in this buffer.
        const bool utf8 = json::fromUtf8Strict(plain).has_value();
        std::optional<Json> object;
        if (utf8) {
            object = json::parseObject(std::string_view(plain.constData(), static_cast<std::size_t>(plain.size())));
        }
        secure::wipe(plain);
        if (!object) {
            return false;
        }
        // A missing or null field reads as empty text; a field of another type gives none and
        // rejects the draft.
        auto field = [&](const char* key) -> std::optional<QString> {
            auto it = object->find(key);
            if (it == object->end() || it->is_null()) {
                return QString();
            }
            if (!it->is_string()) {
                return std::nullopt;
            }
            return json::fromStd(it->get<std::string>());
        };
        const auto draftText = field("text");
        const auto at = field("at");
        if (!draftText || !at) {
            return false;
        }
        // The time comes from the message around the blob, because the sealed JSON does not
        // contain it. Later drafts are compared against this value.
        drafts_.insert(peer, Draft{*draftText, *at, updatedAt});
        return true;
    } catch (const std::exception&) {
        return false;  // does not open with this key: keep what is held
    }
}

QCoro::Task<bool> DraftSyncService::uebernehme(QString peer, QString blob, QDateTime updatedAt) {
    co_return apply(peer, blob, updatedAt);
}

QCoro::Task<bool> DraftSyncService::uebernehmeListe(Json entries) {
    bool changed = false;
    if (!entries.is_array()) {
        co_return false;
    }
    for (const Json& entry : entries) {
        if (!entry.is_object()) {
            continue;
        }
        auto text = [&](const char* key) -> QString {
            auto it = entry.find(key);
            if (it == entry.end() || it->is_null()) {
                return QString();
            }
            if (!it->is_string()) {
                // The message names the field but not its value, so no content ends up in the
                // exception text.
                throw DraftSyncError(std::string("Draft entry field is not text: ") + key);
            }
            return json::fromStd(it->get<std::string>());
        };
        const QString peer = text("peer");
        const QString blob = text("blob");
        const auto time = json::parseIso(text("updatedAt"));
        // Skips this entry only. A missing "blob" is not a reason to skip: it reads as empty, and
        // apply() then removes the peer's draft.
        if (!time || peer.isEmpty()) {
            continue;
        }
        // apply() has to stand on the left: with the operands swapped, || would stop calling it
        // after the first change and the remaining entries would be lost.
        changed = apply(peer, blob, *time) || changed;
    }
    co_return changed;
}

bool DraftSyncService::isDraftFrame(const Json& frame) {
    const QString type = json::string(frame, "type");
    return type == QLatin1String("draft_put") || type == QLatin1String("drafts");
}

QCoro::Task<bool> DraftSyncService::handleFrame(Json frame) {
    if (!frame.is_object() || !isDraftFrame(frame)) {
        co_return false;
    }
    const auto payload = frame.find("payload");
    if (payload == frame.end() || !payload->is_object()) {
        co_return false;
    }
    if (json::string(frame, "type") == QLatin1String("drafts")) {
        const auto list = payload->find("drafts");
        if (list == payload->end() || !list->is_array()) {
            co_return false;
        }
        // The list is copied into the callee's by-value parameter, so the inner coroutine does not
        // depend on this frame.
        co_return co_await uebernehmeListe(*list);
    }
    // Only "draft_put" gets this far, as isDraftFrame() let two types in and "drafts" has returned
    // above.
    const QString peer = json::string(*payload, "peer");
    const auto updatedAt = json::parseIso(json::string(*payload, "updatedAt"));
    if (peer.isEmpty() || !updatedAt) {
        co_return false;
    }
    co_return co_await uebernehme(peer, json::string(*payload, "blob"), *updatedAt);
}

std::optional<Draft> DraftSyncService::fuer(const QString& peer) const {
    const auto it = drafts_.constFind(peer);
    if (it == drafts_.constEnd()) {
        return std::nullopt;
    }
    // Returns a copy, so the caller's draft does not change when a later one is applied or the
    // drafts are cleared.
    return *it;
}

}  // namespace brenvoly
