/*
 * Gathers the chat services into one ChatServices bundle of pointers for the base class, without
 * taking ownership here.
 */
#include "desktop/providers/chat_provider.h"

#include "desktop/services/message_store.h"

namespace brenvoly {

ChatProvider::ChatProvider(EncryptionService& encryption, FileUploadServiceBase& upload,
                           MessageRecallService& recall, PreKeyService& preKeys,
                           SessionService& session, WebSocketBridgeService& bridge,
                           QString supportDir, ChatTimings timings, QObject* parent)
    : OutgoingMessageSender(ChatServices{&encryption, &upload, &recall, &preKeys, &session, &bridge},
                            std::move(supportDir), timings, parent) {}

// Runs dispose() while the base classes and their members are still intact.
ChatProvider::~ChatProvider() { dispose(); }

// Qt drops the connection when either this object or context is destroyed.
QMetaObject::Connection ChatProvider::connectCallEvents(QObject* context, std::function<void(const Json&)> handler) {
    return connect(this, &ChatState::callEvent, context, std::move(handler));
}

}  // namespace brenvoly
