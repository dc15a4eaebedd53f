#include "brenvoly_ui/chat/reply_preview_text.h"

#include "shared/models/jid.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

QString replySenderLine(const QString& name) {
    return boundedText(name, 24);
}

ReplyPreviewLines replyPreviewLines(const Message& quoted) {
    return ReplyPreviewLines{replySenderLine(jidUserName(quoted.fromJid())),
                             Message::previewForReply(quoted.previewText(), 60)};
}

}  // namespace brenvoly
