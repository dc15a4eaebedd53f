/*
 * Recognises the JSON envelopes that travel in a chat body and takes them apart. Text enters
 * through parseObject; the predicates and readers then work on the resulting object, so one parse
 * can answer several questions. Both spellings of a reply target, a bare id and an object, are
 * resolved in parseReplyReference, while replyFallback and replyToObject turn reply data back into
 * JSON. No state is kept between calls.
 */
#include "shared/models/message_body.h"

namespace brenvoly {

namespace {

// An empty string counts as missing here, which is how ReplyReference can promise that its present
// fields are never empty.
std::optional<QString> nonEmptyString(const Json& obj, const char* key) {
    std::optional<QString> s = json::optString(obj, key);
    if (!s || s->isEmpty()) {
        return std::nullopt;
    }
    return s;
}

}  // namespace

std::optional<Json> MessageBody::parseObject(const QString& body) {
    // Testing the first character spares ordinary text the UTF-8 conversion and the parse. A body
    // with a space before the brace therefore stays plain text.
    if (body.isEmpty() || body.at(0) != QLatin1Char('{')) {
        return std::nullopt;
    }
    const QByteArray utf8 = body.toUtf8();
    // The view only borrows the bytes of utf8, so that array must stay alive until the parse has
    // finished.
    return json::parseObject(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::optional<ReplyReference> MessageBody::parseReplyReference(const Json& value) {
    if (value.is_string()) {
        QString id = json::fromStd(value.get<std::string>());
        if (id.isEmpty()) {
            return std::nullopt;
        }
        return ReplyReference{id, std::nullopt, std::nullopt};
    }
    if (value.is_object()) {
        auto id = nonEmptyString(value, "id");
        if (!id) {
            return std::nullopt;
        }
        // Only the id decides success: {"id":"m1","from":"","preview":"Hi"} gives m1 with no
        // sender and the preview "Hi".
        return ReplyReference{*id, nonEmptyString(value, "from"), nonEmptyString(value, "preview")};
    }
    return std::nullopt;
}

Json MessageBody::replyFallback(const ReplyReference& reference) {
    Json map = Json::object();
    if (reference.from) {
        map["replyFallbackSender"] = json::toStd(*reference.from);
    }
    if (reference.preview) {
        map["replyFallbackText"] = json::toStd(*reference.preview);
    }
    return map;
}

Json MessageBody::replyToObject(const QString& id, const QString& from, const QString& preview) {
    Json replyTo = Json::object();
    replyTo["id"] = json::toStd(id);
    if (!from.isEmpty()) {
        replyTo["from"] = json::toStd(from);
    }
    if (!preview.isEmpty()) {
        replyTo["preview"] = json::toStd(preview);
    }
    return replyTo;
}

bool MessageBody::isVapor(const Json& object) {
    return object.is_object() && object.contains("vapor") && object.contains("vaporTimer");
}

bool MessageBody::isReaction(const Json& object) {
    return object.is_object() && object.contains("reaction") && object.contains("toMessage");
}

bool MessageBody::isMedia(const Json& object) {
    if (!object.is_object()) {
        return false;
    }
    auto url = object.find("fileUrl");
    if (url == object.end() || url->is_null()) {
        return false;
    }
    auto type = object.find("type");
    // A missing "type" is accepted, and mediaType then answers file; a "type" of 5 means the
    // object is not media at all.
    return type == object.end() || type->is_string();
}

MessageType MessageBody::mediaType(const Json& object) {
    auto type = object.is_object() ? object.find("type") : object.end();
    if (!object.is_object() || type == object.end() || !type->is_string()) {
        return MessageType::file;
    }
    return messageTypeFromMediaName(json::fromStd(type->get<std::string>()));
}

std::optional<ReplyReference> MessageBody::replyEnvelope(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto text = object.find("text");
    if (text == object.end() || !text->is_string()) {
        return std::nullopt;
    }
    auto replyTo = object.find("replyTo");
    if (replyTo == object.end()) {
        return std::nullopt;
    }
    return parseReplyReference(*replyTo);
}

}  // namespace brenvoly
