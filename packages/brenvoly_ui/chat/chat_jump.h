#pragma once
// Scrolling the timeline to the row of a given message (a tapped quote). The timeline is a
// scroll area whose rows may not all be laid out yet (a list view over a model loaded in part, or
// a view of its own that lays out only what is on screen): the view first moves to an estimated
// position, frame by frame, until the message's row exists, then scrolls it into view.
//
// Row keys: the panel asks keyFor(messageId) for each message row it builds and attaches the key
// to that row: to its model index in an item view (the key then follows the row through inserts
// and moves, and yields nothing once the row is removed or the model reset), or to a function
// that locates the row in a view of its own. Keys are never dropped one by one; clear() forgets
// all of them (chat switch). Offsets are pixels: an item view scrolls per pixel.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QHash>
#include <QPersistentModelIndex>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class ChatJump {
public:
    class RowKey {
    public:
        // The row's rectangle in the view's viewport coordinates; an invalid rectangle while the
        // row is not laid out.
        using Locator = std::function<QRect()>;

        // A row of an item view.
        void attach(const QModelIndex& index);
        // A row of a view of one's own.
        void attach(Locator locate);
        void detach();

        // The row's index while it is a row of `view`'s model; invalid otherwise.
        QModelIndex mountedIndex(const QAbstractItemView* view) const;
        // The row's rectangle in `view`'s viewport while the row is laid out there; none otherwise.
        std::optional<QRect> mountedRect(const QAbstractScrollArea* view) const;

    private:
        QPersistentModelIndex index_;
        Locator locate_;
    };

    static constexpr std::chrono::milliseconds kScrollDuration{220};
    // Where the row ends up: 0 puts its top at the top of the viewport, 1 its bottom at the bottom.
    static constexpr double kAlignment = 0.35;
    static constexpr int kMaxPasses = 8;

    explicit ChatJump(std::chrono::milliseconds scrollDuration = kScrollDuration);

    // The key of that message's row, created and remembered on first request.
    std::shared_ptr<RowKey> keyFor(const QString& messageId);

    // Scrolls `view` (the timeline) to the row of `messageId`; `index` is the
    // row's position among all `count` rows, used to estimate where to look while the row does
    // not exist yet. True when the row was found and scrolled into view, false otherwise (also
    // when `view` is null or goes away meanwhile, `count` <= 0 or `index` < 0). At most 8 passes
    // of one jump and one frame each.
    QCoro::Task<bool> jumpTo(QString messageId, QAbstractScrollArea* view, int index, int count);

    void clear();
    int keyCount() const { return static_cast<int>(keys_->size()); }

private:
    using KeyMap = QHash<QString, std::shared_ptr<RowKey>>;

    std::chrono::milliseconds scrollDuration_;
    // Shared with running jumps, which may outlive this object.
    std::shared_ptr<KeyMap> keys_;
};

}  // namespace brenvoly
