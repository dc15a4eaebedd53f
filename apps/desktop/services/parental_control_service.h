#pragma once
// The parental-control settings as the server keeps them, the PIN gate (a PIN confirmed with the
// server stays valid for five minutes) and the PIN digest that protected changes send along.
// The digest lives only while the gate is open and until logout; it is never logged or stored.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/parental_control_service_base.h"

namespace brenvoly {

class ParentalControlService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes kPinGateMinutes{5};

    explicit ParentalControlService(ApiClient::TokenProvider tokens, HttpOptions http = {}, Clock clock = {},
                                    QObject* parent = nullptr);

    void setServerInfo();
    void setServerInfo(const QString& host, int port);

    QCoro::Task<void> loadStatus();
    QCoro::Task<bool> verifyPin(QString pin);
    QCoro::Task<bool> setupParentalControls(QString pin, QStringList allowedContacts);
    QCoro::Task<bool> disableParentalControls(QString pin);

    QCoro::Task<bool> applyAgeProfile(QString profile);
    QCoro::Task<bool> updateEmergencyContacts(QStringList contacts);
    QCoro::Task<bool> updateBlockMedia(bool block);
    QCoro::Task<bool> updateContactMode(QString mode);
    QCoro::Task<bool> updateBlockedWords(QStringList words);
    QCoro::Task<bool> updateMessageLimit(std::optional<std::int64_t> limit);
    QCoro::Task<bool> updateTimeWindow(std::optional<QString> start, std::optional<QString> end);
    QCoro::Task<bool> updatePaused(bool paused);

    // Closes the PIN gate and drops the digest; the composition root calls this at logout.
    void forgetPin();

    // Open for the first 4:59.999 after a confirmation, closed from 5 whole minutes on.
    bool isVerified() const;

    bool enabled() const { return enabled_; }
    const std::optional<QString>& timeWindowStart() const { return timeWindowStart_; }
    const std::optional<QString>& timeWindowEnd() const { return timeWindowEnd_; }
    const std::optional<std::int64_t>& dailyMessageLimit() const { return dailyMessageLimit_; }
    std::int64_t dailyMessageCount() const { return dailyMessageCount_; }
    QStringList blockedWords() const { return blockedWords_; }
    const QString& contactApprovalMode() const { return contactApprovalMode_; }
    bool blockMedia() const { return blockMedia_; }
    QStringList emergencyContacts() const { return emergencyContacts_; }
    bool paused() const { return paused_; }
    const std::optional<QString>& ageProfile() const { return ageProfile_; }
    bool pinVerified() const { return pinVerified_; }
    const std::optional<std::chrono::steady_clock::time_point>& verifiedAt() const { return verifiedAt_; }
    bool isLoading() const { return isLoading_; }
    // Whether a digest is held at the moment (the digest itself is not handed out).
    bool hasPinHash() const { return pinHash_.has_value(); }

signals:
    void changed();

private:
    void _applyStatus(const Json& status);
    void _resetAllState();
    void _openGate(const QString& pin);
    // The digest while the gate is open; once it has closed, the digest is dropped and none answered.
    std::optional<QString> _livePinHash();
    void _checkGateExpiry();
    template <typename Call>
    QCoro::Task<bool> _protectedChange(Call call, const char* action);

    ParentalControlServiceBase base_;
    Clock clock_;
    QTimer gateTimer_;

    bool enabled_ = false;
    std::optional<QString> timeWindowStart_;
    std::optional<QString> timeWindowEnd_;
    std::optional<std::int64_t> dailyMessageLimit_;
    std::int64_t dailyMessageCount_ = 0;
    QStringList blockedWords_;
    QString contactApprovalMode_ = QStringLiteral("whitelist");
    bool blockMedia_ = false;
    QStringList emergencyContacts_;
    bool paused_ = false;
    std::optional<QString> ageProfile_;

    bool pinVerified_ = false;
    std::optional<std::chrono::steady_clock::time_point> verifiedAt_;
    std::optional<QString> pinHash_;
    bool isLoading_ = false;
};

}  // namespace brenvoly
