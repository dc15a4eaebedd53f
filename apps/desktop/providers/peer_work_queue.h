#pragma once
// Per-key ordering of asynchronous work: work for one key (a peer's session) runs one at a time,
// in the order it asked; work for different keys runs freely. The engine takes a lane before it
// encrypts or decrypts for a peer, because a ratchet step spans several waits and two steps on
// one session must not interleave (a send and a flush would otherwise reuse a message key).
//
// Each key keeps its holder flag and the list of its waiters in asking order. A release hands
// the lane to the first waiter and posts that waiter's own one-shot resumption; a waiter whose
// coroutine ends before it is resumed leaves the list (or, when the lane was already handed to
// it, hands it on), so nothing is ever resumed twice or after it ended.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <list>
#include <memory>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class PeerWorkQueue : public QObject {
    Q_OBJECT
public:
    // Held while work for one key runs; releases the lane when destroyed. An empty lane (the
    // queue went away while waiting) holds nothing.
    class Lane {
    public:
        Lane() = default;
        Lane(PeerWorkQueue* queue, QString key) : queue_(queue), key_(std::move(key)) {}
        Lane(Lane&& other) noexcept : queue_(other.queue_), key_(std::move(other.key_)) {
            other.queue_.clear();
        }
        Lane& operator=(Lane&& other) noexcept;
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;
        ~Lane() { release(); }
        void release();
        bool held() const { return !queue_.isNull(); }

    private:
        QPointer<PeerWorkQueue> queue_;
        QString key_;
    };

    explicit PeerWorkQueue(QObject* parent = nullptr) : QObject(parent) {}
    ~PeerWorkQueue() override;

    // Waits until every earlier holder of `key` has released it. Answers an empty lane when the
    // queue is destroyed meanwhile.
    QCoro::Task<Lane> acquire(QString key);
    // Whether any work for `key` is running or waiting.
    bool busy(const QString& key) const { return lanes_.contains(key); }
    // How many are waiting for `key` (the holder not counted).
    int waiting(const QString& key) const;

private:
    class Waiter;
    struct KeyState {
        std::list<Waiter*> waiters;  // in asking order
    };

    void release(const QString& key);

    // A key is present while it is held; its waiters queue behind the holder.
    QHash<QString, KeyState> lanes_;
};

}  // namespace brenvoly
