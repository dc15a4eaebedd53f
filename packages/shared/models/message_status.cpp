/*
 * Converts the delivery state to and from its index and to text; the index is the enumerator's own
 * value, so reordering the enum would change the meaning of stored numbers.
 */
#include "shared/models/message_status.h"

namespace brenvoly {

int messageStatusIndex(MessageStatus status) {
    return static_cast<int>(status);
}

std::optional<MessageStatus> messageStatusFromIndex(int index) {
    // The bound is the last enumerator: 3 gives read, 4 gives none. A state added after read needs
    // this bound moved.
    if (index < 0 || index > static_cast<int>(MessageStatus::read)) {
        return std::nullopt;
    }
    return static_cast<MessageStatus>(index);
}

QString messageStatusName(MessageStatus status) {
    switch (status) {
    case MessageStatus::sending: return QStringLiteral("sending");
    case MessageStatus::sent: return QStringLiteral("sent");
    case MessageStatus::delivered: return QStringLiteral("delivered");
    case MessageStatus::read: return QStringLiteral("read");
    }
    return QStringLiteral("sending");
}

QString toString(MessageStatus status) {
    return QStringLiteral("MessageStatus.") + messageStatusName(status);
}

}  // namespace brenvoly
