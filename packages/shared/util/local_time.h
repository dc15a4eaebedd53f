#pragma once
// Local time for display only. Times are kept in UTC everywhere (stores, engine, models);
// a person sees them in the system's zone, which is looked up once and then re-read at most
// once a minute, so a change of the system's zone shows within a minute. Converting to a
// cached zone avoids Qt's per-call local-time path, which re-checks the zone file on disk.
#include <QDateTime>
#include <QTimeZone>

namespace brenvoly::localtime {

// The system's time zone (cached).
QTimeZone systemZone();

// `t` in the system's zone. An invalid time stays invalid.
QDateTime toLocal(const QDateTime& t);

// Forgets the cached zone, so the next call reads the system's zone again.
void refreshSystemZone();

}  // namespace brenvoly::localtime
