/*
 * Applies window requests to a QWidget through coroutines that never suspend: the work is done by
 * the time each one returns. The widget is held by a QPointer, so once it is destroyed setters do
 * nothing and queries answer false, an empty rectangle or a ratio of 1.0. Window states and window
 * flags are changed in separate ways, and a flag change hides a shown window.
 */
#include "desktop/platform/qt_window_control.h"

#include <QPalette>
#include <cmath>

namespace brenvoly {

// The widget is handed over already constructed, so there is nothing to prepare; co_return makes
// this a task that is complete at once.
QCoro::Task<void> QtWindowControl::ensureInitialized() { co_return; }

QCoro::Task<void> QtWindowControl::waitUntilReadyToShow() { co_return; }

QCoro::Task<void> QtWindowControl::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) {
    if (!window_) co_return;
    // The flags are built from scratch, so a tool-window or stay-on-top flag set earlier is
    // dropped. Call this before setSkipTaskbar() and setAlwaysOnTop().
    Qt::WindowFlags flags = Qt::Window;
    if (style == TitleBarStyle::normal) {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (windowButtonsVisible) {
            flags |= Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
        }
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    // Setting flags hides a shown window, so equal flags are left alone.
    if (window_->windowFlags() != flags) {
        window_->setWindowFlags(flags);
    }
    co_return;
}

// Changes one state bit and keeps the others. A maximized window made full screen carries both
// bits, and clearing full screen leaves it maximized.
void QtWindowControl::setState(Qt::WindowState state, bool on) {
    if (!window_) return;
    Qt::WindowStates states = window_->windowState();
    states.setFlag(state, on);
    window_->setWindowState(states);
}

QCoro::Task<bool> QtWindowControl::isFullScreen() { co_return window_ && window_->isFullScreen(); }
QCoro::Task<void> QtWindowControl::setFullScreen(bool on) {
    setState(Qt::WindowFullScreen, on);
    co_return;
}
QCoro::Task<bool> QtWindowControl::isMaximized() { co_return window_ && window_->isMaximized(); }
QCoro::Task<void> QtWindowControl::unmaximize() {
    setState(Qt::WindowMaximized, false);
    co_return;
}
QCoro::Task<bool> QtWindowControl::isMinimized() { co_return window_ && window_->isMinimized(); }
QCoro::Task<void> QtWindowControl::restore() {
    // Only the minimized bit is cleared, so a window that was maximized before comes back
    // maximized.
    setState(Qt::WindowMinimized, false);
    co_return;
}

QCoro::Task<void> QtWindowControl::setSize(double width, double height, double /*devicePixelRatio*/) {
    // Qt sizes are logical pixels already.
    if (window_) window_->resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    co_return;
}

QCoro::Task<QRectF> QtWindowControl::bounds() {
    // geometry() leaves out the window frame.
    co_return window_ ? QRectF(window_->geometry()) : QRectF();
}

QCoro::Task<void> QtWindowControl::setPosition(double x, double y, double /*devicePixelRatio*/) {
    // move() places the corner of the frame, in logical pixels; the ratio is not needed.
    if (window_) window_->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    co_return;
}

QCoro::Task<void> QtWindowControl::setMinimumSize(double width, double height) {
    // Rounded up, so the minimum is not below what was asked: 400.2 becomes 401.
    if (window_) window_->setMinimumSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    co_return;
}

QCoro::Task<void> QtWindowControl::setBackgroundColor(int alpha, int red, int green, int blue) {
    if (window_) {
        QPalette palette = window_->palette();
        // Alpha comes first in the parameters but last in QColor.
        palette.setColor(QPalette::Window, QColor(red, green, blue, alpha));
        window_->setPalette(palette);
        window_->setAutoFillBackground(true);
    }
    co_return;
}

QCoro::Task<void> QtWindowControl::setSkipTaskbar(bool skip) {
    // A plain top-level window is listed in the task bar; a tool window is not.
    if (window_ && window_->windowFlags().testFlag(Qt::Tool) != skip) {
        // Reached only on a real change, since this too hides a shown window.
        window_->setWindowFlag(Qt::Tool, skip);
    }
    co_return;
}

QCoro::Task<void> QtWindowControl::setTitle(QString title) {
    if (window_) window_->setWindowTitle(title);
    co_return;
}

QCoro::Task<void> QtWindowControl::show() {
    if (window_) window_->show();
    co_return;
}

QCoro::Task<void> QtWindowControl::hide() {
    if (window_) window_->hide();
    co_return;
}

QCoro::Task<void> QtWindowControl::focus() {
    if (window_) {
        // raise() changes the stacking and activateWindow() asks for keyboard focus; neither shows
        // a hidden window.
        window_->raise();
        window_->activateWindow();
    }
    co_return;
}

QCoro::Task<bool> QtWindowControl::isVisible() { co_return window_ && window_->isVisible(); }

QCoro::Task<bool> QtWindowControl::isAlwaysOnTop() {
    co_return window_ && window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

QCoro::Task<void> QtWindowControl::setAlwaysOnTop(bool on) {
    if (!window_) co_return;
    // Read before the flag changes, because afterwards the window counts as hidden; a window that
    // was hidden stays so.
    const bool visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a window flag hides a shown window; it stays shown.
    if (visible) window_->show();
}

// Without a window, 1.0 leaves sizes unscaled.
double QtWindowControl::devicePixelRatio() const { return window_ ? window_->devicePixelRatioF() : 1.0; }

}  // namespace brenvoly
