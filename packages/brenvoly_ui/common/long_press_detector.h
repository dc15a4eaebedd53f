#pragma once
// Reports a press that is held still on a widget for a while (500 ms by default). Moving
// farther than the drag distance or releasing earlier cancels it. After a long press the
// release is swallowed, so the widget does not also see a click.
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace brenvoly::ui {

class LongPressDetector : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDelay{500};

    // Watches `target` (and is owned by it).
    explicit LongPressDetector(QWidget* target, std::chrono::milliseconds delay = kDefaultDelay);

    std::chrono::milliseconds delay() const { return delay_; }

signals:
    // The press at `pos` (in the target's coordinates) was held long enough.
    void longPressed(QPoint pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> target_;
    std::chrono::milliseconds delay_;
    QTimer timer_;
    QPoint pressPos_;
    bool fired_ = false;
};

}  // namespace brenvoly::ui
