#pragma once
// One call of WebSocketClient::connect: its channel and its authentication result, completed
// at most once. Events of a channel whose attempt is no longer the client's current one are
// ignored, so a replaced channel cannot change the state of the one that followed it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include "shared/util/secure_wipe.h"

namespace brenvoly {

class ConnectAttempt : public QObject {
    Q_OBJECT
public:
    QPointer<QWebSocket> channel;
    QString username;
    QString password;
    bool pending = true;     // the auth result is not yet known
    bool result = false;
    bool listening = true;   // incoming messages are still handled
    bool opened = false;     // the WebSocket handshake completed

    ~ConnectAttempt() override { secure::wipe(password); }

    // Completes the auth result once; later calls change nothing.
    void complete(bool ok) {
        if (!pending) {
            return;
        }
        pending = false;
        result = ok;
        emit finished(ok);
    }

signals:
    void finished(bool ok);
};

}  // namespace brenvoly
