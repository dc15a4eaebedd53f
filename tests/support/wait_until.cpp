#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace brenvoly::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QDeadlineTimer deadline(timeoutMs);
    // The thread sleeps until an event arrives; the tick wakes it to look again when the
    // condition changes on another thread without posting anything here. (processEvents with a
    // time limit does not sleep at all: it drops WaitForMoreEvents and spins.)
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace brenvoly::testing
