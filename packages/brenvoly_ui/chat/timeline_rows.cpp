#include "brenvoly_ui/chat/timeline_rows.h"

#include "brenvoly_ui/timeline/date_separator.h"
#include "brenvoly_ui/timeline/system_notice.h"
#include "brenvoly_ui/timeline/unread_divider.h"

namespace brenvoly {

using namespace ui;

QString timelineRowText(const ChatEntry& entry) {
    switch (entry.kind()) {
    case ChatEntry::Kind::dateSeparator: return DateSeparator::labelFor(static_cast<const DateSeparatorEntry&>(entry).day());
    case ChatEntry::Kind::unreadDivider: return UnreadDivider::labelFor(static_cast<const UnreadDividerEntry&>(entry).count());
    case ChatEntry::Kind::systemNotice: return static_cast<const SystemNoticeEntry&>(entry).body();
    case ChatEntry::Kind::message: break;
    }
    return QString();
}

int timelineRowHeight(const ChatEntry& entry, int width) {
    switch (entry.kind()) {
    case ChatEntry::Kind::dateSeparator: return DateSeparator::heightFor();
    case ChatEntry::Kind::unreadDivider: return UnreadDivider::heightFor();
    case ChatEntry::Kind::systemNotice:
        return SystemNotice::heightFor(width, static_cast<const SystemNoticeEntry&>(entry).body());
    case ChatEntry::Kind::message: break;
    }
    return 0;
}

void paintTimelineRow(QPainter& p, const ChatEntry& entry, const QRect& rect) {
    switch (entry.kind()) {
    case ChatEntry::Kind::dateSeparator: DateSeparator::paint(p, rect, timelineRowText(entry)); break;
    case ChatEntry::Kind::unreadDivider: UnreadDivider::paint(p, rect, timelineRowText(entry)); break;
    case ChatEntry::Kind::systemNotice: {
        const auto& notice = static_cast<const SystemNoticeEntry&>(entry);
        SystemNotice::paint(p, rect, notice.body(), notice.noticeKind());
        break;
    }
    case ChatEntry::Kind::message: break;
    }
}

}  // namespace brenvoly
