/*
 * Builds the messages the chat tests feed to widgets, as a chat between two fixed addresses. The
 * recipient is derived from the sender, so a test names one side at most. Plain text is returned
 * as built, while media, vapor and reply bodies are encoded first and then passed through
 * forDisplay(), which gives the form the widgets get.
 */
#pragma once
// Messages for the chat component tests.
#include <QDateTime>
#include <QTimeZone>
#include <ostream>

#include "shared/models/message.h"

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace brenvoly::testmsg {

inline const QString me = QStringLiteral("anna@brenvoly.de");
inline const QString peer = QStringLiteral("ben@brenvoly.de");

// A fixed day in UTC, so no result depends on the clock or zone of the machine.
inline QDateTime at(int h, int m, int s = 0) {
    return QDateTime(QDate(2026, 3, 14), QTime(h, m, s), QTimeZone::utc());
}

inline Message text(const QString& id, const QString& body, const QDateTime& ts = at(9, 5), const QString& from = peer,
                    MessageStatus status = MessageStatus::delivered) {
    return Message(id, from, from == me ? peer : me, body, MessageType::text, ts, status);
}

// A media message as it arrives (JSON body), in its display form.
inline Message media(const QString& id, const char* type, Json body, const QDateTime& ts = at(9, 5),
                     const QString& from = peer) {
    // The kind travels inside the JSON body; the message itself is still created as
    // MessageType::text.
    body["type"] = type;
    return Message(id, from, from == me ? peer : me, json::fromStd(json::dump(body)), MessageType::text, ts,
                   MessageStatus::delivered)
        .forDisplay();
}

inline Message vapor(const QString& id, const QString& body, int seconds, const QDateTime& ts = at(9, 5),
                     const QString& from = peer) {
    return Message(id, from, from == me ? peer : me, Message::encodeVaporBody(body, seconds), MessageType::text, ts,
                   MessageStatus::delivered)
        .forDisplay();
}

inline Message reply(const QString& id, const QString& textBody, const QString& toId, const QDateTime& ts = at(9, 6),
                     const QString& from = peer) {
    return Message(id, from, from == me ? peer : me,
                   Message::encodeReplyBody(textBody, QStringLiteral("vorher"), toId, QStringLiteral("anna")),
                   MessageType::text, ts, MessageStatus::delivered)
        .forDisplay();
}

// Keys in meta win over those already there, and the rest stay: a fileName of 42 replaces an
// earlier one but leaves fileUrl alone. Metadata that is absent or no object counts as empty.
inline Message withMeta(const Message& m, Json meta) {
    Json merged = (m.metadata() && m.metadata()->is_object()) ? *m.metadata() : Json::object();
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        merged[it.key()] = it.value();
    }
    return m.copyWith({.metadata = merged});
}

}  // namespace brenvoly::testmsg
