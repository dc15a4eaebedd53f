#pragma once
// What a conversation has shared, for the contact-info panel: pictures and videos, files, and
// web links found in text messages, each list newest first.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <optional>

#include "shared/models/message.h"

namespace brenvoly {

struct MediaItem {
    Message message;           // the message after unpacking for display
    QString fileUrl;           // the address as stored (for a link: the link)
    QString fileName;          // the name shown (for a link: the link)
    std::optional<std::int64_t> fileSize;  // never set for links
};

struct ConversationMedia {
    QList<MediaItem> media;  // pictures and videos
    QList<MediaItem> files;  // every other message with a file address
    QList<MediaItem> links;  // one item per link found in a text message
};

// https?://[^\s<>"]+ : case-sensitive; created once and shared.
const QRegularExpression& linkPattern();

// Every match of the link pattern in `text`, left to right: (start, length) in UTF-16 units.
struct LinkSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    QString url;
};
QList<LinkSpan> findLinks(const QString& text);

// One pass over `messages` (any order); reactions and vapor messages are left out. Metadata
// values of an unexpected kind count as absent.
ConversationMedia collectConversationMedia(const QList<Message>& messages);

// Columns of the media grid for an available width: width / 108, at least 2, at most 6.
int mediaGridColumns(int width);

}  // namespace brenvoly
