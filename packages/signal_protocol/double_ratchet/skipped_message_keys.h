#pragma once
// Message keys kept for messages that have not arrived yet, by skip id
// ("<peer ratchet key as lower-case hex>:<message number>"), in insertion order.
// The store holds at most `capacity` keys; beyond that the oldest are dropped first, so a
// peer (or an attacker) skipping ahead again and again cannot make it grow without end.
#include "signal_protocol/crypto/bytes.h"
#include "signal_protocol/crypto/json.h"

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brenvoly::signal_protocol {

class SkippedMessageKeys {
public:
    static constexpr std::size_t kDefaultCapacity = 2000;

    explicit SkippedMessageKeys(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
    SkippedMessageKeys(const SkippedMessageKeys& other);
    SkippedMessageKeys& operator=(const SkippedMessageKeys& other);
    SkippedMessageKeys(SkippedMessageKeys&&) noexcept = default;
    SkippedMessageKeys& operator=(SkippedMessageKeys&&) noexcept = default;
    ~SkippedMessageKeys();

    static std::string skipId(ByteView ratchetKey, std::uint32_t n);

    const Bytes* find(const std::string& id) const;
    void erase(const std::string& id);
    // Adds (or replaces, keeping the place of) each entry, then drops the oldest over capacity.
    void append(std::vector<std::pair<std::string, Bytes>>&& entries);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t capacity() const { return capacity_; }

    // Skip id to base64 of the key, in insertion order.
    Json toJson() const;
    // Throws SignalException for anything but an object of base64 32-byte keys.
    static SkippedMessageKeys fromJson(const Json& value);

private:
    using Entry = std::pair<std::string, Bytes>;
    std::size_t capacity_;
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace brenvoly::signal_protocol
