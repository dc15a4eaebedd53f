/*
 * Turns one message into the plain strings, flags and enum values that a chat bubble shows,
 * without touching a widget. describeBubble() picks the body, the fill and the marks;
 * bubbleAccessibleLabel() builds the spoken counterpart on top of messageDisplayText(). Both send
 * message text through bubbleShownText(), so the painted and the spoken version share the same
 * bounds. Nothing is kept between calls: a result follows from the arguments and, for times, the
 * local time zone.
 */
#include "brenvoly_ui/chat/bubble_content.h"

#include "shared/models/jid.h"
#include "shared/util/local_time.h"

#include <QStringList>
#include <algorithm>

namespace brenvoly {

namespace {

// The body's "fileName" when the body is a JSON object: none when it is not one.
std::optional<QString> bodyFileName(const Message& m) {
    const Json* object = m.bodyObject();
    if (!object) {
        return std::nullopt;
    }
    return json::string(*object, "fileName");
}

// A carriage return is not a break here, so "\r\n" counts once, through its '\n'.
bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

}  // namespace

QString bubbleShownText(const QString& text, bool* cut) {
    // The scan ends at the unit bound at the latest, so its cost does not grow with the length of
    // the message.
    qsizetype end = std::min(text.size(), kBubbleTextMaxUnits);
    bool atLineBreak = false;
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (isLineBreak(text.at(i)) && ++lines > kBubbleTextMaxLines) {
            // A cut in front of a break cannot split a surrogate pair, so left() is enough for it
            // below. The unit bound may fall anywhere and goes through boundedText() instead.
            end = i;
            atLineBreak = true;
            break;
        }
    }
    const bool shortened = end < text.size();
    if (cut) {
        *cut = shortened;
    }
    if (!shortened) {
        return text;
    }
    // Before the first line break too many, or at the unit bound.
    return atLineBreak ? text.left(end) + QChar(0x2026) : boundedText(text, end);
}

bool metadataFlag(const Message& message, const char* key) {
    const auto& meta = message.metadata();
    // Metadata can be absent or be JSON of another kind; both must be ruled out before find()
    // looks up a key.
    if (!meta || !meta->is_object()) {
        return false;
    }
    auto it = meta->find(key);
    // The type is checked before the value is read, so the text "true" or the number 1 counts as
    // not set.
    return it != meta->end() && it->is_boolean() && it->get<bool>();
}

QString metadataText(const Message& message, const char* key) {
    const auto& meta = message.metadata();
    if (!meta || !meta->is_object()) {
        return QString();
    }
    auto it = meta->find(key);
    // Missing and wrongly typed values both come back empty, so a caller can test isEmpty() for
    // its fallback, as the video case in messageDisplayText() does.
    if (it == meta->end() || !it->is_string()) {
        return QString();
    }
    return json::fromStd(it->get<std::string>());
}

QString formatVaporTimer(std::optional<int> seconds) {
    if (!seconds || *seconds < 1) {
        return QStringLiteral("nach Lesen");
    }
    const int s = *seconds;
    if (s < 60) {
        return QString::number(s) + QLatin1Char('s');
    }
    // Hours are tested before minutes, so 3600 gives "1h" and not "60m". Both divisions round
    // down: 90 gives "1m", 7199 gives "1h".
    if (s >= 3600) {
        return QString::number(s / 3600) + QLatin1Char('h');
    }
    return QString::number(s / 60) + QLatin1Char('m');
}

QString formatCountdown(int seconds) {
    // A countdown that has run past zero stays at "0:00". Minutes are not split into hours: 125
    // gives "2:05", 3600 gives "60:00".
    const int s = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString formatBubbleTime(const QDateTime& time) {
    return localtime::toLocal(time).toString(QStringLiteral("HH:mm"));
}

QString statusWord(MessageStatus status) {
    switch (status) {
    case MessageStatus::sending: return QStringLiteral("wird gesendet");
    case MessageStatus::sent: return QStringLiteral("gesendet");
    case MessageStatus::delivered: return QStringLiteral("zugestellt");
    case MessageStatus::read: return QStringLiteral("gelesen");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new status is not handled.
    return QString();
}

QString messageDisplayText(const Message& m) {
    // Vapor is tested before the type, so a vapor image shows its vapor text and not its file
    // name.
    if (m.isVapor()) {
        return QStringLiteral("💨 ") + m.vaporDisplayText();
    }
    switch (m.type()) {
    case MessageType::image: {
        auto name = bodyFileName(m);
        // A body that is no JSON object holds no media description and is shown as it stands; an
        // object with an empty name gets the generic word instead.
        if (!name) {
            return m.body();
        }
        return QStringLiteral("📷 ") + (name->isEmpty() ? QStringLiteral("Bild") : *name);
    }
    case MessageType::audio: return QStringLiteral("🎤 Sprachnachricht");
    case MessageType::file: {
        auto name = bodyFileName(m);
        if (!name) {
            return m.body();
        }
        return QStringLiteral("📎 ") + (name->isEmpty() ? QStringLiteral("Datei") : *name);
    }
    case MessageType::video: {
        // A video's body is its media description; show its name like the other media.
        QString name = metadataText(m, "fileName");
        // The metadata name wins over the one in the body. A body that is no object ends as
        // "Video" here, unlike images and files, which then show the body itself.
        if (name.isEmpty()) {
            name = bodyFileName(m).value_or(QString());
        }
        return QStringLiteral("🎥 ") + (name.isEmpty() ? QStringLiteral("Video") : name);
    }
    case MessageType::text: break;
    }
    return m.body();
}

BubbleContent describeBubble(const Message& m, bool isOwn, bool expired, bool selectionMode) {
    BubbleContent c;
    const bool vapor = m.isVapor();
    const bool dissolved = metadataFlag(m, "vaporExpired");
    // A dissolved message looks the same wherever it is seen: still a vapor message (expired in
    // view) or already replaced by the engine's "💤 Nachricht aufgelöst" text.
    c.expired = expired || dissolved;
    // Only the metadata flag gives the expired fill. A bubble whose own countdown has just run out
    // keeps its earlier colour, although c.expired is already true.
    c.fill = dissolved ? BubbleFill::expired
             : vapor   ? (isOwn ? BubbleFill::vaporOwn : BubbleFill::vaporPeer)
                       : (isOwn ? BubbleFill::own : BubbleFill::peer);
    c.hasQuote = m.replyToId().has_value();
    c.time = formatBubbleTime(m.timestamp());
    // A peer's message keeps StatusMark::none.
    if (isOwn) {
        switch (m.status()) {
        case MessageStatus::sending: c.status = StatusMark::clock; break;
        case MessageStatus::sent: c.status = StatusMark::check; break;
        case MessageStatus::delivered: c.status = StatusMark::doubleCheck; break;
        case MessageStatus::read: c.status = StatusMark::doubleCheckRead; break;
        }
    }
    const bool reaction = m.isReaction();
    c.swipeEnabled = !selectionMode && !dissolved && !c.expired && !reaction;
    // Reactions return early: fill, quote, time and status are already set, while the vapor,
    // forwarded and text fields keep their defaults.
    if (reaction) {
        c.body = BubbleBody::reaction;
        const Json& payload = *m.bodyObject();  // a reaction's body is an object; read, not copied
        c.reactionEmoji = boundedText(json::string(payload, "reaction"), 32);
        if (c.reactionEmoji.isEmpty()) {
            c.reactionEmoji = QStringLiteral("·");
        }
        c.reactionTooltip = QStringLiteral("Reaktion auf ") + boundedText(json::string(payload, "toMessage"), 128);
        // A reaction does not turn into the dissolved notice; swiping stays off as decided above.
        c.expired = false;
        return c;
    }
    c.vapor = vapor;
    if (vapor) {
        c.vaporLabel = formatVaporTimer(m.vaporTimerSeconds());
    }
    switch (m.type()) {
    case MessageType::image: c.body = BubbleBody::image; break;
    case MessageType::video: c.body = BubbleBody::video; break;
    case MessageType::audio: c.body = BubbleBody::voice; break;
    case MessageType::file: c.body = BubbleBody::file; break;
    case MessageType::text: c.body = BubbleBody::text; break;
    }
    if (c.body == BubbleBody::text) {
        if (vapor) {
            c.text = m.vaporDisplayText();
            if (c.text.isEmpty()) {
                c.text = QStringLiteral("[leere Vapor-Nachricht]");
                c.textIsPlaceholder = true;
            }
        } else {
            c.text = m.body();
        }
        // The placeholder is a short fixed text, so it skips the bounds and leaves textCut false.
        if (!c.textIsPlaceholder) {
            c.text = bubbleShownText(c.text, &c.textCut);
        }
        c.forwarded = !c.textIsPlaceholder && metadataFlag(m, "forwarded");
    }
    return c;
}

QString bubbleAccessibleLabel(const Message& m, bool isOwn, const QString& senderName, bool expired) {
    QStringList parts;
    QString who = isOwn ? QStringLiteral("dir") : senderName;
    // Without a sender name the user part of the JID stands in, so the label still says who wrote.
    if (who.isEmpty()) {
        who = jidUserName(m.fromJid());
    }
    parts << QStringLiteral("Nachricht von ") + who;
    // A screen reader gets what the bubble shows, not a peer's megabyte.
    const QString text = expired ? QStringLiteral("Nachricht aufgelöst") : bubbleShownText(messageDisplayText(m));
    // An empty part would leave two commas in a row in the joined label.
    if (!text.isEmpty()) {
        parts << text;
    }
    parts << QStringLiteral("um ") + formatBubbleTime(m.timestamp());
    if (isOwn) {
        parts << statusWord(m.status());
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace brenvoly
