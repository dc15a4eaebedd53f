/*
 * Drives a login over the bridge and keeps what follows from it: the user name, the last error
 * text and, for a while, the password. setWebSocketBridge() must come first; login() then
 * connects, waits for the first state that settles the attempt, and on success stores name and
 * password before publish() tells the listeners. Two subscriptions watch the same state signal: a
 * lasting one that maintains lastError_, and one per login that records the outcome. dispose()
 * silences the login signals for good, while logout() leaves the service usable for another login.
 */
#include "desktop/services/session_service.h"

#include <QDeadlineTimer>
#include <memory>
#include <stdexcept>

#include "shared/util/log.h"
#include "shared/util/secure_wipe.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

SessionService::SessionService(std::chrono::milliseconds loginWait, QObject* parent)
    : QObject(parent), loginWait_(loginWait) {}

SessionService::~SessionService() {
    QObject::disconnect(bridgeSubscription_);
    dropLoginPassword();
}

// Passing the current bridge again changes nothing. Another one first drops the old subscription,
// so a single bridge at a time writes lastError_; null just detaches.
void SessionService::setWebSocketBridge(WebSocketBridgeService* bridge) {
    if (bridge == bridge_) {
        return;
    }
    QObject::disconnect(bridgeSubscription_);
    bridge_ = bridge;
    if (!bridge) {
        return;
    }
    bridgeSubscription_ = QObject::connect(bridge, &WebSocketBridgeService::connectionStateStream, this,
                                           [this](ConnectionState state) {
                                               if (state != ConnectionState::error) {
                                                   return;
                                               }
                                               // An error after a completed login clears the text.
                                               const bool hadToken = bridge_ && bridge_->token().has_value();
                                               if (hadToken) {
                                                   lastError_.reset();
                                               } else {
                                                   lastError_ = QStringLiteral("Connection error");
                                               }
                                           });
}

void SessionService::publish(bool loggedIn, const std::optional<QString>& user) {
    if (disposed_) {
        return;
    }
    emit isLoggedIn(loggedIn);
    if (loggedIn || !user) {
        emit currentUser(user);
    }
}

QCoro::Task<bool> SessionService::login(QString username, QString password) {
    // Thrown inside a coroutine, the exception is kept in the task and comes out when the caller
    // awaits it.
    if (!bridge_) {
        throw std::logic_error("SessionService.setWebSocketBridge() must be called before login()");
    }
    QPointer<SessionService> self(this);
    QPointer<WebSocketBridgeService> bridge = bridge_;
    dropLoginPassword();
    // The first terminal state of the new connection, caught from before the connect begins.
    auto outcome = std::make_shared<std::optional<ConnectionState>>();
    QMetaObject::Connection subscription;
    std::exception_ptr failure;
    try {
        lastError_.reset();
        logLine(QStringLiteral("SessionService: login(\"%1\") via WebSocket to %2:%3")
                    .arg(username, bridge->serverHost())
                    .arg(bridge->serverPort()));
        // The lambda holds shared state and has the bridge as its context, not this service, so it
        // may still run after the service is deleted. It carries its own connection handle to
        // unsubscribe once the outcome is set.
        auto sub = std::make_shared<QMetaObject::Connection>();
        *sub = QObject::connect(bridge, &WebSocketBridgeService::connectionStateStream, bridge,
                                [outcome, sub](ConnectionState state) {
                                    if (outcome->has_value()) {
                                        return;
                                    }
                                    if (state == ConnectionState::authenticated || state == ConnectionState::error ||
                                        state == ConnectionState::disconnected) {
                                        *outcome = state;
                                        QObject::disconnect(*sub);
                                    }
                                });
        subscription = *sub;

        co_await bridge->connect(username, password);

        // The clock starts after connect() has finished and is one budget for the whole loop: with
        // the default 20 s, a state that settles nothing after 3 s leaves 17 s for the next wait.
        // The minimum of 1 ms covers a deadline that runs out between the check and the call.
        const QDeadlineTimer deadline(loginWait_);
        while (!outcome->has_value() && bridge && !deadline.hasExpired()) {
            co_await waitForSignal(bridge.data(), &WebSocketBridgeService::connectionStateStream,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and exception alike; if something threw before the subscription was
    // made, the handle is empty and this does nothing.
    QObject::disconnect(subscription);
    if (!self) {
        co_return false;
    }
    if (failure) {
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
            text = QStringLiteral("unknown error");
        }
        logLine(QStringLiteral("SessionService: login failed - ") + text);
        lastError_ = QStringLiteral("Anmeldung fehlgeschlagen: ") + text;
        if (!disposed_) {
            emit isLoggedIn(false);
        }
        co_return false;
    }
    // No settled state before the deadline counts as an error, so a timeout ends below like a
    // refused login.
    if (outcome->value_or(ConnectionState::error) == ConnectionState::authenticated) {
        currentUsername_ = username;
        dropLoginPassword();
        loginPassword_ = password;
        publish(true, username);
        co_return true;
    }
    // Replaces the "Connection error" that the bridge subscription may have set during the wait.
    lastError_ = QStringLiteral("Authentication failed");
    if (!disposed_) {
        emit isLoggedIn(false);
    }
    co_return false;
}

// A moved-from optional still counts as filled, so the reset is what makes a second call return
// none.
std::optional<QString> SessionService::takeLoginPassword() {
    std::optional<QString> password = std::move(loginPassword_);
    loginPassword_.reset();
    return password;
}

void SessionService::dropLoginPassword() {
    if (loginPassword_) secure::wipe(*loginPassword_);
    loginPassword_.reset();
}

QCoro::Task<void> SessionService::logout() {
    dropLoginPassword();
    if (bridge_) {
        // The presence has to go out while the connection still stands.
        try {
            bridge_->sendPresence(QStringLiteral("offline"));
        } catch (...) {
            // Going offline is a courtesy; the disconnect below ends the session anyway.
        }
        bridge_->disconnect();
    }
    currentUsername_.reset();
    publish(false, std::nullopt);
    co_return;
}

void SessionService::setGhostMode(bool enabled) {
    if (enabled == ghostModeEnabled) return;
    ghostModeEnabled = enabled;
    if (bridge_) bridge_->sendPresence(enabled ? QStringLiteral("offline") : QStringLiteral("online"));
}

// In ghost mode nothing is sent, not even "offline".
void SessionService::announceOnline() {
    if (bridge_ && !ghostModeEnabled) bridge_->sendPresence(QStringLiteral("online"));
}

QCoro::Task<bool> SessionService::restoreSession() {
    co_return false;
}

// disposed_ is not cleared again, so publish() and the failure paths of login() stay silent from
// here on. The bridge itself is left connected.
void SessionService::dispose() {
    QObject::disconnect(bridgeSubscription_);
    bridgeSubscription_ = {};
    disposed_ = true;
}

}  // namespace brenvoly
