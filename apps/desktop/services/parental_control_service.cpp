/*
 * Keeps the client's copy of the parental control settings and a time-limited PIN gate, and sends
 * changes through base_. A PIN accepted by verifyPin or setupParentalControls opens the gate and
 * keeps its hash. The update methods all go through _protectedChange, which passes that hash along
 * and reloads the status after success, so the settings fields follow the server's answer and not
 * the argument. Requests suspend, so each method that touches members afterwards first checks
 * through a QPointer that the service still exists. Exceptions derived from std::exception are
 * logged and end as false, or as a finished loadStatus.
 */
#include "desktop/services/parental_control_service.h"

#include <QPointer>
#include <exception>

#include "brenvoly/build_settings.h"
#include "shared/util/log.h"
#include "shared/util/strict_json.h"

namespace brenvoly {

// An empty `clock` is replaced by the steady clock, since calling an empty std::function would
// throw.
ParentalControlService::ParentalControlService(ApiClient::TokenProvider tokens, HttpOptions http, Clock clock,
                                               QObject* parent)
    : QObject(parent),
      base_(std::make_unique<ApiClient>(std::move(http), std::move(tokens))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    // Single shot: _checkGateExpiry starts the timer again itself when the gate still has time
    // left.
    gateTimer_.setSingleShot(true);
    connect(&gateTimer_, &QTimer::timeout, this, &ParentalControlService::_checkGateExpiry);
}

void ParentalControlService::setServerInfo() {
    setServerInfo(QString::fromUtf8(settings::kServerHost), settings::kServerPort);
}

void ParentalControlService::setServerInfo(const QString& host, int port) {
    base_.setServerInfo(host, port);
}

// Only reads: a gate that has run out is reported as closed, but its hash stays until forgetPin or
// _resetAllState clears it.
bool ParentalControlService::isVerified() const {
    if (!pinVerified_ || !verifiedAt_) {
        return false;
    }
    // Whole minutes, truncated toward zero: a time in the future counts as open.
    const auto elapsed = std::chrono::duration_cast<std::chrono::minutes>(clock_() - *verifiedAt_);
    // Truncation does not shorten the gate: one second before the limit counts as kPinGateMinutes
    // - 1 and is open, the exact limit is closed.
    return elapsed < kPinGateMinutes;
}

// Sets hash, flag and time together and restarts the full period if the gate was already open. It
// does not emit changed(); the callers do.
void ParentalControlService::_openGate(const QString& pin) {
    pinHash_ = ParentalControlServiceBase::hashPin(pin);
    pinVerified_ = true;
    verifiedAt_ = clock_();
    gateTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kPinGateMinutes));
}

// Checks the time at the moment of use, so a hash past its limit is not handed out even when the
// timer has not fired yet. In that case the gate is cleared, changed() is emitted and the result
// is empty.
std::optional<QString> ParentalControlService::_livePinHash() {
    if (pinHash_ && !isVerified()) {
        forgetPin();
    }
    return pinHash_;
}

void ParentalControlService::_checkGateExpiry() {
    if (!pinVerified_ && !pinHash_) {
        return;
    }
    if (isVerified()) {
        // The timer ran early against the gate's clock: look again when the rest has passed.
        const auto elapsed = clock_() - *verifiedAt_;
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(kPinGateMinutes - elapsed);
        // At least one second: with 300 ms left it waits 1000 ms, and a rest truncated to 0 ms
        // would otherwise fire again at once, over and over.
        gateTimer_.start(std::max(rest, std::chrono::milliseconds(1000)));
        return;
    }
    forgetPin();
}

void ParentalControlService::forgetPin() {
    gateTimer_.stop();
    // Taken before the fields are cleared, so that changed() is emitted only when there was
    // something to forget.
    const bool had = pinVerified_ || pinHash_ || verifiedAt_;
    pinHash_.reset();
    pinVerified_ = false;
    verifiedAt_.reset();
    if (had) {
        emit changed();
    }
}

QCoro::Task<void> ParentalControlService::loadStatus() {
    QPointer<ParentalControlService> self(this);
    isLoading_ = true;
    emit changed();
    try {
        const auto status = co_await base_.loadStatus();
        if (status && self) {
            _applyStatus(*status);
        }
    } catch (const std::exception& e) {
        logError("loading parental control status", e);
    }
    if (self) {
        // Reached after a failure as well, so the loading flag does not stay set; this changed()
        // also announces fields taken over before a parse error.
        isLoading_ = false;
        emit changed();
    }
}

// The two discarded reads matter for their type check only: a malformed allowedContacts stops
// before the time window is touched. The boolean fields do not stop; missing or of another type,
// they become false.
void ParentalControlService::_applyStatus(const Json& status) {
    // Field by field: a member of the wrong type stops here, the earlier fields keep their new values.
    enabled_ = status.contains("enabled") && status["enabled"].is_boolean() && status["enabled"].get<bool>();
    (void)strict::textList(status, "allowedContacts");
    timeWindowStart_ = strict::optText(status, "timeWindowStart");
    timeWindowEnd_ = strict::optText(status, "timeWindowEnd");
    dailyMessageLimit_ = strict::optInteger(status, "dailyMessageLimit");
    dailyMessageCount_ = strict::optInteger(status, "dailyMessageCount").value_or(0);
    (void)strict::optText(status, "dailyMessageDate");
    blockedWords_ = strict::textList(status, "blockedWords");
    contactApprovalMode_ = strict::text(status, "contactApprovalMode", QStringLiteral("whitelist"));
    blockMedia_ = status.contains("blockMedia") && status["blockMedia"].is_boolean() && status["blockMedia"].get<bool>();
    emergencyContacts_ = strict::textList(status, "emergencyContacts");
    paused_ = status.contains("paused") && status["paused"].is_boolean() && status["paused"].get<bool>();
    ageProfile_ = strict::optText(status, "ageProfile");
}

// Returns to the defaults without emitting changed(), which is left to the caller. The contact
// mode falls back to the same "whitelist" that _applyStatus uses when the member is absent.
void ParentalControlService::_resetAllState() {
    enabled_ = false;
    gateTimer_.stop();
    pinVerified_ = false;
    verifiedAt_.reset();
    pinHash_.reset();
    timeWindowStart_.reset();
    timeWindowEnd_.reset();
    dailyMessageLimit_.reset();
    dailyMessageCount_ = 0;
    blockedWords_.clear();
    contactApprovalMode_ = QStringLiteral("whitelist");
    blockMedia_ = false;
    emergencyContacts_.clear();
    paused_ = false;
    ageProfile_.reset();
}

// False stands for a refused PIN and for a failed request alike. Neither closes a gate that is
// already open.
QCoro::Task<bool> ParentalControlService::verifyPin(QString pin) {
    QPointer<ParentalControlService> self(this);
    try {
        // Passed as a copy, because _openGate still needs the PIN after the answer.
        const bool ok = co_await base_.verifyPin(pin);
        if (ok && self) {
            _openGate(pin);
            emit changed();
        }
        co_return ok;
    } catch (const std::exception& e) {
        logError("verifying PIN", e);
    }
    co_return false;
}

QCoro::Task<bool> ParentalControlService::setupParentalControls(QString pin, QStringList allowedContacts) {
    QPointer<ParentalControlService> self(this);
    try {
        const bool ok = co_await base_.setupParentalControls(pin, std::move(allowedContacts));
        if (ok && self) {
            enabled_ = true;
            _openGate(pin);
            emit changed();
        }
        co_return ok;
    } catch (const std::exception& e) {
        logError("setting up parental controls", e);
    }
    co_return false;
}

// Sends the typed PIN together with the gate's hash, which is empty when the gate is closed.
// Success clears the local state directly instead of reloading it.
QCoro::Task<bool> ParentalControlService::disableParentalControls(QString pin) {
    QPointer<ParentalControlService> self(this);
    try {
        const bool ok = co_await base_.disableParentalControls(std::move(pin), _livePinHash());
        if (ok && self) {
            _resetAllState();
            emit changed();
        }
        co_return ok;
    } catch (const std::exception& e) {
        logError("disabling parental controls", e);
    }
    co_return false;
}

template <typename Call>
QCoro::Task<bool> ParentalControlService::_protectedChange(Call call, const char* action) {
    QPointer<ParentalControlService> self(this);
    try {
        const bool ok = co_await call(_livePinHash());
        if (ok && self) {
            // loadStatus handles its own exceptions, so a failed reload still answers true for a
            // change that was accepted.
            co_await loadStatus();
        }
        co_return ok;
    } catch (const std::exception& e) {
        logError(action, e);
    }
    co_return false;
}

QCoro::Task<bool> ParentalControlService::applyAgeProfile(QString profile) {
    return _protectedChange(
        [this, profile](std::optional<QString> hash) { return base_.applyAgeProfile(profile, std::move(hash)); },
        "applying age profile");
}

QCoro::Task<bool> ParentalControlService::updateEmergencyContacts(QStringList contacts) {
    return _protectedChange(
        [this, contacts](std::optional<QString> hash) { return base_.updateEmergencyContacts(contacts, std::move(hash)); },
        "updating emergency contacts");
}

QCoro::Task<bool> ParentalControlService::updateBlockMedia(bool block) {
    return _protectedChange(
        [this, block](std::optional<QString> hash) { return base_.updateBlockMedia(block, std::move(hash)); },
        "updating block media");
}

QCoro::Task<bool> ParentalControlService::updateContactMode(QString mode) {
    return _protectedChange(
        [this, mode](std::optional<QString> hash) { return base_.updateContactMode(mode, std::move(hash)); },
        "updating contact mode");
}

QCoro::Task<bool> ParentalControlService::updateBlockedWords(QStringList words) {
    return _protectedChange(
        [this, words](std::optional<QString> hash) { return base_.updateBlockedWords(words, std::move(hash)); },
        "updating blocked words");
}

// An absent limit is handed on as it is, not turned into 0.
QCoro::Task<bool> ParentalControlService::updateMessageLimit(std::optional<std::int64_t> limit) {
    return _protectedChange(
        [this, limit](std::optional<QString> hash) { return base_.updateMessageLimit(limit, std::move(hash)); },
        "updating message limit");
}

QCoro::Task<bool> ParentalControlService::updateTimeWindow(std::optional<QString> start, std::optional<QString> end) {
    return _protectedChange(
        [this, start, end](std::optional<QString> hash) {
            return base_.updateTimeWindow(start, end, std::move(hash));
        },
        "updating time window");
}

// paused_ is not set here; it changes when the reload brings the new status.
QCoro::Task<bool> ParentalControlService::updatePaused(bool paused) {
    return _protectedChange(
        [this, paused](std::optional<QString> hash) { return base_.updatePaused(paused, std::move(hash)); },
        "updating pause");
}

}  // namespace brenvoly
