#pragma once
// The rows of the timeline besides message bubbles, painted: the day label, the unread divider
// and the centred system notice.
#include <QDateTime>
#include <QPainter>
#include <QRect>
#include <QString>

#include "brenvoly_ui/chat/chat_entry.h"

namespace brenvoly {

// "Heute", "Gestern", else dd.MM.yyyy (local calendar days; `now` defaults to the current time).
QString dayLabel(const QDateTime& day, const QDateTime& now = QDateTime());
// "Ungelesene Nachrichten", "1 ungelesene Nachricht", "N ungelesene Nachrichten".
QString unreadLabel(int count);

int timelineRowHeight(const ChatEntry& entry, int width);
void paintTimelineRow(QPainter& painter, const ChatEntry& entry, const QRect& rect);
QString timelineRowText(const ChatEntry& entry);

}  // namespace brenvoly
