#pragma once
// Waits for a QCoro task in a test, running the event loop meanwhile. Unlike QCoro::waitFor it
// hands on an exception the task ends with (QCoro::waitFor would wait for ever) and needs no
// default-constructible result.
#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace brenvoly::testing {

namespace detail {
template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, int, T>>& result,
                           std::exception_ptr& error, bool& done, QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.emplace(0);
        } else {
            result.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
}  // namespace detail

template <typename T>
T waitTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    std::exception_ptr error;
    bool done = false;
    detail::runToEnd<T>(std::move(task), result, error, done, loop);
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

}  // namespace brenvoly::testing
