#pragma once
// One chat message. Immutable: every change builds a copy (copyWith, addReaction, forDisplay).
// Copies share one record, so `isSameRecord` tells whether two values are the very same message
// object (the timeline cache relies on that to spot replaced messages). The body is read once,
// when the record is built: whether it is a JSON object (vapor, reaction, media, reply) is kept
// with the record, so asking a message what it is never parses its body again.
#include "shared/models/message_status.h"
#include "shared/models/message_type.h"
#include "shared/util/json_util.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

namespace brenvoly {

// Fields a copy may replace. An omitted field, an empty text and an empty metadata map keep the
// current value. Use with designated initialisers: m.copyWith({.status = MessageStatus::read}).
struct MessageChanges {
    std::optional<QString> body{};
    std::optional<Json> metadata{};
    std::optional<QString> replyToId{};
    std::optional<MessageStatus> status{};
    std::optional<MessageType> type{};
};

class Message {
public:
    Message(QString id, QString fromJid, QString toJid, QString body, MessageType type, QDateTime timestamp,
            MessageStatus status, std::optional<QString> threadId = std::nullopt,
            std::optional<QString> subject = std::nullopt, std::optional<QString> replyToId = std::nullopt,
            std::optional<Json> metadata = std::nullopt);

    // A received or restored message: type text, status delivered, passed through forDisplay.
    static Message fromBody(QString id, QString fromJid, QString toJid, QString body, QDateTime timestamp);

    const QString& id() const { return d_->id; }
    const QString& fromJid() const { return d_->fromJid; }
    const QString& toJid() const { return d_->toJid; }
    const QString& body() const { return d_->body; }
    MessageType type() const { return d_->type; }
    const QDateTime& timestamp() const { return d_->timestamp; }
    MessageStatus status() const { return d_->status; }
    const std::optional<QString>& threadId() const { return d_->threadId; }
    const std::optional<QString>& subject() const { return d_->subject; }
    const std::optional<QString>& replyToId() const { return d_->replyToId; }
    // A JSON object, or none when the message has no metadata at all.
    const std::optional<Json>& metadata() const { return d_->metadata; }

    // id, fromJid, toJid and timestamp are always kept.
    Message copyWith(const MessageChanges& changes) const;

    // {"id", "fromJid", "toJid", "body", "type", "timestamp", "status", "threadId", "subject",
    //  "replyToId", "metadata"}; indices for the enums, empty optionals as null.
    Json toJson() const;

    // Bodies (static, answer the JSON text).
    static QString encodeReplyBody(const QString& text, const QString& preview, const QString& replyToId,
                                   const QString& senderUserName);
    // `seconds` -1 is written as "afterRead". "replyTo" only with a non-empty `replyToId`.
    static QString encodeVaporBody(const QString& text, int seconds, const QString& replyToId = {},
                                   const QString& replySender = {}, const QString& replyPreview = {});
    static QString encodeReactionBody(const QString& emoji, const QString& targetMessageId);
    // The text itself when it has at most `max` UTF-16 units, else its first `max` units and "…".
    // The cut never splits a surrogate pair or a grapheme cluster: it then keeps less.
    static QString previewForReply(const QString& text, int max = 80);

    // The message as the chat shows it: reply and media bodies unpacked into fields and metadata.
    Message forDisplay() const;
    bool isVapor() const;
    std::optional<Json> vaporPayload() const;
    // A vapor message's "text" (empty when missing or not a string); any other message's body.
    QString vaporDisplayText() const;
    // -1 for "afterRead", the whole number of seconds, none when not vapor or not a number.
    std::optional<int> vaporTimerSeconds() const;
    bool isReaction() const;
    std::optional<Json> reactionPayload() const;
    // The body read as a JSON object when the record was built; null when the body is no object.
    const Json* bodyObject() const { return d_->bodyObject.get(); }
    // User name to emoji, from the metadata's "reactions" object.
    QMap<QString, QString> reactions() const;
    // Toggles `userName`'s reaction: the same emoji again removes it, another one replaces it.
    Message addReaction(const QString& userName, const QString& emoji) const;
    // One line for lists and reply previews.
    QString previewText() const;
    // fromJid equals `jid` exactly.
    bool isOutgoing(const QString& jid) const;

    // Both values are the very same record (copies of one another, not rebuilt).
    bool isSameRecord(const Message& other) const { return d_ == other.d_; }
    // Field-by-field equality.
    bool operator==(const Message& other) const;
    bool operator!=(const Message& other) const { return !(*this == other); }

private:
    struct Data {
        QString id;
        QString fromJid;
        QString toJid;
        QString body;
        MessageType type;
        QDateTime timestamp;
        MessageStatus status;
        std::optional<QString> threadId;
        std::optional<QString> subject;
        std::optional<QString> replyToId;
        std::optional<Json> metadata;
        // The body as a JSON object, read once from `body` (null when it is none).
        std::shared_ptr<const Json> bodyObject;
    };
    // The record with its body read; `bodyObject` is taken over from `previous` when the body is
    // the same text.
    static std::shared_ptr<const Data> record(Data d, const Data* previous = nullptr);
    explicit Message(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    Message withMetadataMerged(const Json& map, std::optional<QString> body, std::optional<QString> replyToId,
                               std::optional<MessageType> type) const;

    std::shared_ptr<const Data> d_;
};

}  // namespace brenvoly
