/*
 * Sends contact requests through base_ and turns their outcome into state that a view reads on the
 * changed() signal. Each request runs the same way: _begin() raises the loading flag and clears
 * the last error, the outcome waits in locals across the co_await, and _end() announces it. The
 * service may be deleted while a request is pending, so a QPointer is tested after the wait before
 * members are written. A successful pairing or a matched shake goes on through loadContacts(),
 * which alone fills contacts_.
 */
#include "desktop/services/real_contact_service.h"

#include <QPointer>
#include <algorithm>
#include <exception>

#include "brenvoly/build_settings.h"
#include "shared/util/log.h"

namespace brenvoly {

namespace {
// Used when a request throws; a negative answer gets a text of its own in each method.
const QString kConnectionError = QStringLiteral("Verbindungsfehler");
}  // namespace

RealContactService::RealContactService(ApiClient::TokenProvider tokens, HttpOptions http, QObject* parent)
    : QObject(parent), base_(std::make_unique<ApiClient>(std::move(http), std::move(tokens))) {}

void RealContactService::setServerInfo() {
    setServerInfo(QString::fromUtf8(settings::kServerHost), settings::kServerPort);
}

void RealContactService::setServerInfo(const QString& host, int port) {
    base_.setServerInfo(host, port);
}

void RealContactService::_begin() {
    isLoading_ = true;
    error_.reset();
    emit changed();
}

// Callers set contacts_ and error_ first, so a listener reading them on this signal sees the
// finished request.
void RealContactService::_end() {
    isLoading_ = false;
    emit changed();
}

QCoro::Task<bool> RealContactService::loadContacts() {
    QPointer<RealContactService> self(this);
    _begin();
    bool ok = false;
    std::optional<QString> failure;
    try {
        auto list = co_await base_.loadContacts();
        if (!self) {
            co_return false;
        }
        if (list) {
            // Replaced only on success, so a failed load leaves the previous list in place.
            contacts_ = std::move(*list);
            ok = true;
        } else {
            failure = QStringLiteral("Fehler beim Laden");
        }
    } catch (const std::exception& e) {
        logError("loading contacts", e);
        failure = kConnectionError;
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        error_ = failure;
    }
    _end();
    co_return ok;
}

QCoro::Task<std::optional<QString>> RealContactService::pairWithCode(QString code) {
    QPointer<RealContactService> self(this);
    _begin();
    std::optional<QString> username;
    std::optional<QString> failure;
    bool reload = false;
    try {
        const PairResult result = co_await base_.pairWithCode(std::move(code));
        if (result.success) {
            username = result.username;
            reload = true;
        } else {
            failure = result.error.value_or(QStringLiteral("Ungültiger Code"));
        }
    } catch (const std::exception& e) {
        logError("pairing with code", e);
        failure = kConnectionError;
    }
    // The code may have been accepted although the service is gone, so the caller still gets the
    // name.
    if (!self) {
        co_return username;
    }
    // loadContacts() runs its own _begin() and _end(), so the loading flag is already down when it
    // returns. An error it sets stays, since failure is empty on this path: the caller can get a
    // username while error() tells of a failed reload.
    if (reload) {
        // The new contact is in the list by the time the caller gets the answer.
        co_await loadContacts();
        if (!self) {
            co_return username;
        }
    }
    if (failure) {
        error_ = failure;
    }
    _end();
    co_return username;
}

QCoro::Task<std::optional<QString>> RealContactService::generatePairingCode() {
    QPointer<RealContactService> self(this);
    _begin();
    std::optional<QString> code;
    std::optional<QString> failure;
    try {
        code = co_await base_.generatePairingCode();
        if (!code) {
            failure = QStringLiteral("Fehler beim Erstellen des Codes");
        }
    } catch (const std::exception& e) {
        logError("generating pairing code", e);
        failure = kConnectionError;
    }
    if (self) {
        if (failure) {
            error_ = failure;
        }
        _end();
    }
    co_return code;
}

QCoro::Task<std::optional<ShakeResult>> RealContactService::shakeConnect(QString gestureHash) {
    QPointer<RealContactService> self(this);
    _begin();
    std::optional<ShakeResult> result;
    std::optional<QString> failure;
    try {
        result = co_await base_.shakeConnect(std::move(gestureHash));
        if (!result) {
            failure = QStringLiteral("Fehler bei der Verbindung");
        }
    } catch (const std::exception& e) {
        logError("shake connect", e);
        failure = kConnectionError;
    }
    if (!self) {
        co_return result;
    }
    // An answer without a match is not a failure: it sets no error text and skips the reload.
    if (result && result->matched) {
        co_await loadContacts();
        if (!self) {
            co_return result;
        }
    }
    if (failure) {
        error_ = failure;
    }
    _end();
    co_return result;
}

std::optional<RealContact> RealContactService::lastContact() const {
    if (contacts_.isEmpty()) {
        return std::nullopt;
    }
    // Sorts a copy, newest first, so contacts_ keeps its loaded order. The sort is stable: of two
    // equal verifiedAt values, the earlier list entry wins.
    QList<RealContact> sorted = contacts_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RealContact& a, const RealContact& b) { return a.verifiedAt > b.verifiedAt; });
    return sorted.first();
}

// The steps change at 1, 5 and 20 contacts: 4 still give the plain badge, 5 to 19 the star.
QString RealContactService::contactBadge() const {
    const auto count = contacts_.size();
    if (count == 0) return QString();
    if (count < 5) return QStringLiteral("🤝");
    if (count < 20) return QStringLiteral("🤝⭐");
    return QStringLiteral("🤝💎");
}

}  // namespace brenvoly
