#include "shared/util/async.h"

#include <exception>

#include "shared/util/log.h"

namespace brenvoly {

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error %1: %2").arg(what, QString::fromUtf8(e.what())));
    } catch (...) {
        logLine(QStringLiteral("Error %1: unknown error").arg(what));
    }
}
}  // namespace

void startDetached(QCoro::Task<void> task, QString what) {
    // The returned task is dropped on purpose: QCoro keeps a running coroutine alive and frees it
    // when it finishes.
    guarded(std::move(task), std::move(what));
}

}  // namespace brenvoly
