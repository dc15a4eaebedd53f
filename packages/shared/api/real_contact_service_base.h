#pragma once
// REST calls under /api/real-contact: the list, pairing by code, new pairing codes and the shake
// match. Keeps no state, logs nothing, lets transport and type errors through.
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/api_client.h"
#include "shared/models/real_contact.h"

namespace brenvoly {

struct PairResult {
    std::optional<QString> error;
    bool success = false;
    std::optional<QString> username;
};

class RealContactServiceBase {
public:
    explicit RealContactServiceBase(std::unique_ptr<ApiClient> api);

    ApiClient& api() { return *api_; }
    void setServerInfo(const QString& host, int port) { api_->setServerInfo(host, port); }

    // Newest verification first; none without an address or for any status but 200.
    QCoro::Task<std::optional<QList<RealContact>>> loadContacts();
    QCoro::Task<PairResult> pairWithCode(QString code);
    QCoro::Task<std::optional<QString>> generatePairingCode();
    QCoro::Task<std::optional<ShakeResult>> shakeConnect(QString gestureHash);

    // The marker of one shake attempt: 32 lower-case hex characters made from the time and
    // random numbers. No digest and nothing secret.
    static QString generateGestureHash();

private:
    std::unique_ptr<ApiClient> api_;
};

}  // namespace brenvoly
