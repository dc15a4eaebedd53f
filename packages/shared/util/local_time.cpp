/*
 * Converts times through one process-wide cached zone, whose mutex guards both the zone and its
 * age.
 */
#include "shared/util/local_time.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

namespace brenvoly::localtime {

namespace {

constexpr qint64 kRecheckMs = 60'000;

struct ZoneCache {
    QMutex mutex;
    QTimeZone zone;
    QElapsedTimer age;
};

ZoneCache& cache() {
    static ZoneCache c;
    return c;
}

}  // namespace

QTimeZone systemZone() {
    auto& c = cache();
    QMutexLocker lock(&c.mutex);
    // The timer is invalid before the first call and after refreshSystemZone, which forces a
    // lookup; it runs under the lock, so concurrent callers wait for it.
    if (!c.age.isValid() || c.age.elapsed() >= kRecheckMs || !c.zone.isValid()) {
        c.zone = QTimeZone::systemTimeZone();
        c.age.start();
    }
    return c.zone;
}

QDateTime toLocal(const QDateTime& t) {
    if (!t.isValid()) {
        return t;
    }
    return t.toTimeZone(systemZone());
}

void refreshSystemZone() {
    auto& c = cache();
    QMutexLocker lock(&c.mutex);
    c.age.invalidate();
}

}  // namespace brenvoly::localtime
