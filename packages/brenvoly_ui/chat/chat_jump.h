#pragma once
// Scrolling the timeline to the row of a given message (a tapped quote). The timeline is a list
// view over a model whose rows may not all be loaded yet: the view first moves to an estimated
// position, frame by frame, until the message's row exists, then scrolls it into view.
//
// Row keys: the panel asks keyFor(messageId) for each message row it puts into its model and
// attaches the key to that row's index. A key follows its row through inserts and moves (it holds
// a persistent index) and yields nothing once the row is removed or the model reset, until it is
// attached again. Keys are never dropped one by one; clear() forgets all of them (chat switch).
#include <QAbstractItemView>
#include <QHash>
#include <QPersistentModelIndex>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class ChatJump {
public:
    class RowKey {
    public:
        void attach(const QModelIndex& index) { index_ = QPersistentModelIndex(index); }
        void detach() { index_ = QPersistentModelIndex(); }
        // The row's index while it is a row of `view`'s model; invalid otherwise.
        QModelIndex mountedIndex(const QAbstractItemView* view) const;

    private:
        QPersistentModelIndex index_;
    };

    static constexpr std::chrono::milliseconds kScrollDuration{220};
    // Where the row ends up: 0 puts its top at the top of the viewport, 1 its bottom at the bottom.
    static constexpr double kAlignment = 0.35;
    static constexpr int kMaxPasses = 8;

    explicit ChatJump(std::chrono::milliseconds scrollDuration = kScrollDuration);

    // The key of that message's row, created and remembered on first request.
    std::shared_ptr<RowKey> keyFor(const QString& messageId);

    // Scrolls `view` (the timeline, scrolling per pixel) to the row of `messageId`; `index` is the
    // row's position among all `count` rows, used to estimate where to look while the row does
    // not exist yet. True when the row was found and scrolled into view, false otherwise (also
    // when `view` is null or goes away meanwhile, `count` <= 0 or `index` < 0). At most 8 passes
    // of one jump and one frame each.
    QCoro::Task<bool> jumpTo(QString messageId, QAbstractItemView* view, int index, int count);

    void clear();
    int keyCount() const { return static_cast<int>(keys_->size()); }

private:
    using KeyMap = QHash<QString, std::shared_ptr<RowKey>>;

    std::chrono::milliseconds scrollDuration_;
    // Shared with running jumps, which may outlive this object.
    std::shared_ptr<KeyMap> keys_;
};

}  // namespace brenvoly
