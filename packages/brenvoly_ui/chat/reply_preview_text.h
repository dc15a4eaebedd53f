#pragma once
// The two lines of a quoted message (reply bar and quote block), cut by whole characters.
#include <QString>

#include "shared/models/message.h"

namespace brenvoly {

struct ReplyPreviewLines {
    QString sender;  // user name of the quoted sender, at most 24 units, else cut with "…"
    QString text;    // preview text, at most 60 units, else cut with "…"
};

ReplyPreviewLines replyPreviewLines(const Message& quoted);

// A sender name longer than 24 UTF-16 units becomes its first 24 units (never splitting a
// character or cluster) and "…".
QString replySenderLine(const QString& name);

}  // namespace brenvoly
