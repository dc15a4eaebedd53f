#pragma once
// The keychain of the operating system through qtkeychain (Secret Service on Linux, the
// Keychain on macOS). Every job has a time limit: a locked keyring can sit on an unlock prompt
// for ever, and a caller must not hang on it.
#include <chrono>

#include "desktop/platform/keychain.h"

namespace brenvoly {

class SystemKeychain : public Keychain {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // `service`: the name the items are filed under (the application id by default).
    explicit SystemKeychain(QString service = {}, std::chrono::milliseconds timeout = kDefaultTimeout);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray data) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
    std::chrono::milliseconds timeout_;
};

}  // namespace brenvoly
