#pragma once
// A keychain in memory, for tests: same contract as the system keychain, plus a switch that
// makes every operation fail as a keychain without a backend does.
#include <QMap>

#include "desktop/platform/keychain.h"

namespace brenvoly {

class MemoryKeychain : public Keychain {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray data) override;
    QCoro::Task<void> remove(QString key) override;

    void setFailing(bool failing) { failing_ = failing; }
    QMap<QString, QByteArray> items() const { return items_; }

private:
    void check(const char* what) const;

    QMap<QString, QByteArray> items_;
    bool failing_ = false;
};

}  // namespace brenvoly
