#pragma once
// REST calls under /api/parental. Changes of settings are guarded by the header "X-Parental-Pin"
// carrying the SHA-256 digest of the PIN; set-up, verification and switching off carry the PIN
// in the body. Keeps no state, logs nothing, lets transport errors through.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/api_client.h"

namespace brenvoly {

// 64 lower-case hex characters: SHA-256 of the PIN's UTF-8 bytes.
QString hashPin(const QString& pin);

class ParentalControlServiceBase {
public:
    explicit ParentalControlServiceBase(std::unique_ptr<ApiClient> api);

    ApiClient& api() { return *api_; }
    void setServerInfo(const QString& host, int port) { api_->setServerInfo(host, port); }

    static QString hashPin(const QString& pin) { return brenvoly::hashPin(pin); }
    // {"X-Parental-Pin": hash}; none without a token or without a hash.
    std::optional<HttpHeaders> pinExtraHeader(const std::optional<QString>& pinHash) const;
    // The standard headers, plus "X-Parental-Pin" when a hash is given; none without a token.
    std::optional<HttpHeaders> pinHeaders(const std::optional<QString>& pinHash) const;

    QCoro::Task<std::optional<Json>> loadStatus();
    QCoro::Task<bool> setupParentalControls(QString pin, QStringList allowedContacts);
    QCoro::Task<bool> verifyPin(QString pin);
    QCoro::Task<bool> disableParentalControls(QString pin, std::optional<QString> pinHash);
    QCoro::Task<bool> applyAgeProfile(QString profile, std::optional<QString> pinHash);
    QCoro::Task<bool> updateEmergencyContacts(QStringList contacts, std::optional<QString> pinHash);
    QCoro::Task<bool> updateBlockMedia(bool block, std::optional<QString> pinHash);
    QCoro::Task<bool> updateContactMode(QString mode, std::optional<QString> pinHash);
    QCoro::Task<bool> updateBlockedWords(QStringList words, std::optional<QString> pinHash);
    QCoro::Task<bool> updateMessageLimit(std::optional<std::int64_t> limit, std::optional<QString> pinHash);
    QCoro::Task<bool> updateTimeWindow(std::optional<QString> start, std::optional<QString> end,
                                       std::optional<QString> pinHash);
    QCoro::Task<bool> updatePaused(bool paused, std::optional<QString> pinHash);

private:
    QCoro::Task<bool> guardedChange(QByteArray verb, QString path, Json body, std::optional<QString> pinHash);

    std::unique_ptr<ApiClient> api_;
};

}  // namespace brenvoly
