#pragma once
// The rows of the timeline besides message bubbles (date, unread divider, system notice),
// painted by the timeline components' own painters.
#include <QPainter>
#include <QRect>
#include <QString>

#include "brenvoly_ui/chat/chat_entry.h"

namespace brenvoly {

int timelineRowHeight(const ChatEntry& entry, int width);
void paintTimelineRow(QPainter& painter, const ChatEntry& entry, const QRect& rect);
// The row's label, also its text for screen readers.
QString timelineRowText(const ChatEntry& entry);

}  // namespace brenvoly
