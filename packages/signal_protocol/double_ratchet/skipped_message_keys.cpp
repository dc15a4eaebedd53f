/*
 * Keeps message keys that were passed over, oldest first, up to a capacity. entries_ holds ids and
 * keys in order of arrival, and index_ maps an id to its place there, so a change to one must be
 * matched in the other. DoubleRatchet looks a key up with find(), uses it, then calls erase();
 * append() adds new ones and drops the oldest beyond capacity.
 */
#include "signal_protocol/double_ratchet/skipped_message_keys.h"

#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/errors/signal_exception.h"

namespace brenvoly::signal_protocol {

SkippedMessageKeys::SkippedMessageKeys(const SkippedMessageKeys& other)
    : capacity_(other.capacity_), entries_(other.entries_) {
    // Copied iterators would still point into other's entries, so the index is built anew over the
    // copied ones.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) index_.emplace(it->first, it);
}

SkippedMessageKeys& SkippedMessageKeys::operator=(const SkippedMessageKeys& other) {
    if (this != &other) {
        SkippedMessageKeys copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SkippedMessageKeys::~SkippedMessageKeys() {
    for (auto& e : entries_) wipe(e.second);
}

std::string SkippedMessageKeys::skipId(ByteView ratchetKey, std::uint32_t n) {
    static const char* digits = "0123456789abcdef";
    std::string id;
    // Two hex digits per byte, a colon and at most ten decimal digits: a 32-byte key needs up to
    // 75 characters.
    id.reserve(ratchetKey.size() * 2 + 11);
    for (auto b : ratchetKey) {
        id.push_back(digits[b >> 4]);
        id.push_back(digits[b & 15]);
    }
    id.push_back(':');
    id += std::to_string(n);
    return id;
}

const Bytes* SkippedMessageKeys::find(const std::string& id) const {
    auto it = index_.find(id);
    // The pointer goes stale once the entry is erased or dropped by append().
    return it == index_.end() ? nullptr : &it->second->second;
}

void SkippedMessageKeys::erase(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end()) return;
    wipe(it->second->second);
    entries_.erase(it->second);
    index_.erase(it);
}

void SkippedMessageKeys::append(std::vector<std::pair<std::string, Bytes>>&& added) {
    for (auto& [id, key] : added) {
        auto it = index_.find(id);
        if (it != index_.end()) {
            // A repeated id gets the new key but keeps its place in the eviction order.
            wipe(it->second->second);
            it->second->second = std::move(key);
        } else {
            entries_.emplace_back(std::move(id), std::move(key));
            // id has just been moved from, so the index key is read back from the stored entry.
            index_.emplace(entries_.back().first, std::prev(entries_.end()));
        }
    }
    while (entries_.size() > capacity_) {
        // The index entry goes first, because its lookup needs the id that pop_front() destroys.
        index_.erase(entries_.front().first);
        wipe(entries_.front().second);
        entries_.pop_front();
    }
}

Json SkippedMessageKeys::toJson() const {
    Json j = Json::object();
    for (const auto& [id, key] : entries_) j[id] = base64Encode(key);
    return j;
}

SkippedMessageKeys SkippedMessageKeys::fromJson(const Json& value) {
    if (!value.is_object()) throw SignalException("Malformed ratchet state: skipped");
    std::vector<std::pair<std::string, Bytes>> entries;
    entries.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_string()) throw SignalException("Malformed ratchet state: skipped");
        auto key = base64Decode(it.value().get_ref<const std::string&>());
        if (!key || key->size() != 32) throw SignalException("Malformed ratchet state: skipped");
        entries.emplace_back(it.key(), std::move(*key));
    }
    SkippedMessageKeys keys;
    // The order in which the object was iterated becomes the eviction order.
    keys.append(std::move(entries));
    return keys;
}

}  // namespace brenvoly::signal_protocol
