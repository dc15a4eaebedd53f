#pragma once
// Starting asynchronous work without waiting for it.
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

// Runs `task` to its end without a waiter. An exception it ends with is logged as
// "Error " + what + ": " + error and goes no further, so nothing escapes into the event loop.
void startDetached(QCoro::Task<void> task, QString what);

}  // namespace brenvoly
