#pragma once
// Waits for a QCoro task in a test, running the event loop meanwhile. Unlike QCoro::waitFor it
// hands on an exception the task ends with (QCoro::waitFor would wait for ever) and needs no
// default-constructible result.
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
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
template <typename T>
struct BoundedWait {
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

// Holds its state in shared memory so that a task still running after the wait gave up
// writes into live storage, not into a returned stack frame.
template <typename T>
QCoro::Task<void> runToEndShared(QCoro::Task<T> task, std::shared_ptr<BoundedWait<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result.emplace(0);
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) {
        state->loop->quit();
    }
}
}  // namespace detail

// Thrown by the bounded waitTask when the task did not end in time.
class TaskTimeout : public std::runtime_error {
public:
    TaskTimeout() : std::runtime_error("task did not finish in time") {}
};

// As waitTask, but gives up after `limit` with TaskTimeout, so a task that never ends fails
// the test instead of hanging it.
template <typename T>
T waitTask(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto state = std::make_shared<detail::BoundedWait<T>>();
    detail::runToEndShared<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        throw TaskTimeout();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->result);
    }
}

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
