#pragma once
// The four quick reactions. Used like an enumeration:
//   SignalReaction r = SignalReaction::zap;  r.emoji() == "⚡";  r.label() == "Zap"
#include <QList>
#include <QString>
#include <optional>

namespace brenvoly {

class SignalReaction {
public:
    enum Value { deadDrop = 0, zap, burn, seen };

    constexpr SignalReaction(Value value = deadDrop) : value_(value) {}  // NOLINT: used like an enum

    static QList<SignalReaction> values();
    // The value whose emoji equals `emoji` exactly (no variation selector), or none.
    static std::optional<SignalReaction> fromEmoji(const QString& emoji);

    constexpr Value value() const { return value_; }
    constexpr int index() const { return static_cast<int>(value_); }
    QString emoji() const;     // one code point: 💀 ⚡ 🔥 👁
    QString label() const;     // "Dead Drop", "Zap", "Burn", "Seen"
    QString name() const;      // "deadDrop" ...
    QString toString() const;  // "SignalReaction.deadDrop" ...

    constexpr operator Value() const { return value_; }  // NOLINT: allows switch and ==

private:
    Value value_;
};

}  // namespace brenvoly
