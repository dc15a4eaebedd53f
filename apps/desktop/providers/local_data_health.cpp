/*
 * Keeps the latest fault for each store and access kind, and reports a change only when the
 * store's visible trouble differs afterwards.
 */
#include "desktop/providers/local_data_health.h"

namespace brenvoly {

bool LocalDataHealth::fail(LocalStore store, StoreAccess access, StorageFault fault) {
    const std::optional<StoreTrouble> before = trouble(store);
    Slots& s = slotsOf(store);
    (access == StoreAccess::read ? s.read : s.write) = fault;
    // With a read fault held, a new write fault is kept but hidden, so this gives false.
    return trouble(store) != before;
}

bool LocalDataHealth::recover(LocalStore store, StoreAccess access) {
    const std::optional<StoreTrouble> before = trouble(store);
    Slots& s = slotsOf(store);
    (access == StoreAccess::read ? s.read : s.write).reset();
    // Clearing a read fault can uncover a held write fault, which counts as a change too.
    return trouble(store) != before;
}

std::optional<StoreTrouble> LocalDataHealth::trouble(LocalStore store) const {
    const Slots& s = slotsOf(store);
    if (s.read) return StoreTrouble{StoreAccess::read, *s.read};
    if (s.write) return StoreTrouble{StoreAccess::write, *s.write};
    return std::nullopt;
}

std::optional<StorageFault> LocalDataHealth::faultOf(const std::exception& error) {
    // The pointer cast yields null for other exception types instead of throwing.
    if (const auto* storage = dynamic_cast<const StorageError*>(&error)) return storage->fault();
    return std::nullopt;
}

}  // namespace brenvoly
