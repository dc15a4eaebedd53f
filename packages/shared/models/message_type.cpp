/*
 * Maps content kinds to and from their index and their names. The index is the enumerator's own
 * value, so reordering the enum would reinterpret stored messages.
 */
#include "shared/models/message_type.h"

namespace brenvoly {

int messageTypeIndex(MessageType type) {
    return static_cast<int>(type);
}

std::optional<MessageType> messageTypeFromIndex(int index) {
    // The range is checked before the cast, with file as the last valid value; a kind added behind
    // it must replace it here.
    if (index < 0 || index > static_cast<int>(MessageType::file)) {
        return std::nullopt;
    }
    return static_cast<MessageType>(index);
}

QString messageTypeName(MessageType type) {
    switch (type) {
    case MessageType::text: return QStringLiteral("text");
    case MessageType::image: return QStringLiteral("image");
    case MessageType::video: return QStringLiteral("video");
    case MessageType::audio: return QStringLiteral("audio");
    case MessageType::file: return QStringLiteral("file");
    }
    return QStringLiteral("file");
}

// The comparison is case-sensitive, so "Image" gives file, just as an unknown name does.
MessageType messageTypeFromMediaName(const QString& name) {
    if (name == QLatin1String("image")) {
        return MessageType::image;
    }
    if (name == QLatin1String("video")) {
        return MessageType::video;
    }
    if (name == QLatin1String("audio")) {
        return MessageType::audio;
    }
    return MessageType::file;
}

}  // namespace brenvoly
