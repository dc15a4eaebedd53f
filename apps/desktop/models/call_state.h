#pragma once
// The state of the one call the call service holds, and the record of a ringing incoming call.
#include <QMetaType>
#include <QString>

namespace brenvoly {

enum class CallState { idle, connecting, ringing, connected, ended };

// "CallState." followed by the value's name.
inline QString toString(CallState state) {
    switch (state) {
        case CallState::idle: return QStringLiteral("CallState.idle");
        case CallState::connecting: return QStringLiteral("CallState.connecting");
        case CallState::ringing: return QStringLiteral("CallState.ringing");
        case CallState::connected: return QStringLiteral("CallState.connected");
        case CallState::ended: return QStringLiteral("CallState.ended");
    }
    return {};
}

struct IncomingCall {
    QString callId;
    QString from;     // the caller exactly as the invite names it
    bool isVideo = false;
    QString reason;   // the caller's subject line, "" when none
    bool operator==(const IncomingCall&) const = default;
};

}  // namespace brenvoly

Q_DECLARE_METATYPE(brenvoly::CallState)
Q_DECLARE_METATYPE(brenvoly::IncomingCall)
