#pragma once
// Per-key ordering of asynchronous work: work for one key (a peer's session) runs one at a time,
// in the order it asked; work for different keys runs freely. The engine takes a lane before it
// encrypts or decrypts for a peer, because a ratchet step spans several waits and two steps on
// one session must not interleave (a send and a flush would otherwise reuse a message key).
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class PeerWorkQueue : public QObject {
    Q_OBJECT
public:
    // Held while work for one key runs; releases the lane when destroyed.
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

    private:
        QPointer<PeerWorkQueue> queue_;
        QString key_;
    };

    explicit PeerWorkQueue(QObject* parent = nullptr) : QObject(parent) {}

    // Waits until every earlier holder of `key` has released it.
    QCoro::Task<Lane> acquire(QString key);
    // Whether any work for `key` is running or waiting.
    bool busy(const QString& key) const { return lanes_.contains(key); }

signals:
    void laneReleased(const QString& key);

private:
    void release(const QString& key);

    struct Tickets {
        quint64 next = 0;
        quint64 serving = 0;
    };
    QHash<QString, Tickets> lanes_;
};

}  // namespace brenvoly
