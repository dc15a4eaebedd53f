/*
 * Describes the vapor lifetimes through a constant table indexed by the enum value. Labels, names
 * and durations are read from the value's row, and fromSeconds searches the same rows in reverse.
 */
#include "shared/models/vapor_timer.h"

namespace brenvoly {

namespace {

struct Row {
    const char* name;
    int seconds;
    const char* shortLabel;
    const char* label;
};

// Index order of VaporTimer::Value.
constexpr Row kRows[] = {
    {"seconds5", 5, "5s", "5 Sekunden"},
    {"seconds15", 15, "15s", "15 Sekunden"},
    {"seconds30", 30, "30s", "30 Sekunden"},
    {"minute1", 60, "1m", "1 Minute"},
    {"minute5", 300, "5m", "5 Minuten"},
    {"minute15", 900, "15m", "15 Minuten"},
    {"hour1", 3600, "1h", "1 Stunde"},
    {"afterRead", 0, "lesen", "Nach Lesen"},
};

// There is no range check, so the value must be one of the enumerators.
const Row& row(VaporTimer::Value v) {
    return kRows[static_cast<int>(v)];
}

}  // namespace

QList<VaporTimer> VaporTimer::values() {
    QList<VaporTimer> all;
    // The loop ends at afterRead, which therefore has to remain the last enumerator.
    for (int i = 0; i <= afterRead; ++i) {
        all.append(VaporTimer(static_cast<Value>(i)));
    }
    return all;
}

VaporTimer VaporTimer::fromSeconds(int seconds) {
    // Stopping before afterRead keeps its 0 seconds from matching. 300 finds minute5; 45 finds no
    // row and falls through to minute1.
    for (int i = 0; i < afterRead; ++i) {
        if (kRows[i].seconds == seconds) {
            return VaporTimer(static_cast<Value>(i));
        }
    }
    return VaporTimer(minute1);
}

std::chrono::seconds VaporTimer::duration() const {
    return std::chrono::seconds(row(value_).seconds);
}

int VaporTimer::seconds() const {
    // The table holds 0 for afterRead, so the -1 is supplied here. Passing that -1 to fromSeconds
    // gives minute1, not afterRead.
    return value_ == afterRead ? -1 : row(value_).seconds;
}

QString VaporTimer::shortLabel() const {
    return QString::fromUtf8(row(value_).shortLabel);
}

QString VaporTimer::label() const {
    return QString::fromUtf8(row(value_).label);
}

QString VaporTimer::name() const {
    return QString::fromLatin1(row(value_).name);
}

QString VaporTimer::toString() const {
    return QStringLiteral("VaporTimer.") + name();
}

}  // namespace brenvoly
