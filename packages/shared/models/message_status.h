#pragma once
// Delivery state of a chat message. Stored and sent as its index.
#include <QString>
#include <optional>

namespace brenvoly {

enum class MessageStatus {
    sending = 0,    // local echo of an outgoing message, not yet acknowledged
    sent = 1,       // the server accepted it
    delivered = 2,  // delivered to the peer; every incoming message starts here
    read = 3,       // the peer read it
};

int messageStatusIndex(MessageStatus status);
// None for an index outside 0..3.
std::optional<MessageStatus> messageStatusFromIndex(int index);
// "sending", "sent", "delivered", "read".
QString messageStatusName(MessageStatus status);
// Text form: "MessageStatus.sending" and so on.
QString toString(MessageStatus status);

}  // namespace brenvoly
