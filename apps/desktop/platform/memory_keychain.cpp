/*
 * Keeps the items in a map; read, write and remove each run the failure check before touching it,
 * so a failing call leaves the items unchanged.
 */
#include "desktop/platform/memory_keychain.h"

namespace brenvoly {

void MemoryKeychain::check(const char* what) const {
    if (failing_) {
        throw KeychainError(std::string("Keychain ") + what + " failed: no keychain available");
    }
}

QCoro::Task<std::optional<QByteArray>> MemoryKeychain::read(QString key) {
    // Thrown inside the coroutine, so the error reaches the caller on awaiting the task, not at
    // the call.
    check("read");
    const auto it = items_.constFind(key);
    if (it == items_.constEnd()) {
        co_return std::nullopt;
    }
    co_return it.value();
}

QCoro::Task<void> MemoryKeychain::write(QString key, QByteArray data) {
    check("write");
    items_.insert(key, data);
    co_return;
}

QCoro::Task<void> MemoryKeychain::remove(QString key) {
    check("remove");
    items_.remove(key);
    co_return;
}

}  // namespace brenvoly
