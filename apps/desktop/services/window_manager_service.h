#pragma once
// The App's window control: shows, hides and focuses the main window through the platform's
// window-control interface. `close` hides the window; the process keeps running.
#include <QPointF>
#include <QSizeF>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/window_control.h"

namespace brenvoly {

class WindowManagerServiceImpl {
public:
    explicit WindowManagerServiceImpl(std::shared_ptr<WindowControl> window) : window_(std::move(window)) {}

    QCoro::Task<void> show();
    QCoro::Task<void> hide();
    // Hides the window (the tray icon brings it back).
    QCoro::Task<void> close();
    QCoro::Task<bool> isVisible();
    QCoro::Task<bool> isAlwaysOnTop();
    QCoro::Task<void> setAlwaysOnTop(bool on);
    QCoro::Task<QSizeF> getSize();
    QCoro::Task<QPointF> getPosition();
    WindowControl* window() const { return window_.get(); }

private:
    std::shared_ptr<WindowControl> window_;
};

}  // namespace brenvoly
