#pragma once
// REST calls under /api/users about profiles: name and mood-code look-ups, the own mood emoji,
// mood code and trust level. Logs nothing; transport and type errors reach the caller.
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/api_client.h"
#include "shared/models/user_profile.h"

namespace brenvoly {

struct MoodCodeInfo {
    std::optional<QString> moodCode;
    std::optional<QString> moodEmoji;
};

class ProfileServiceBase {
public:
    explicit ProfileServiceBase(std::unique_ptr<ApiClient> api);

    ApiClient& api() { return *api_; }
    void setServerInfo(const QString& host, int port) { api_->setServerInfo(host, port); }

    // True whenever it cannot ask (no address, no token, any status but 200).
    QCoro::Task<bool> checkUserExists(QString username);
    QCoro::Task<std::optional<UserProfile>> lookupByCode(QString code);
    QCoro::Task<bool> updateMoodEmoji(QString emoji);
    QCoro::Task<std::optional<TrustLevelInfo>> loadTrustLevel();
    QCoro::Task<std::optional<MoodCodeInfo>> loadMoodCode();

private:
    std::unique_ptr<ApiClient> api_;
};

}  // namespace brenvoly
