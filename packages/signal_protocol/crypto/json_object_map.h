#pragma once
// The object type of our JSON values: the entries in the order they were added (the order that is
// written, signed and compared), plus a hash index over the keys once an object holds more than a
// few. Finding or adding a key then costs the same whatever the object's size, so reading an
// object of N keys costs N, not N² as nlohmann::ordered_map's scan does.
//
// In everything else it behaves as nlohmann::ordered_map: adding a key that is present keeps the
// present entry (a parsed object with a repeated key keeps the first place and the last value,
// as the parser assigns through operator[]); erasing keeps the order of the rest; iteration,
// equality and ordering look at the entries in order; an object built from a range keeps every
// entry of it, and a key found twice there is found (and erased) at its first place.
//
// The index hashes keys with a secret chosen per process, so keys picked to collide cannot turn
// the index back into a scan. Lookups never change the object: a shared const value can be read
// from several threads at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brenvoly::signal_protocol {

// SipHash-c-d (`compressionRounds` c, `finalRounds` d) of `data` under the 128-bit `key`, given
// as its two little-endian halves.
std::uint64_t sipHash(const std::array<std::uint64_t, 2>& key, std::string_view data, int compressionRounds,
                      int finalRounds) noexcept;
// A keyed hash of `key` (SipHash-1-3 under a secret drawn once per process).
std::uint64_t jsonKeyHash(std::string_view key) noexcept;

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap : private std::vector<std::pair<const Key, T>, Allocator> {
    using Container = std::vector<std::pair<const Key, T>, Allocator>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = typename Container::value_type;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using allocator_type = Allocator;
    using reference = typename Container::reference;
    using const_reference = typename Container::const_reference;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using reverse_iterator = typename Container::reverse_iterator;
    using const_reverse_iterator = typename Container::const_reverse_iterator;
    // Transparent, as ordered_map's: basic_json accepts the same key types for lookups.
    using key_compare = std::equal_to<>;

    // Objects smaller than this are searched by a scan; at this size the index is built.
    static constexpr size_type kIndexFrom = 16;

    JsonObjectMap() noexcept(noexcept(Container())) : Container{} {}
    explicit JsonObjectMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
    template <class It>
    JsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : Container{first, last, alloc} {
        reindex();
    }
    JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : Container{init, alloc} {
        reindex();
    }

    using Container::back;
    using Container::begin;
    using Container::capacity;  // basic_json tells an ordered (vector-backed) map by it
    using Container::cbegin;
    using Container::cend;
    using Container::crbegin;
    using Container::crend;
    using Container::empty;
    using Container::end;
    using Container::front;
    using Container::get_allocator;
    using Container::max_size;
    using Container::rbegin;
    using Container::rend;
    using Container::reserve;
    using Container::size;

    std::pair<iterator, bool> emplace(const key_type& key, T&& t) {
        return emplaceKey(key, std::move(t));
    }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
        return emplaceKey(std::forward<KeyType>(key), std::move(t));
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }

    const T& operator[](const key_type& key) const { return at(key); }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const T& operator[](KeyType&& key) const {
        return at(std::forward<KeyType>(key));
    }

    T& at(const key_type& key) { return checked(find(key))->second; }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    T& at(KeyType&& key) {
        return checked(find(std::forward<KeyType>(key)))->second;
    }

    const T& at(const key_type& key) const { return checked(find(key))->second; }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const T& at(KeyType&& key) const {
        return checked(find(std::forward<KeyType>(key)))->second;
    }

    size_type erase(const key_type& key) { return eraseKey(key); }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    size_type erase(KeyType&& key) {
        return eraseKey(std::forward<KeyType>(key));
    }

    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }

    iterator erase(iterator first, iterator last) {
        if (first == last) {
            return first;
        }
        const auto affected = std::distance(first, last);
        const auto offset = std::distance(Container::begin(), first);
        if constexpr (kHashable) {
            if (indexed() && !repeated_) {
                // The erased entries leave the index; the later ones keep their slots and only
                // their positions move down. No key is hashed or compared again, so erasing
                // costs what moving the later entries costs.
                for (auto it = first; it != last; ++it) {
                    unplace(static_cast<std::uint32_t>(std::distance(Container::begin(), it) + 1),
                            hashOf(std::string_view(it->first)));
                }
                const auto from = static_cast<std::uint32_t>(offset + affected);
                for (Slot& slot : slots_) {
                    if (slot.entry > from) slot.entry -= static_cast<std::uint32_t>(affected);
                }
            } else {
                // A key held twice is found at its first place: with that one erased, the next
                // one must be found, which only indexing all entries again tells.
                std::vector<Slot>().swap(slots_);
            }
        }
        // Keys are const: the later entries are built anew in the places they move to.
        for (auto it = first; std::next(it, affected) != Container::end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, affected))};
        }
        Container::resize(size() - static_cast<size_type>(affected));
        if constexpr (kHashable) {
            // Without memory for a fresh or smaller index the object is scanned until it grows
            // again.
            try {
                if (!indexed() || size() < kIndexFrom) {
                    reindex();
                } else if (slotsFor(size()) * 4 <= slots_.size()) {
                    grow(size());
                }
            } catch (const std::bad_alloc&) {
                std::vector<Slot>().swap(slots_);
            }
        }
        return Container::begin() + offset;
    }

    void clear() noexcept {
        Container::clear();
        slots_.clear();
        repeated_ = false;
    }

    size_type count(const key_type& key) const { return find(key) == end() ? 0 : 1; }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    size_type count(KeyType&& key) const {
        return find(std::forward<KeyType>(key)) == end() ? 0 : 1;
    }

    iterator find(const key_type& key) { return iteratorAt(position(key)); }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    iterator find(KeyType&& key) {
        return iteratorAt(position(key));
    }

    const_iterator find(const key_type& key) const { return iteratorAt(position(key)); }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const_iterator find(KeyType&& key) const {
        return iteratorAt(position(key));
    }

    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }

    std::pair<iterator, bool> insert(const value_type& value) {
        const size_type at = position(value.first);
        if (at != size()) {
            return {iteratorAt(at), false};
        }
        return append(value);
    }

    template <typename InputIt>
    using require_input_iter = typename std::enable_if<std::is_convertible<
        typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>::value>::type;

    template <typename InputIt, typename = require_input_iter<InputIt>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) {
            insert(*it);
        }
    }

    // In order, entry by entry (so two objects with the same entries in another order differ).
    friend bool operator==(const JsonObjectMap& a, const JsonObjectMap& b) { return a.entries() == b.entries(); }
    friend auto operator<=>(const JsonObjectMap& a, const JsonObjectMap& b) { return a.entries() <=> b.entries(); }

    // Whether the hash index is in use (objects of at least kIndexFrom entries).
    bool indexed() const noexcept { return !slots_.empty(); }

private:
    // One place of the open-addressed table: the entry's position + 1 (0: free) and the low bits
    // of its key's hash (the bucket, and a quick check before the keys are compared).
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hash = 0;
    };
    // Keys that can be read as text are indexed (JSON's are); others are always scanned.
    static constexpr bool kHashable = std::is_convertible_v<const Key&, std::string_view>;
    // Positions must fit a slot; no object comes near this, larger ones are scanned.
    static constexpr size_type kMaxIndexed = size_type{1} << 30;

    const Container& entries() const noexcept { return *this; }
    const value_type& entryAt(size_type i) const noexcept { return Container::operator[](i); }
    iterator iteratorAt(size_type i) noexcept { return Container::begin() + static_cast<difference_type>(i); }
    const_iterator iteratorAt(size_type i) const noexcept {
        return Container::begin() + static_cast<difference_type>(i);
    }

    template <class It>
    It checked(It it) const {
        if (it == end()) {
            throw std::out_of_range("key not found");
        }
        return it;
    }

    static std::uint32_t hashOf(std::string_view key) noexcept {
        return static_cast<std::uint32_t>(jsonKeyHash(key));
    }

    // The position of the first entry with `key`, or size() when there is none.
    template <class KeyType>
    size_type position(const KeyType& key) const {
        // Keys are compared as ordered_map compares them; the index only picks which.
        const key_compare equal;
        if constexpr (std::is_convertible_v<const KeyType&, std::string_view>) {
            if (indexed()) {
                const std::string_view text(key);
                const std::uint32_t hash = hashOf(text);
                const size_type mask = slots_.size() - 1;
                for (size_type i = hash & mask;; i = (i + 1) & mask) {
                    const Slot& slot = slots_[i];
                    if (slot.entry == 0) {
                        return size();
                    }
                    if (slot.hash == hash && equal(entryAt(slot.entry - 1).first, key)) {
                        return slot.entry - 1;
                    }
                }
            }
        }
        for (size_type i = 0; i < size(); ++i) {
            if (equal(entryAt(i).first, key)) {
                return i;
            }
        }
        return size();
    }

    template <class KeyType>
    std::pair<iterator, bool> emplaceKey(KeyType&& key, T&& t) {
        const size_type at = position(key);
        if (at != size()) {
            return {iteratorAt(at), false};
        }
        return append(std::forward<KeyType>(key), std::move(t));
    }

    // Adds an entry built from `args` at the end (its key is known to be new). When memory runs
    // out the object stays as it was.
    template <class... Args>
    std::pair<iterator, bool> append(Args&&... args) {
        const size_type n = size() + 1;
        if constexpr (kHashable) {
            if (indexed() && n * 2 > slots_.size()) {
                grow(n);
            }
        }
        Container::emplace_back(std::forward<Args>(args)...);
        if constexpr (kHashable) {
            if (indexed()) {
                place(static_cast<std::uint32_t>(n), hashOf(entryAt(n - 1).first));
            } else if (n >= kIndexFrom && n <= kMaxIndexed) {
                try {
                    rebuild(n);
                } catch (...) {
                    Container::pop_back();
                    throw;
                }
            }
        }
        return {std::prev(Container::end()), true};
    }

    static size_type slotsFor(size_type entries) noexcept {
        size_type capacity = 2 * kIndexFrom;
        while (capacity < 2 * entries) {
            capacity *= 2;
        }
        return capacity;
    }

    // A larger table for `expected` entries, filled from the slots (their hashes are kept).
    void grow(size_type expected) {
        if (expected > kMaxIndexed) {
            std::vector<Slot>().swap(slots_);
            return;
        }
        std::vector<Slot> fresh(slotsFor(expected));
        const size_type mask = fresh.size() - 1;
        for (const Slot& slot : slots_) {
            if (slot.entry != 0) {
                size_type i = slot.hash & mask;
                while (fresh[i].entry != 0) {
                    i = (i + 1) & mask;
                }
                fresh[i] = slot;
            }
        }
        slots_.swap(fresh);
    }

    // Indexes the entry at position `entry` - 1 under its key's hash `hash`, unless an earlier
    // entry has the same key (a range may hold a key twice: the first one is found).
    bool place(std::uint32_t entry, std::uint32_t hash) {
        const size_type mask = slots_.size() - 1;
        const key_type& key = entryAt(entry - 1).first;
        const key_compare equal;
        for (size_type i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.entry == 0) {
                slot = Slot{entry, hash};
                return true;
            }
            if (slot.hash == hash && equal(entryAt(slot.entry - 1).first, key)) {
                return false;
            }
        }
    }

    // Takes the entry at position `entry` - 1, whose key hashes to `hash`, out of the index (if
    // it is there), moving later slots of its run back so that every key stays reachable.
    void unplace(std::uint32_t entry, std::uint32_t hash) noexcept {
        const size_type mask = slots_.size() - 1;
        size_type hole = hash & mask;
        while (slots_[hole].entry != entry) {
            if (slots_[hole].entry == 0) {
                return;
            }
            hole = (hole + 1) & mask;
        }
        for (size_type i = (hole + 1) & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
            // A slot may fill the hole when its home is not within (hole, i], cyclically.
            const size_type home = slots_[i].hash & mask;
            const bool between = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (!between) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{};
    }

    // A fresh index for all entries, sized for `expected` of them (none for small objects).
    void rebuild(size_type expected) {
        if constexpr (kHashable) {
            repeated_ = false;
            if (size() < kIndexFrom || size() > kMaxIndexed) {
                std::vector<Slot>().swap(slots_);
                return;
            }
            std::vector<Slot> fresh(slotsFor(expected));
            slots_.swap(fresh);
            for (size_type i = 0; i < size(); ++i) {
                if (!place(static_cast<std::uint32_t>(i + 1), hashOf(std::string_view(entryAt(i).first)))) {
                    repeated_ = true;
                }
            }
        } else {
            static_cast<void>(expected);
        }
    }

    void reindex() { rebuild(size()); }

    template <class KeyType>
    size_type eraseKey(const KeyType& key) {
        const size_type at = position(key);
        if (at == size()) {
            return 0;
        }
        erase(iteratorAt(at));
        return 1;
    }

    std::vector<Slot> slots_;
    // Whether the entries hold a key more than once (only an object built from a range can).
    bool repeated_ = false;
};

}  // namespace brenvoly::signal_protocol
