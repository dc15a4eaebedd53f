/*
 * Emits longPressed when the left button stays down on the target for the delay without moving
 * far. An event filter starts the timer on the press and stops it on movement, release, leaving or
 * hiding; once the timer has run out, fired_ makes the filter swallow the release that follows.
 */
#include "brenvoly_ui/common/long_press_detector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

namespace brenvoly::ui {

LongPressDetector::LongPressDetector(QWidget* target, std::chrono::milliseconds delay)
    : QObject(target), target_(target), delay_(delay) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        fired_ = true;
        // The button leaves its pressed state here, as the filter keeps the release from it.
        if (auto* button = qobject_cast<QAbstractButton*>(target_.data())) {
            button->setDown(false);
        }
        emit longPressed(pressPos_);
    });
    target->installEventFilter(this);
}

bool LongPressDetector::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            pressPos_ = e->position().toPoint();
            // Cleared here too, in case the last long press ended without its release reaching the
            // filter.
            fired_ = false;
            timer_.start(delay_);
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Small shakes within the drag distance do not cancel the press.
        if (timer_.isActive() &&
            (e->position().toPoint() - pressPos_).manhattanLength() > QApplication::startDragDistance()) {
            timer_.stop();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        timer_.stop();
        if (fired_) {
            fired_ = false;
            return true;  // the long press took this gesture
        }
        break;
    }
    case QEvent::Hide:
    case QEvent::Leave:
        timer_.stop();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace brenvoly::ui
