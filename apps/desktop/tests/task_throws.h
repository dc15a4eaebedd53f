#pragma once
// QCoro::waitFor never returns for a task that ends with an exception; tests that expect one
// await it through this wrapper instead.
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

namespace brenvoly::testing {

template <typename T>
QCoro::Task<bool> endsWithException(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        co_return true;
    }
    co_return false;
}

// True when `task` ends with a std::exception.
template <typename T>
bool throwsWhenAwaited(QCoro::Task<T> task) {
    return QCoro::waitFor(endsWithException(std::move(task)));
}

}  // namespace brenvoly::testing
