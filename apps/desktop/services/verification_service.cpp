/*
 * Keeps the account's role, verification request and inquiries as last fetched from the server,
 * and emits changed() so that views read them again. A status load fills in the role and request
 * and, if there is a request, goes on to fetch the inquiries. Each load carries a number, and an
 * answer is stored only while that number is still the newest. Errors are logged here and do not
 * reach the caller.
 */
#include "desktop/services/verification_service.h"

#include <QPointer>
#include <exception>

#include "brenvoly/build_settings.h"
#include "shared/util/log.h"
#include "shared/util/strict_json.h"

namespace brenvoly {

VerificationService::VerificationService(ApiClient::TokenProvider tokens, HttpOptions http, QObject* parent)
    : QObject(parent), base_(std::make_unique<ApiClient>(std::move(http), std::move(tokens))) {}

void VerificationService::setServerInfo() {
    setServerInfo(QString::fromUtf8(settings::kServerHost), settings::kServerPort);
}

void VerificationService::setServerInfo(const QString& host, int port) {
    base_.setServerInfo(host, port);
}

QCoro::Task<void> VerificationService::loadStatus() {
    // The object can be destroyed while a request is awaited; self is tested before any member is
    // read afterwards.
    QPointer<VerificationService> self(this);
    // Loads can overlap (a tab visited twice quickly); only the newest one's answers are kept.
    const quint64 load = ++loads_;
    emit changed();
    try {
        const auto status = co_await base_.loadStatus();
        if (status && self && load == loads_) {
            role_ = strict::text(*status, "role", QStringLiteral("user"));
            (void)strict::optText(*status, "plan");
            auto it = status->find("currentRequest");
            if (it == status->end() || it->is_null()) {
                currentRequest_.reset();
            } else if (it->is_object()) {
                // Any other type throws into the catch below, leaving the previous request in
                // place although the role is already updated.
                currentRequest_ = *it;
            } else {
                throw JsonTypeError("\"currentRequest\" is not a JSON object");
            }
            if (currentRequest_) {
                co_await _loadInquiries(load);
            }
        }
    } catch (const std::exception& e) {
        logError("loading verification status", e);
    }
    if (self) {
        emit changed();
    }
}

// Runs under the number of the status load that called it, so a newer load also discards this
// answer.
QCoro::Task<void> VerificationService::_loadInquiries(quint64 load) {
    QPointer<VerificationService> self(this);
    try {
        auto list = co_await base_.loadInquiries();
        if (list && self && load == loads_) {
            inquiries_ = std::move(*list);
            emit changed();
        }
    } catch (const std::exception& e) {
        logError("loading inquiries", e);
    }
}

QCoro::Task<bool> VerificationService::submitRequest(QString reason) {
    QPointer<VerificationService> self(this);
    emit changed();
    bool ok = false;
    try {
        const SubmitResult result = co_await base_.submitRequest(std::move(reason));
        if (result.success && self) {
            // The status is reloaded before success is reported, so the caller finds the new
            // request in place; a failed reload is only logged and still yields true.
            co_await loadStatus();
            ok = true;
        }
    } catch (const std::exception& e) {
        logError("submitting verification request", e);
    }
    if (self) {
        emit changed();
    }
    co_return ok;
}

QString VerificationService::verificationStatus() const {
    if (!currentRequest_) {
        return QStringLiteral("none");
    }
    auto it = currentRequest_->find("status");
    if (it == currentRequest_->end() || it->is_null()) {
        return QStringLiteral("none");
    }
    if (it->is_string()) {
        return json::fromStd(it->get_ref<const std::string&>());
    }
    // A status that is not a string is shown as its JSON text, for example the number 3 as "3".
    return json::fromStd(json::dump(*it));
}

bool VerificationService::isVerified() const {
    return role_ == QLatin1String("premium") || role_ == QLatin1String("admin");
}

}  // namespace brenvoly
