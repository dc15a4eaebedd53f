#include "desktop/providers/peer_work_queue.h"

#include <QMetaObject>

namespace brenvoly {

// The awaiter of one acquire that found the lane held. It lives in the waiting coroutine's
// frame; the queue only keeps a pointer to it while it waits.
class PeerWorkQueue::Waiter {
public:
    Waiter(PeerWorkQueue* queue, QString key) : queue_(queue), key_(std::move(key)) {}
    // Moved only before it is awaited (the coroutine's await_transform passes it on by value).
    Waiter(Waiter&& other) noexcept : queue_(other.queue_), key_(std::move(other.key_)) {
        other.queue_ = nullptr;
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    Waiter& operator=(Waiter&&) = delete;

    ~Waiter() {
        if (!queue_) return;
        if (!granted_) {
            // The coroutine ended while waiting: leave the list.
            auto it = queue_->lanes_.find(key_);
            if (it != queue_->lanes_.end()) it->waiters.remove(this);
        } else if (!resumed_) {
            // The lane was handed over but the coroutine ended before it ran: hand it on.
            // (The guard, and with it the posted resumption, goes with this object.)
            queue_->release(key_);
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        guard_ = std::make_unique<QObject>();
        queue_->lanes_[key_].waiters.push_back(this);
    }
    // True when the lane was handed over, false when the queue went away.
    bool await_resume() {
        resumed_ = true;
        return granted_ && queue_;
    }

    // The lane is this waiter's now: resume it once, from the event loop.
    void grant() {
        granted_ = true;
        post();
    }
    // The queue is being destroyed: resume without a lane.
    void abandon() {
        queue_ = nullptr;
        post();
    }

private:
    void post() {
        const std::coroutine_handle<> handle = handle_;
        QMetaObject::invokeMethod(guard_.get(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    QPointer<PeerWorkQueue> queue_;
    QString key_;
    std::coroutine_handle<> handle_;
    std::unique_ptr<QObject> guard_;
    bool granted_ = false;
    bool resumed_ = false;
};

PeerWorkQueue::~PeerWorkQueue() {
    const QHash<QString, KeyState> lanes = std::exchange(lanes_, {});
    for (const KeyState& state : lanes) {
        for (Waiter* w : state.waiters) w->abandon();
    }
}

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

int PeerWorkQueue::waiting(const QString& key) const {
    const auto it = lanes_.constFind(key);
    return it == lanes_.constEnd() ? 0 : static_cast<int>(it->waiters.size());
}

QCoro::Task<PeerWorkQueue::Lane> PeerWorkQueue::acquire(QString key) {
    if (!lanes_.contains(key)) {
        lanes_.insert(key, KeyState{});
        co_return Lane(this, key);
    }
    QPointer<PeerWorkQueue> self(this);
    const bool granted = co_await Waiter(this, key);
    if (!granted || !self) co_return Lane();
    co_return Lane(this, key);
}

void PeerWorkQueue::release(const QString& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    if (it->waiters.empty()) {
        lanes_.erase(it);
        return;
    }
    // The lane stays held: it passes straight to the first waiter.
    Waiter* next = it->waiters.front();
    it->waiters.pop_front();
    next->grant();
}

}  // namespace brenvoly
