#pragma once
// Kind of content of a chat message. Stored and sent as its index.
#include <QString>
#include <optional>

namespace brenvoly {

enum class MessageType { text = 0, image = 1, video = 2, audio = 3, file = 4 };

int messageTypeIndex(MessageType type);
// None for an index outside 0..4.
std::optional<MessageType> messageTypeFromIndex(int index);
// "text", "image", "video", "audio", "file".
QString messageTypeName(MessageType type);
// The media body's "type": "image", "video" and "audio" map to their value, anything else to `file`.
MessageType messageTypeFromMediaName(const QString& name);

}  // namespace brenvoly
