#pragma once
// The platform keychain: a few secret items under text keys. Product code uses SystemKeychain;
// unit tests use MemoryKeychain.
#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>

namespace brenvoly {

// A keychain operation that failed or did not finish in time. Its what() names the operation
// and the reason, never the item's value.
class KeychainError : public std::runtime_error {
public:
    explicit KeychainError(const std::string& message) : std::runtime_error(message) {}
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // The item's bytes; none when there is no item of that key. Throws KeychainError.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    // Creates or replaces the item. Throws KeychainError.
    virtual QCoro::Task<void> write(QString key, QByteArray data) = 0;
    // Removes the item; removing a missing item is no error. Throws KeychainError.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace brenvoly
