/*
 * Turns profile and trust-level JSON into records through the strict readers. The two treat gaps
 * differently: UserProfile leaves most absent values as none, so callers can tell "not given" from
 * a real value, while TrustLevelInfo fills every gap with a default.
 */
#include "shared/models/user_profile.h"

#include "shared/util/strict_json.h"

namespace brenvoly {

UserProfile UserProfile::fromJson(const Json& json) {
    strict::requireObject(json, "profile");
    UserProfile p;
    p.username = strict::text(json, "username", QString());
    p.moodCode = strict::optText(json, "moodCode");
    p.moodEmoji = strict::optText(json, "moodEmoji");
    p.moodSongLabel = strict::optText(json, "moodSongLabel");
    p.interests = strict::textList(json, "interests");
    p.availabilityRhythm = strict::optText(json, "availabilityRhythm");
    // Stays none when absent, so a missing level is distinct from level 0.
    p.trustLevel = strict::optInteger(json, "trustLevel");
    p.trustEmoji = strict::optText(json, "trustEmoji");
    p.trustLabel = strict::optText(json, "trustLabel");
    // Accepted when text or absent, not kept.
    for (const char* key : {"displayName", "avatarUrl", "statusMessage", "about", "moodSongUrl", "availabilityNote"}) {
        (void)strict::optText(json, key);
    }
    return p;
}

QString UserProfile::fullMoodCode() const {
    if (!moodCode) {
        return QString();
    }
    // The waving hand replaces only an absent emoji, not an empty one. Code "42" without an emoji
    // gives "👋-42".
    return moodEmoji.value_or(QStringLiteral("👋")) + QLatin1Char('-') + *moodCode;
}

TrustLevelInfo TrustLevelInfo::fromJson(const Json& json) {
    strict::requireObject(json, "trust level");
    TrustLevelInfo t;
    // The fallbacks here repeat the member initialisers in the header, so a changed default has to
    // be changed in both places.
    t.level = strict::optInteger(json, "level").value_or(0);
    t.emoji = strict::text(json, "emoji", QStringLiteral("🌱"));
    t.label = strict::text(json, "label", QStringLiteral("Neu"));
    t.realContactCount = strict::optInteger(json, "realContactCount").value_or(0);
    t.accountAgeDays = strict::optInteger(json, "accountAgeDays").value_or(0);
    return t;
}

}  // namespace brenvoly
