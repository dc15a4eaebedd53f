#include "desktop/providers/peer_work_queue.h"

#include <qcoro/qcorosignal.h>

namespace brenvoly {

PeerWorkQueue::Lane& PeerWorkQueue::Lane::operator=(Lane&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = other.queue_;
        key_ = std::move(other.key_);
        other.queue_.clear();
    }
    return *this;
}

void PeerWorkQueue::Lane::release() {
    if (queue_) {
        PeerWorkQueue* q = queue_;
        queue_.clear();
        q->release(key_);
    }
}

QCoro::Task<PeerWorkQueue::Lane> PeerWorkQueue::acquire(QString key) {
    QPointer<PeerWorkQueue> self(this);
    const quint64 ticket = lanes_[key].next++;
    while (self && lanes_.value(key).serving != ticket) {
        co_await qCoro(this, &PeerWorkQueue::laneReleased);
    }
    co_return Lane(self.data(), key);
}

void PeerWorkQueue::release(const QString& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    it->serving += 1;
    if (it->serving >= it->next) lanes_.erase(it);
    emit laneReleased(key);
}

}  // namespace brenvoly
