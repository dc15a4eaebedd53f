/*
 * Passes each request on to the shared window control and waits for the answer. Without a control,
 * commands do nothing and queries give false, an invalid size or a null point.
 */
#include "desktop/services/window_manager_service.h"

namespace brenvoly {

QCoro::Task<void> WindowManagerServiceImpl::show() {
    if (!window_) co_return;
    // Shown before it is focused, because a hidden window cannot take the keyboard focus.
    co_await window_->show();
    co_await window_->focus();
}

QCoro::Task<void> WindowManagerServiceImpl::hide() {
    if (window_) co_await window_->hide();
}

QCoro::Task<void> WindowManagerServiceImpl::close() { co_await hide(); }

QCoro::Task<bool> WindowManagerServiceImpl::isVisible() {
    if (!window_) co_return false;
    co_return co_await window_->isVisible();
}

QCoro::Task<bool> WindowManagerServiceImpl::isAlwaysOnTop() {
    if (!window_) co_return false;
    co_return co_await window_->isAlwaysOnTop();
}

QCoro::Task<void> WindowManagerServiceImpl::setAlwaysOnTop(bool on) {
    if (window_) co_await window_->setAlwaysOnTop(on);
}

QCoro::Task<QSizeF> WindowManagerServiceImpl::getSize() {
    // QSizeF() is -1 by -1, so isValid() tells this answer from a real size.
    if (!window_) co_return QSizeF();
    const QRectF bounds = co_await window_->bounds();
    co_return bounds.size();
}

QCoro::Task<QPointF> WindowManagerServiceImpl::getPosition() {
    // QPointF() is (0, 0), which is also a real position on the screen.
    if (!window_) co_return QPointF();
    const QRectF bounds = co_await window_->bounds();
    co_return bounds.topLeft();
}

}  // namespace brenvoly
