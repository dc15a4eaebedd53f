#pragma once
// A user as the profile look-ups answer it, and the own trust level.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "shared/util/json_util.h"

namespace brenvoly {

struct UserProfile {
    QString username;
    std::optional<QString> moodCode;
    std::optional<QString> moodEmoji;
    std::optional<QString> moodSongLabel;
    QStringList interests;
    std::optional<QString> availabilityRhythm;
    std::optional<std::int64_t> trustLevel;
    std::optional<QString> trustEmoji;
    std::optional<QString> trustLabel;

    // Throws JsonTypeError when a present value has another type than the record's.
    static UserProfile fromJson(const Json& json);

    // "" without a mood code; otherwise the emoji ("👋" when none), "-" and the code.
    QString fullMoodCode() const;
};

struct TrustLevelInfo {
    std::int64_t level = 0;
    QString emoji = QStringLiteral("🌱");
    QString label = QStringLiteral("Neu");
    std::int64_t realContactCount = 0;
    std::int64_t accountAgeDays = 0;

    static TrustLevelInfo fromJson(const Json& json);
};

}  // namespace brenvoly
