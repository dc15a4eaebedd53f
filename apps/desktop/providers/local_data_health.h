#pragma once
// Whether the two stores on this device can be read and written: the key store (keys and
// sessions) and the message store (history and outbox). The engine records each failure and
// each success it meets; the screens show what is wrong until a later success (or a new login)
// clears it. A read failure weighs more than a write failure: a store that cannot be read is
// reported as such even when a write fails too.
#include <exception>
#include <optional>

#include "desktop/services/sqlite_database.h"

namespace brenvoly {

enum class LocalStore { keys, messages };
enum class StoreAccess { read, write };

struct StoreTrouble {
    StoreAccess access;
    StorageFault fault;
    bool operator==(const StoreTrouble&) const = default;
};

class LocalDataHealth {
public:
    // Records that `access` to `store` failed with `fault`; true when what is shown changed.
    bool fail(LocalStore store, StoreAccess access, StorageFault fault);
    // Records that `access` to `store` worked again; true when what is shown changed.
    bool recover(LocalStore store, StoreAccess access);
    // What is wrong with the store (a read failure before a write failure), or none.
    std::optional<StoreTrouble> trouble(LocalStore store) const;
    bool healthy() const { return !trouble(LocalStore::keys) && !trouble(LocalStore::messages); }

    // The fault an exception stands for: a store's own error says why it failed; anything else
    // is no storage failure (none).
    static std::optional<StorageFault> faultOf(const std::exception& error);

private:
    struct Slots {
        std::optional<StorageFault> read;
        std::optional<StorageFault> write;
    };
    Slots& slotsOf(LocalStore store) { return store == LocalStore::keys ? keys_ : messages_; }
    const Slots& slotsOf(LocalStore store) const { return store == LocalStore::keys ? keys_ : messages_; }

    Slots keys_;
    Slots messages_;
};

}  // namespace brenvoly
