#pragma once
// The lifetimes a vapor message can be given. Used like an enumeration:
//   VaporTimer t = VaporTimer::minute5;  t.seconds() == 300;  t.label() == "5 Minuten"
#include <QList>
#include <QString>
#include <chrono>

namespace brenvoly {

class VaporTimer {
public:
    enum Value { seconds5 = 0, seconds15, seconds30, minute1, minute5, minute15, hour1, afterRead };

    constexpr VaporTimer(Value value = minute1) : value_(value) {}  // NOLINT: used like an enum

    // All values in index order.
    static QList<VaporTimer> values();
    // The first value (afterRead excluded) whose duration in whole seconds equals `seconds`;
    // minute1 when none does, so 0 and -1 both give minute1.
    static VaporTimer fromSeconds(int seconds);

    constexpr Value value() const { return value_; }
    constexpr int index() const { return static_cast<int>(value_); }
    // afterRead lasts 0 s.
    std::chrono::seconds duration() const;
    // The lifetime as it travels as a number: -1 for afterRead, else the duration in seconds.
    int seconds() const;
    QString shortLabel() const;  // "5s" ... "lesen"
    QString label() const;       // "5 Sekunden" ... "Nach Lesen"
    QString name() const;        // "seconds5" ...
    QString toString() const;    // "VaporTimer.seconds5" ...

    constexpr operator Value() const { return value_; }  // NOLINT: allows switch and ==

private:
    Value value_;
};

}  // namespace brenvoly
