#include "brenvoly_ui/chat/swipe_to_reply.h"

#include <QPointingDevice>

#include <algorithm>
#include <cmath>

namespace brenvoly {

SwipeTracker::SwipeTracker(QObject* parent) : QObject(parent) {
    snapBack_.setStartValue(0.0);
    snapBack_.setEndValue(1.0);
    snapBack_.setDuration(snapBackMs);
    connect(&snapBack_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (offsetAtRelease_ != 0) {
            setOffset(offsetAtRelease_ * (1.0 - value.toDouble()));
        }
    });
}

void SwipeTracker::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        following_ = false;
        dragging_ = false;
        reached_ = false;
    }
}

bool SwipeTracker::isFinger(const QInputDevice* device) {
    if (!device) {
        return false;
    }
    switch (device->type()) {
        case QInputDevice::DeviceType::TouchScreen:
        case QInputDevice::DeviceType::Stylus:
        case QInputDevice::DeviceType::Airbrush:
            return true;
        default:
            break;
    }
    if (const auto* pointing = qobject_cast<const QPointingDevice*>(device)) {
        switch (pointing->pointerType()) {
            case QPointingDevice::PointerType::Finger:
            case QPointingDevice::PointerType::Pen:
            case QPointingDevice::PointerType::Eraser:
                return device->type() != QInputDevice::DeviceType::TouchPad;
            default:
                break;
        }
    }
    return false;
}

void SwipeTracker::press(QPointF position) {
    if (!enabled_ || following_) {
        return;
    }
    following_ = true;
    dragging_ = false;
    gaveUp_ = false;
    start_ = position;
}

void SwipeTracker::move(QPointF position) {
    if (!following_) {
        return;
    }
    const double dx = position.x() - start_.x();
    const double dy = position.y() - start_.y();
    if (!dragging_) {
        if (std::fabs(dy) > std::fabs(dx) && std::fabs(dy) > startDistance) {
            following_ = false;
            gaveUp_ = true;
            return;
        }
        if (dx > startDistance) {
            dragging_ = true;
            snapBack_.stop();
        } else {
            return;
        }
    }
    const double offset = std::clamp(dx - startDistance, 0.0, maxOffset);
    if (offset >= threshold && !reached_) {
        reached_ = true;
        if (onThresholdTick) {
            onThresholdTick();
        }
    } else if (offset < threshold) {
        reached_ = false;
    }
    setOffset(offset);
}

bool SwipeTracker::release() {
    if (!following_) {
        return false;
    }
    following_ = false;
    if (!dragging_) {
        return false;
    }
    dragging_ = false;
    reached_ = false;
    offsetAtRelease_ = offset_;
    snapBack_.stop();
    snapBack_.start();
    return offsetAtRelease_ >= threshold;
}

double SwipeTracker::progress() const {
    return std::clamp(offset_ / threshold, 0.0, 1.0);
}

void SwipeTracker::setOffset(double offset) {
    if (offset == offset_) {
        return;
    }
    offset_ = offset;
    emit offsetChanged(offset_);
}

}  // namespace brenvoly
