#pragma once
// Waiting in a coroutine for one emission of a Qt signal, with a one-shot resumption.
//
// `co_await waitForSignal(object, &Class::signal)` answers the signal's arguments (a single
// value, or a tuple for none or several), or none when the object was destroyed or the timeout
// ran out first. The waiter is resumed exactly once, from the event loop (never inside the
// emitting code), and never after it ended: the resumption is posted to a small guard object
// owned by the wait, so when the waiting coroutine is destroyed first, the posted resumption
// goes with the guard. A second emission in the same event-loop turn finds the wait already
// answered and does nothing.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace brenvoly {

namespace detail {
template <class>
struct SignalValue;
template <class C, class... A>
struct SignalValue<void (C::*)(A...)> {
    using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class A>
struct SignalValue<void (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};
}  // namespace detail

template <class T, class Signal>
class SignalWait {
public:
    using Value = typename detail::SignalValue<Signal>::type;

    SignalWait(T* object, Signal signal, std::chrono::milliseconds timeout)
        : object_(object), signal_(signal), timeout_(timeout) {}
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    // Moved only before it is awaited (the coroutine's await_transform passes it on by value).
    SignalWait(SignalWait&& other) noexcept
        : object_(other.object_), signal_(other.signal_), timeout_(other.timeout_) {
        Q_ASSERT(!other.guard_);
    }
    SignalWait& operator=(SignalWait&&) = delete;
    // Deleting the guard disconnects everything and drops a resumption not yet delivered.
    ~SignalWait() = default;

    bool await_ready() const noexcept { return object_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter) {
        guard_ = std::make_unique<QObject>();
        QObject* guard = guard_.get();
        connection_ = QObject::connect(object_.data(), signal_, guard, [this](auto&&... args) {
            answer(Value(std::forward<decltype(args)>(args)...));
        });
        QObject::connect(object_.data(), &QObject::destroyed, guard, [this] { answer(std::nullopt); });
        if (timeout_.count() >= 0) {
            auto* timer = new QTimer(guard);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, guard, [this] { answer(std::nullopt); });
            timer->start(timeout_);
        }
        waiter_ = waiter;
    }

    std::optional<Value> await_resume() {
        guard_.reset();
        return std::move(result_);
    }

private:
    void answer(std::optional<Value> value) {
        if (answered_) return;
        answered_ = true;
        result_ = std::move(value);
        QObject::disconnect(connection_);
        const std::coroutine_handle<> waiter = waiter_;
        // Queued: the emitter finishes what it is doing before the waiter runs on.
        QMetaObject::invokeMethod(guard_.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    QPointer<T> object_;
    Signal signal_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<QObject> guard_;
    QMetaObject::Connection connection_;
    std::coroutine_handle<> waiter_;
    std::optional<Value> result_;
    bool answered_ = false;
};

// Waits for one emission of `signal` on `object` (see above); a negative timeout waits without
// a limit.
template <class T, class Signal>
SignalWait<T, Signal> waitForSignal(T* object, Signal signal,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    return SignalWait<T, Signal>(object, signal, timeout);
}

}  // namespace brenvoly
