#pragma once
// The mute presets of the conversation actions sheet. Used like an enumeration:
//   MuteDuration d = MuteDuration::eineWoche;  d.label() == "1 Woche";  d.until(now)
#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace brenvoly {

class MuteDuration {
public:
    enum Value { achtStunden = 0, eineWoche, immer };

    constexpr MuteDuration(Value value = achtStunden) : value_(value) {}  // NOLINT: used like an enum

    // In the order of the sheet's entries.
    static QList<MuteDuration> values();

    constexpr Value value() const { return value_; }
    QString label() const;  // "8 Stunden", "1 Woche", "Immer"
    QString name() const;   // "achtStunden" ...
    QString toString() const;  // "MuteDuration.immer"
    // None for `immer`.
    std::optional<std::chrono::seconds> duration() const;
    // The mute end in UTC: `now` plus the duration (plain seconds, no calendar arithmetic);
    // 9999-01-01 00:00:00 UTC for `immer`.
    QDateTime until(const QDateTime& now) const;

    constexpr operator Value() const { return value_; }  // NOLINT: allows switch and ==

private:
    Value value_;
};

}  // namespace brenvoly
