#include "brenvoly_ui/chat/message_group.h"

#include "shared/util/local_time.h"

#include <QDate>
#include <vector>

namespace brenvoly {

std::optional<QString> systemNoticeKind(const Message& message) {
    const auto& meta = message.metadata();
    if (!meta || !meta->is_object()) {
        return std::nullopt;
    }
    std::optional<QString> kind = json::optString(*meta, "system");
    if (!kind) {
        return std::nullopt;
    }
    if (kind->isEmpty()) {
        return std::nullopt;
    }
    return kind;
}

bool isSystemNotice(const Message& message) { return systemNoticeKind(message).has_value(); }

ChatEntryList buildChatEntries(const QList<Message>& messages, const std::optional<QString>& firstUnreadId,
                               const IsOwnMessage& isRead) {
    const qsizetype n = messages.size();
    ChatEntryList rows;
    if (n == 0) {
        return rows;
    }

    qsizetype unread = -1;
    if (firstUnreadId) {
        for (qsizetype i = 0; i < n; ++i) {
            if (messages[i].id() == *firstUnreadId) {
                unread = i;
                break;
            }
        }
    }

    // One local-time conversion and one notice test per message.
    std::vector<QDate> days(static_cast<std::size_t>(n));
    std::vector<std::optional<QString>> notices(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        days[static_cast<std::size_t>(i)] = localtime::toLocal(messages[i].timestamp()).date();
        notices[static_cast<std::size_t>(i)] = systemNoticeKind(messages[i]);
    }

    std::vector<bool> starts(static_cast<std::size_t>(n), false);
    starts[0] = true;
    for (qsizetype i = 1; i < n; ++i) {
        const auto p = static_cast<std::size_t>(i - 1);
        const auto c = static_cast<std::size_t>(i);
        const Message& prev = messages[i - 1];
        const Message& cur = messages[i];
        starts[c] = prev.fromJid() != cur.fromJid() ||
                    qAbs(prev.timestamp().msecsTo(cur.timestamp())) > kMessageGroupGapMs || notices[p].has_value() ||
                    days[p] != days[c];
    }

    rows.reserve(n + 8);
    const QTimeZone zone = localtime::systemZone();
    std::optional<QDate> lastDay;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<std::size_t>(i);
        const Message& m = messages[i];
        if (!lastDay || *lastDay != days[c]) {
            // startOfDay: local midnight, or the first moment of a day whose midnight a clock
            // change skips.
            rows.append(std::make_shared<DateSeparatorEntry>(days[c].startOfDay(zone)));
            lastDay = days[c];
        }
        if (i == unread && unread > 0) {
            qsizetype count = n - unread;
            if (isRead) {
                count = 0;
                for (qsizetype k = unread; k < n; ++k) {
                    if (!notices[static_cast<std::size_t>(k)] && !isRead(messages[k])) ++count;
                }
            }
            rows.append(std::make_shared<UnreadDividerEntry>(static_cast<int>(count)));
        }
        if (notices[c]) {
            rows.append(std::make_shared<SystemNoticeEntry>(m.body(), *notices[c], m.timestamp()));
        } else {
            const bool last = i == n - 1 || starts[c + 1];
            rows.append(std::make_shared<MessageEntry>(m, starts[c], last));
        }
    }
    return rows;
}

}  // namespace brenvoly
