#include "desktop/providers/chat_provider.h"

#include "desktop/services/message_store.h"

namespace brenvoly {

ChatProvider::ChatProvider(EncryptionService& encryption, FileUploadServiceBase& upload,
                           MessageRecallService& recall, PreKeyService& preKeys,
                           SessionService& session, WebSocketBridgeService& bridge,
                           QString supportDir, ChatTimings timings, QObject* parent)
    : OutgoingMessageSender(ChatServices{&encryption, &upload, &recall, &preKeys, &session, &bridge},
                            std::move(supportDir), timings, parent) {}

ChatProvider::~ChatProvider() { dispose(); }

}  // namespace brenvoly
