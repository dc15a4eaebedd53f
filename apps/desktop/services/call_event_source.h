#pragma once
// Where the call service takes the other party's signalling from: the chat engine hands on every
// call frame it receives as an event ({"type", ...payload}), knows the logged-in user and holds
// the user's choice on sounds. The engine sits above the services, so it offers itself to the call
// service through this.
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "shared/util/json_util.h"

namespace brenvoly {

class CallEventSource {
public:
    virtual ~CallEventSource() = default;
    // Runs `handler` in `context` for every call event from now on, as long as `context` lives.
    virtual QMetaObject::Connection connectCallEvents(QObject* context,
                                                      std::function<void(const Json&)> handler) = 0;
    // The logged-in user's JID, none while logged out.
    virtual std::optional<QString> ownJid() const = 0;
    // Whether the user wants sounds: a call rings only then.
    virtual bool soundWanted() const = 0;
};

}  // namespace brenvoly
