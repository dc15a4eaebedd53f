#pragma once
// The login session on top of the WebSocket bridge: logs a user in and out, tells who is
// logged in (signals `isLoggedIn` and `currentUser`), keeps the last failure text for the
// login screen, and holds the run's ghost-mode and undo-send settings (memory only).
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/services/websocket_bridge_service.h"

namespace brenvoly {

class SessionService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultLoginWait{20000};

    explicit SessionService(std::chrono::milliseconds loginWait = kDefaultLoginWait, QObject* parent = nullptr);
    ~SessionService() override;

    void setWebSocketBridge(WebSocketBridgeService* bridge);
    // True when logged in. Throws std::logic_error without a bridge; every other failure is
    // answered with false and a text in lastError().
    QCoro::Task<bool> login(QString username, QString password);
    QCoro::Task<void> logout();
    // There is no automatic login.
    QCoro::Task<bool> restoreSession();
    void dispose();

    const std::optional<QString>& currentUsername() const { return currentUsername_; }
    // The password of the login that just succeeded, held in memory only until the per-login
    // set-up takes it to derive the history backup and draft keys. Taking it leaves none here;
    // a logout or a later failed login drops it too.
    std::optional<QString> takeLoginPassword();
    const std::optional<QString>& lastError() const { return lastError_; }

    // Settings of this run, read and written directly by the settings screens.
    bool ghostModeEnabled = false;
    // Switches ghost mode and tells the server at once: "offline" when it starts, "online" when
    // it ends (nothing without a connection, nothing when the flag does not change).
    void setGhostMode(bool enabled);
    // Reports "online" unless ghost mode holds; the composition root calls it after login.
    void announceOnline();
    bool undoSendEnabled = true;
    int undoSendSeconds = 30;

signals:
    void isLoggedIn(bool loggedIn);
    void currentUser(const std::optional<QString>& username);

private:
    void publish(bool loggedIn, const std::optional<QString>& user);
    void dropLoginPassword();

    std::chrono::milliseconds loginWait_;
    QPointer<WebSocketBridgeService> bridge_;
    QMetaObject::Connection bridgeSubscription_;
    std::optional<QString> currentUsername_;
    std::optional<QString> lastError_;
    std::optional<QString> loginPassword_;
    bool disposed_ = false;
};

}  // namespace brenvoly
