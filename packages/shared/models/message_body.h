#pragma once
// The JSON bodies carried inside a message body: reply, vapor, reaction and media. A body is
// read as JSON only when its very first character is "{" and it parses as a JSON object;
// anything else is plain text, and no reader here fails on it.
#include "shared/models/message_type.h"
#include "shared/util/json_util.h"

#include <QString>
#include <optional>

namespace brenvoly {

// A parsed reply target: `id` is never empty; `from` and `preview` are never empty when present.
struct ReplyReference {
    QString id;
    std::optional<QString> from;
    std::optional<QString> preview;
};

class MessageBody {
public:
    // The decoded object, or none for plain text, invalid JSON or JSON that is not an object.
    static std::optional<Json> parseObject(const QString& body);

    // A non-empty string gives a reference with that id alone; an object whose "id" is a
    // non-empty string gives that id with its non-empty string "from" and "preview"; else none.
    static std::optional<ReplyReference> parseReplyReference(const Json& value);
    // "replyFallbackSender" and "replyFallbackText", each only when the reference has it.
    static Json replyFallback(const ReplyReference& reference);
    // {"id", "from" (when non-empty), "preview" (when non-empty)}.
    static Json replyToObject(const QString& id, const QString& from, const QString& preview);

    // Holds both "vapor" and "vaporTimer", whatever their values.
    static bool isVapor(const Json& object);
    // Holds both "reaction" and "toMessage", whatever their values.
    static bool isReaction(const Json& object);
    // Holds a non-null "fileUrl" and a "type" that is a string or absent.
    static bool isMedia(const Json& object);
    // The message type of a media body ("image", "video", "audio"; anything else `file`).
    static MessageType mediaType(const Json& object);
    // Text, "text" string and a "replyTo" that parses as a reference; none otherwise.
    static std::optional<ReplyReference> replyEnvelope(const Json& object);
};

}  // namespace brenvoly
