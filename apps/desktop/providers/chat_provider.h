#pragma once
// The chat engine: the one object that holds the logged-in user's conversations and messages,
// keeps them in step with the server over the WebSocket bridge, sends and receives end-to-end
// encrypted messages and announces every visible change with `changed()`. Built from six
// concerns, each a layer over the previous (see chat_state.h).
#include "desktop/providers/outgoing_message_sender.h"
#include "desktop/services/call_event_source.h"

namespace brenvoly {

class ChatProvider : public OutgoingMessageSender, public CallEventSource {
public:
    // The services are kept by the caller and must outlive the engine. `supportDir` is where the
    // message store keeps its files; without one (empty) the store fails every operation, and
    // the engine says so (it never keeps the messages anywhere else).
    ChatProvider(EncryptionService& encryption, FileUploadServiceBase& upload,
                 MessageRecallService& recall, PreKeyService& preKeys, SessionService& session,
                 WebSocketBridgeService& bridge, QString supportDir, ChatTimings timings = {},
                 QObject* parent = nullptr);
    ~ChatProvider() override;

    // The call frames as the call service takes them.
    QMetaObject::Connection connectCallEvents(QObject* context, std::function<void(const Json&)> handler) override;
    std::optional<QString> ownJid() const override { return currentUserJid(); }
    bool soundWanted() const override { return ChatState::soundWanted(); }
};

}  // namespace brenvoly
