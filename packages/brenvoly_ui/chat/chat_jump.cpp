#include "brenvoly_ui/chat/chat_jump.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace brenvoly {

namespace {

// Fires once, however many of its triggers go off.
class OneShot : public QObject {
    Q_OBJECT
public:
    void fire() {
        if (!fired_) {
            fired_ = true;
            emit fired();
        }
    }
    bool hasFired() const { return fired_; }

signals:
    void fired();

private:
    bool fired_ = false;
};

// Fires on the next paint of the watched viewport.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* viewport, OneShot* shot) : shot_(shot) { viewport->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            shot_->fire();  // resumes the waiter by a queued call, after this paint
        }
        return false;
    }

private:
    OneShot* shot_;
};

QCoro::Task<void> await(OneShot& shot) {
    if (!shot.hasFired()) {
        co_await qCoro(&shot, &OneShot::fired);
    }
}

// Waits until `view` has painted its next frame, or until it goes away. A view that is not on
// screen paints nothing, so there one turn of the event loop stands for the frame.
QCoro::Task<void> nextFrame(QPointer<QAbstractScrollArea> view) {
    OneShot shot;
    QObject::connect(view.data(), &QObject::destroyed, &shot, &OneShot::fire);
    QWidget* viewport = view->viewport();
    std::unique_ptr<PaintWatch> watch;
    const QWindow* window = viewport->window()->windowHandle();
    if (viewport->isVisible() && viewport->updatesEnabled() && window && window->isExposed()) {
        watch = std::make_unique<PaintWatch>(viewport, &shot);
        viewport->update();
        // A frame is never this slow; the bound only keeps a view that stops painting from
        // holding the jump for ever.
        QTimer::singleShot(2000, &shot, &OneShot::fire);
    } else {
        QTimer::singleShot(0, &shot, &OneShot::fire);
    }
    co_await await(shot);
}

// Animates the scroll bar to `target` and waits for the end (or for the bar to go away).
QCoro::Task<void> animateTo(QScrollBar* bar, int target, std::chrono::milliseconds duration) {
    OneShot shot;
    QPropertyAnimation animation(bar, "value");
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    animation.setEasingCurve(easeOut);
    animation.setDuration(static_cast<int>(duration.count()));
    animation.setStartValue(bar->value());
    animation.setEndValue(target);
    QObject::connect(&animation, &QAbstractAnimation::finished, &shot, &OneShot::fire);
    QObject::connect(bar, &QObject::destroyed, &shot, [&animation, &shot] {
        animation.stop();
        shot.fire();
    });
    animation.start();
    co_await await(shot);
}

}  // namespace

void ChatJump::RowKey::attach(const QModelIndex& index) {
    locate_ = nullptr;
    index_ = QPersistentModelIndex(index);
}

void ChatJump::RowKey::attach(Locator locate) {
    index_ = QPersistentModelIndex();
    locate_ = std::move(locate);
}

void ChatJump::RowKey::detach() {
    index_ = QPersistentModelIndex();
    locate_ = nullptr;
}

QModelIndex ChatJump::RowKey::mountedIndex(const QAbstractItemView* view) const {
    if (!view || !index_.isValid() || index_.model() != view->model()) {
        return {};
    }
    return QModelIndex(index_);
}

std::optional<QRect> ChatJump::RowKey::mountedRect(const QAbstractScrollArea* view) const {
    if (!view) {
        return std::nullopt;
    }
    if (locate_) {
        const QRect rect = locate_();
        return rect.isValid() ? std::optional<QRect>(rect) : std::nullopt;
    }
    const auto* itemView = qobject_cast<const QAbstractItemView*>(view);
    const QModelIndex index = mountedIndex(itemView);
    if (!index.isValid()) {
        return std::nullopt;
    }
    const QRect rect = itemView->visualRect(index);
    return rect.isValid() ? std::optional<QRect>(rect) : std::nullopt;
}

ChatJump::ChatJump(std::chrono::milliseconds scrollDuration)
    : scrollDuration_(scrollDuration), keys_(std::make_shared<KeyMap>()) {}

std::shared_ptr<ChatJump::RowKey> ChatJump::keyFor(const QString& messageId) {
    auto& key = (*keys_)[messageId];
    if (!key) {
        key = std::make_shared<RowKey>();
    }
    return key;
}

void ChatJump::clear() { keys_->clear(); }

QCoro::Task<bool> ChatJump::jumpTo(QString messageId, QAbstractScrollArea* viewPtr, int index, int count) {
    // Nothing of `this` is touched after the first wait: the jump may outlive its ChatJump.
    const std::shared_ptr<KeyMap> keys = keys_;
    const std::chrono::milliseconds duration = scrollDuration_;
    QPointer<QAbstractScrollArea> view(viewPtr);
    if (!view || count <= 0 || index < 0) {
        co_return false;
    }
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        QScrollBar* bar = view->verticalScrollBar();
        const auto key = keys->value(messageId);
        const std::optional<QRect> row = key ? key->mountedRect(view) : std::nullopt;
        if (row) {
            const QRect rect = *row;
            const double offset = bar->value() + rect.top() - kAlignment * (view->viewport()->height() - rect.height());
            const int target = std::clamp(static_cast<int>(std::lround(offset)), bar->minimum(), bar->maximum());
            co_await animateTo(bar, target, duration);
            co_return true;
        }
        const double minExtent = bar->minimum();
        const double maxExtent = bar->maximum();
        const double estimate =
            std::clamp(static_cast<double>(index) / static_cast<double>(count) * maxExtent, minExtent, maxExtent);
        if (pass > 0 && std::abs(bar->value() - estimate) < 1.0) {
            break;
        }
        bar->setValue(static_cast<int>(std::lround(estimate)));
        co_await nextFrame(view);
        if (!view) {
            break;
        }
    }
    co_return false;
}

}  // namespace brenvoly

#include "chat_jump.moc"
