#pragma once
// Starting asynchronous work without waiting for it.
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

// Runs `task` to its end without a waiter. An exception it ends with is logged as
// "Error " + what + ": " + error and goes no further, so nothing escapes into the event loop.
void startDetached(QCoro::Task<void> task, QString what);

// The same for a task that answers a value; the value is dropped.
template <typename T>
void startDetached(QCoro::Task<T> task, QString what) {
    auto dropValue = [](QCoro::Task<T> running) -> QCoro::Task<void> { co_await std::move(running); };
    startDetached(dropValue(std::move(task)), std::move(what));
}

}  // namespace brenvoly
