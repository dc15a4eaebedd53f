#include "brenvoly_ui/chat/reply_preview_text.h"

#include "shared/models/jid.h"
#include "shared/util/text_cut.h"

namespace brenvoly {

QString replySenderLine(const QString& name) {
    return text::cutWithEllipsis(name, 24);
}

ReplyPreviewLines replyPreviewLines(const Message& quoted) {
    return ReplyPreviewLines{replySenderLine(jidUserName(quoted.fromJid())),
                             Message::previewForReply(quoted.previewText(), 60)};
}

}  // namespace brenvoly
