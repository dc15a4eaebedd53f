/*
 * Keeps one in-memory record per sent message id and judges from its age and recalled flag whether
 * sending can still be undone; recall sets the flag without checking the window.
 */
#include "desktop/services/message_recall_service.h"

namespace brenvoly {

MessageRecallService::MessageRecallService(std::chrono::seconds window, Clock clock)
    : window_(window), clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc)) {}

void MessageRecallService::sendMessage(const QString& messageId) {
    records_.insert(messageId, MessageRecord{clock_(), false});
}

bool MessageRecallService::canRecall(const QString& messageId) const {
    const auto it = records_.constFind(messageId);
    if (it == records_.cend() || it->recalled) {
        return false;
    }
    // Whole seconds since sending, fractions dropped: 30.9 s still counts as 30.
    const qint64 seconds = it->sentAt.msecsTo(clock_()) / 1000;
    // The window is read at each check, so a changed setting also applies to messages already
    // sent.
    return seconds <= window().count();
}

void MessageRecallService::recall(const QString& messageId) {
    auto it = records_.find(messageId);
    if (it != records_.end()) {
        it->recalled = true;
    }
}

}  // namespace brenvoly
