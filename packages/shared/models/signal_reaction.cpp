/*
 * Backs the reactions with a constant table in which the enum value is the row number. Emoji,
 * label and name are plain look-ups by index, while fromEmoji goes the other way by comparing each
 * value's emoji in turn.
 */
#include "shared/models/signal_reaction.h"

namespace brenvoly {

namespace {

struct Row {
    const char* name;
    char32_t codePoint;
    const char* label;
};

// Rows must stay in the order of SignalReaction::Value.
constexpr Row kRows[] = {
    {"deadDrop", U'\U0001F480', "Dead Drop"},
    {"zap", U'\u26A1', "Zap"},
    {"burn", U'\U0001F525', "Burn"},
    {"seen", U'\U0001F441', "Seen"},
};

}  // namespace

QList<SignalReaction> SignalReaction::values() {
    // This list is written by hand, and fromEmoji finds only what it contains.
    return {SignalReaction(deadDrop), SignalReaction(zap), SignalReaction(burn), SignalReaction(seen)};
}

std::optional<SignalReaction> SignalReaction::fromEmoji(const QString& emoji) {
    for (const SignalReaction& r : values()) {
        if (r.emoji() == emoji) {
            return r;
        }
    }
    return std::nullopt;
}

QString SignalReaction::emoji() const {
    const char32_t cp = kRows[index()].codePoint;
    // Code points above U+FFFF become a surrogate pair, so the skull has length 2 and the zap sign
    // length 1.
    return QString::fromUcs4(&cp, 1);
}

QString SignalReaction::label() const {
    return QString::fromLatin1(kRows[index()].label);
}

QString SignalReaction::name() const {
    return QString::fromLatin1(kRows[index()].name);
}

QString SignalReaction::toString() const {
    return QStringLiteral("SignalReaction.") + name();
}

}  // namespace brenvoly
