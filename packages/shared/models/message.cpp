/*
 * Keeps each message as a shared, constant record and derives from it what a chat shows. New and
 * changed records pass through record(), which holds the body's parsed JSON object beside the
 * text; the vapor, reaction and display methods read that object instead of parsing again. A
 * received body enters through fromBody, where forDisplay unfolds reply and media envelopes into
 * the other fields. Changing methods copy the data, edit the copy and wrap it in a new message, so
 * holders of the old record see no change.
 */
#include "shared/models/message.h"
#include "shared/util/local_time.h"
#include "shared/util/bounded_text.h"

#include "shared/models/message_body.h"

namespace brenvoly {

namespace {

// An absent value is written as null, so the key is still present in the JSON.
Json optionalText(const std::optional<QString>& value) {
    return value ? Json(json::toStd(*value)) : Json(nullptr);
}

// The JSON text form of a time: UTC with "Z", any other time as local time without a suffix.
Json isoTime(const QDateTime& time) {
    if (!time.isValid()) {
        return nullptr;
    }
    if (time.timeSpec() == Qt::UTC) {
        return json::toStd(json::isoUtc(time));
    }
    return json::toStd(localtime::toLocal(time).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

// The existing metadata laid over `map`: keys already present keep their value.
std::optional<Json> mergeMetadata(const std::optional<Json>& existing, const Json& map) {
    // With nothing to add, the existing metadata is returned as it is, even when it is absent or
    // not an object.
    if (!map.is_object() || map.empty()) {
        return existing;
    }
    Json merged = map;
    // Existing entries are written last and so win: {"a":1} with a map of {"a":2,"b":3} gives
    // {"a":1,"b":3}. Existing metadata that is not an object is dropped in favour of the map.
    if (existing && existing->is_object()) {
        for (auto it = existing->begin(); it != existing->end(); ++it) {
            merged[it.key()] = it.value();
        }
    }
    return merged;
}

// A JSON string comes out without its quotes; other values come out as their JSON text, so the
// number 5 becomes "5".
QString textForm(const Json& value) {
    if (value.is_string()) {
        return json::fromStd(value.get<std::string>());
    }
    return json::fromStd(json::dump(value));
}

}  // namespace

Message::Message(QString id, QString fromJid, QString toJid, QString body, MessageType type, QDateTime timestamp,
                 MessageStatus status, std::optional<QString> threadId, std::optional<QString> subject,
                 std::optional<QString> replyToId, std::optional<Json> metadata)
    : d_(record(Data{std::move(id), std::move(fromJid), std::move(toJid), std::move(body), type, std::move(timestamp),
                     status, std::move(threadId), std::move(subject), std::move(replyToId), std::move(metadata), nullptr})) {}

// The only place that sets bodyObject. Callers that change a message pass the old record as
// `previous`, so a new status or new metadata costs no second parse of the body.
std::shared_ptr<const Message::Data> Message::record(Data d, const Data* previous) {
    // The same text buffer (shared, so never changed in place) is the same body.
    if (previous && previous->body.constData() == d.body.constData() && previous->body.size() == d.body.size()) {
        // The old record is still alive during this call, so its buffer can't have been freed and
        // reused for another text; equal address and length therefore mean equal text.
        d.bodyObject = previous->bodyObject;
    } else if (auto object = MessageBody::parseObject(d.body)) {
        d.bodyObject = std::make_shared<const Json>(std::move(*object));
    } else {
        // Needed because a copied Data brings the old body's object along; left in place, it would
        // describe a text that is gone.
        d.bodyObject = nullptr;
    }
    return std::make_shared<const Data>(std::move(d));
}

// Starts out as a delivered text message; forDisplay may then change the type, for example to
// image for a media body.
Message Message::fromBody(QString id, QString fromJid, QString toJid, QString body, QDateTime timestamp) {
    return Message(std::move(id), std::move(fromJid), std::move(toJid), std::move(body), MessageType::text,
                   std::move(timestamp), MessageStatus::delivered)
        .forDisplay();
}

Message Message::copyWith(const MessageChanges& changes) const {
    Data d = *d_;
    // An empty body counts as no change, and so does an empty reply id below, so this method can't
    // clear either of them.
    if (changes.body && !changes.body->isEmpty()) {
        d.body = *changes.body;
    }
    // An empty object or null also counts as no change. Other metadata replaces the old value as a
    // whole; use withMetadataMerged to keep existing keys.
    if (changes.metadata && !(changes.metadata->is_object() && changes.metadata->empty()) &&
        !changes.metadata->is_null()) {
        d.metadata = *changes.metadata;
    }
    if (changes.replyToId && !changes.replyToId->isEmpty()) {
        d.replyToId = *changes.replyToId;
    }
    if (changes.status) {
        d.status = *changes.status;
    }
    if (changes.type) {
        d.type = *changes.type;
    }
    return Message(record(std::move(d), d_.get()));
}

Message Message::withMetadataMerged(const Json& map, std::optional<QString> body, std::optional<QString> replyToId,
                                    std::optional<MessageType> type) const {
    Data d = *d_;
    d.metadata = mergeMetadata(d_->metadata, map);
    // Unlike in copyWith, an empty string is taken over here, so a reply envelope with an empty
    // text does not leave its raw JSON as the body.
    if (body) {
        d.body = *body;
    }
    if (replyToId) {
        d.replyToId = *replyToId;
    }
    if (type) {
        d.type = *type;
    }
    return Message(record(std::move(d), d_.get()));
}

Json Message::toJson() const {
    Json j = Json::object();
    j["id"] = json::toStd(d_->id);
    j["fromJid"] = json::toStd(d_->fromJid);
    j["toJid"] = json::toStd(d_->toJid);
    // The raw text is written; the parsed object is left out because record() can rebuild it from
    // the body.
    j["body"] = json::toStd(d_->body);
    j["type"] = messageTypeIndex(d_->type);
    j["timestamp"] = isoTime(d_->timestamp);
    j["status"] = messageStatusIndex(d_->status);
    j["threadId"] = optionalText(d_->threadId);
    j["subject"] = optionalText(d_->subject);
    j["replyToId"] = optionalText(d_->replyToId);
    j["metadata"] = d_->metadata ? *d_->metadata : Json(nullptr);
    return j;
}

QString Message::encodeReplyBody(const QString& text, const QString& preview, const QString& replyToId,
                                 const QString& senderUserName) {
    Json j = Json::object();
    j["text"] = json::toStd(text);
    j["replyTo"] = MessageBody::replyToObject(replyToId, senderUserName, preview);
    return json::fromStd(json::dump(j));
}

QString Message::encodeVaporBody(const QString& text, int seconds, const QString& replyToId,
                                 const QString& replySender, const QString& replyPreview) {
    Json j = Json::object();
    j["vapor"] = true;
    j["text"] = json::toStd(text);
    // -1 is the in-memory mark for "afterRead", and vaporTimerSeconds maps it back; 30 is written
    // as the number 30.
    j["vaporTimer"] = seconds == -1 ? Json("afterRead") : Json(seconds);
    // Without a reply id the key is left out altogether, and forDisplay then returns the message
    // unchanged.
    if (!replyToId.isEmpty()) {
        j["replyTo"] = MessageBody::replyToObject(replyToId, replySender, replyPreview);
    }
    return json::fromStd(json::dump(j));
}

QString Message::encodeReactionBody(const QString& emoji, const QString& targetMessageId) {
    Json j = Json::object();
    j["reaction"] = json::toStd(emoji);
    j["toMessage"] = json::toStd(targetMessageId);
    return json::fromStd(json::dump(j));
}

QString Message::previewForReply(const QString& text, int max) {
    return boundedText(text, max < 0 ? 0 : max);
}

Message Message::forDisplay() const {
    const Json* object = d_->bodyObject.get();
    if (!object) {
        return *this;
    }
    // Tested first because a vapor body with a reply has "text" and "replyTo" just as a reply
    // envelope does. Unfolding it as a reply would replace the body with the bare text, and
    // isVapor and the timer would be lost.
    if (MessageBody::isVapor(*object)) {
        auto replyTo = object->find("replyTo");
        if (replyTo == object->end()) {
            return *this;
        }
        auto reference = MessageBody::parseReplyReference(*replyTo);
        if (!reference) {
            return *this;
        }
        // Only metadata and the reply id change; the body stays JSON because the vapor methods
        // still need it.
        return withMetadataMerged(MessageBody::replyFallback(*reference), std::nullopt, reference->id, std::nullopt);
    }
    if (auto reference = MessageBody::replyEnvelope(*object)) {
        // The body shrinks to the inner text, and record() parses that anew: a plain "hi" has no
        // object, so a second forDisplay leaves the message alone.
        return withMetadataMerged(MessageBody::replyFallback(*reference),
                                  json::fromStd(object->at("text").get<std::string>()), reference->id, std::nullopt);
    }
    if (MessageBody::isMedia(*object)) {
        // The whole media object goes into the metadata, where existing keys keep their value, and
        // the body stays JSON. Running this again therefore adds nothing new.
        return withMetadataMerged(*object, std::nullopt, std::nullopt, MessageBody::mediaType(*object));
    }
    return *this;
}

bool Message::isVapor() const {
    const Json* object = d_->bodyObject.get();
    return object && MessageBody::isVapor(*object);
}

std::optional<Json> Message::vaporPayload() const {
    if (!isVapor()) {
        return std::nullopt;
    }
    return *d_->bodyObject;
}

QString Message::vaporDisplayText() const {
    if (!isVapor()) {
        return d_->body;
    }
    const Json* payload = d_->bodyObject.get();
    auto text = payload->find("text");
    // A vapor message without a usable text shows as empty rather than as its raw JSON.
    if (text == payload->end() || !text->is_string()) {
        return QString();
    }
    return json::fromStd(text->get<std::string>());
}

std::optional<int> Message::vaporTimerSeconds() const {
    if (!isVapor()) {
        return std::nullopt;
    }
    const Json* payload = d_->bodyObject.get();
    // `at` throws on a missing key, so isVapor must accept only objects that have a "vaporTimer".
    const Json& timer = payload->at("vaporTimer");
    if (timer.is_string()) {
        if (timer.get<std::string>() == "afterRead") {
            return -1;
        }
        return std::nullopt;
    }
    if (timer.is_number_integer()) {
        // Also covers unsigned values; anything outside int is not a lifetime.
        if (timer.is_number_unsigned()) {
            const auto v = timer.get<std::uint64_t>();
            // Compared as unsigned before the cast, so 2147483648 gives none instead of wrapping
            // to a negative number.
            return v <= static_cast<std::uint64_t>(INT32_MAX) ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
        }
        const auto v = timer.get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) {
            return std::nullopt;
        }
        return static_cast<int>(v);
    }
    if (timer.is_number_float()) {
        const double v = timer.get<double>();
        // The range is tested first because casting a double outside int is undefined; NaN fails
        // there too. 30.0 gives 30, while 30.5 does not survive the cast unchanged and gives none.
        if (v >= INT32_MIN && v <= INT32_MAX && v == static_cast<double>(static_cast<int>(v))) {
            return static_cast<int>(v);
        }
    }
    return std::nullopt;
}

bool Message::isReaction() const {
    const Json* object = d_->bodyObject.get();
    return object && MessageBody::isReaction(*object);
}

std::optional<Json> Message::reactionPayload() const {
    if (!isReaction()) {
        return std::nullopt;
    }
    return *d_->bodyObject;
}

QMap<QString, QString> Message::reactions() const {
    QMap<QString, QString> map;
    if (!d_->metadata || !d_->metadata->is_object()) {
        return map;
    }
    auto it = d_->metadata->find("reactions");
    if (it == d_->metadata->end() || !it->is_object()) {
        return map;
    }
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        map.insert(json::fromStd(entry.key()), textForm(entry.value()));
    }
    return map;
}

// Works as a toggle with one reaction per user: the same emoji again removes it, a different one
// replaces it.
Message Message::addReaction(const QString& userName, const QString& emoji) const {
    QMap<QString, QString> map = reactions();
    auto it = map.find(userName);
    if (it != map.end() && it.value() == emoji) {
        map.erase(it);
    } else {
        map.insert(userName, emoji);
    }
    Json reactionsJson = Json::object();
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        reactionsJson[json::toStd(entry.key())] = json::toStd(entry.value());
    }
    Data d = *d_;
    Json metadata = (d_->metadata && d_->metadata->is_object()) ? *d_->metadata : Json::object();
    // Other metadata keys are kept. After the last reaction is removed, "reactions" stays as an
    // empty object.
    metadata["reactions"] = std::move(reactionsJson);
    d.metadata = std::move(metadata);
    return Message(record(std::move(d), d_.get()));
}

QString Message::previewText() const {
    // Checked before the type so that the hidden text does not show up in a preview.
    if (isVapor()) {
        return QStringLiteral("💨 Vapor-Nachricht");
    }
    switch (d_->type) {
    case MessageType::image: return QStringLiteral("📷 Foto");
    case MessageType::video: return QStringLiteral("🎥 Video");
    case MessageType::audio: return QStringLiteral("🎤 Sprachnachricht");
    case MessageType::file: return QStringLiteral("📎 Datei");
    case MessageType::text: break;
    }
    return d_->body;
}

// An exact, case-sensitive comparison: both JIDs must have the same normalised form, as one with a
// resource would not match.
bool Message::isOutgoing(const QString& jid) const {
    return d_->fromJid == jid;
}

bool Message::operator==(const Message& other) const {
    // Copies of a message share one record, so the common case needs no field comparison.
    if (d_ == other.d_) {
        return true;
    }
    const Data& a = *d_;
    const Data& b = *other.d_;
    // bodyObject is left out because it follows from the body. Timestamps compare as instants, so
    // a UTC time equals the same moment in local time although toJson writes them differently.
    return a.id == b.id && a.fromJid == b.fromJid && a.toJid == b.toJid && a.body == b.body && a.type == b.type &&
           a.timestamp == b.timestamp && a.status == b.status && a.threadId == b.threadId && a.subject == b.subject &&
           a.replyToId == b.replyToId && a.metadata == b.metadata;
}

}  // namespace brenvoly
