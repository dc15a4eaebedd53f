#include "desktop/services/window_manager_service.h"

namespace brenvoly {

QCoro::Task<void> WindowManagerServiceImpl::show() {
    if (!window_) co_return;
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

}  // namespace brenvoly
