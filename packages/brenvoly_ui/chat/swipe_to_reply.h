#pragma once
// Swipe to reply: dragging a bubble to the right moves it along; past the threshold the reply
// arrow lights up, and releasing there answers the message while the bubble springs back.
// Only a finger or a stylus swipes: a mouse drag is left to text selection and clicks, so on a
// desktop without a touch screen the bubble stays where it is.
//
// SwipeTracker is the gesture itself, free of widgets: the timeline view feeds it the pointer
// positions of the one row being dragged and paints that row moved by `offset()`.
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QVariantAnimation>
#include <functional>

class QInputDevice;

namespace brenvoly {

class SwipeTracker : public QObject {
    Q_OBJECT
public:
    static constexpr double startDistance = 12;
    static constexpr double maxOffset = 76;
    static constexpr double threshold = 56;
    static constexpr int snapBackMs = 180;

    explicit SwipeTracker(QObject* parent = nullptr);

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // True for a touch screen or a stylus (pen, eraser, airbrush); false for a mouse, a touch
    // pad and an unknown device.
    static bool isFinger(const QInputDevice* device);

    // Pointer down: starts following unless a pointer is already followed.
    void press(QPointF position);
    // Pointer move of the followed pointer.
    void move(QPointF position);
    // Pointer up or cancel. True when the release answers the message (offset at threshold).
    bool release();

    bool isFollowing() const { return following_; }
    bool isDragging() const { return dragging_; }
    // True from the moment the pointer moves more vertically than horizontally beyond the start
    // distance: the drag belongs to the list's scrolling.
    bool gaveUp() const { return gaveUp_; }
    double offset() const { return offset_; }
    // offset / threshold, limited to 0..1.
    double progress() const;
    bool thresholdReached() const { return reached_; }
    bool isSnappingBack() const { return snapBack_.state() == QAbstractAnimation::Running; }

    // Called once each time the threshold is crossed outwards (the haptic tick).
    std::function<void()> onThresholdTick;

signals:
    // The offset changed (drag or snap-back step): the row needs a repaint.
    void offsetChanged(double offset);

private:
    void setOffset(double offset);

    bool enabled_ = true;
    bool following_ = false;
    bool dragging_ = false;
    bool gaveUp_ = false;
    bool reached_ = false;
    QPointF start_;
    double offset_ = 0;
    double offsetAtRelease_ = 0;
    QVariantAnimation snapBack_;
};

}  // namespace brenvoly
