/*
 * Fetches profile data through the base and keeps the results for readers, emitting changed() when
 * its state is updated. Methods that ask the server are coroutines: they catch standard
 * exceptions, log them, and touch members after the wait only if the service still exists. Mood
 * song, interests and availability are set in memory without a request. Profiles found by code go
 * into a cache keyed by username, which the per-user getters read after reducing a JID to its
 * username; those getters never start a request.
 */
#include "desktop/services/profile_service.h"

#include <QPointer>
#include <exception>

#include "brenvoly/build_settings.h"
#include "shared/util/bounded_text.h"
#include "shared/util/log.h"

namespace brenvoly {

namespace {
QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}
}  // namespace

ProfileService::ProfileService(ApiClient::TokenProvider tokens, HttpOptions http, QObject* parent)
    : QObject(parent), base_(std::make_unique<ApiClient>(std::move(http), std::move(tokens))) {}

void ProfileService::setServerInfo() {
    setServerInfo(QString::fromUtf8(settings::kServerHost), settings::kServerPort);
}

void ProfileService::setServerInfo(const QString& host, int port) {
    base_.setServerInfo(host, port);
}

QCoro::Task<bool> ProfileService::checkUserExists(QString username) {
    try {
        // Awaiting inside the try block is what lets the handler below catch a failure of the
        // request.
        co_return co_await base_.checkUserExists(std::move(username));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error checking user: ") + errorText(e));
    }
    // Reached only after an exception. A failed check answers true, the same as an existing user;
    // only the log tells them apart.
    co_return true;
}

QCoro::Task<std::optional<UserProfile>> ProfileService::lookupByCode(QString code) {
    QPointer<ProfileService> self(this);
    std::optional<UserProfile> profile;
    try {
        profile = co_await base_.lookupByCode(std::move(code));
    } catch (const std::exception& e) {
        if (self) {
            logLine(QStringLiteral("Error looking up by code: ") + errorText(e));
        }
        co_return std::nullopt;
    }
    if (profile && self) {
        // Keyed by the username in the answer, not by the code, since the per-user getters search
        // by username. A repeated lookup replaces the earlier entry.
        profiles_.insert(profile->username, *profile);
        emit changed();
    }
    // The caller gets the profile even if the service is gone by now; only the caching is skipped.
    co_return profile;
}

QCoro::Task<bool> ProfileService::updateMoodEmoji(QString emoji) {
    QPointer<ProfileService> self(this);
    try {
        // Passed without a move because the text is needed again after the wait. The base gets it
        // in full; the limit applies to the local copy.
        const bool ok = co_await base_.updateMoodEmoji(emoji);
        if (ok && self) {
            moodEmoji_ = boundedText(emoji, kMoodEmojiMaxUnits);
            emit changed();
        }
        co_return ok;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error updating mood emoji: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<void> ProfileService::loadMoodCode() {
    QPointer<ProfileService> self(this);
    try {
        const auto info = co_await base_.loadMoodCode();
        // An empty answer changes nothing: the previous code and emoji stay, and no signal is
        // emitted.
        if (info && self) {
            moodCode_ = info->moodCode;
            moodEmoji_ = boundedText(info->moodEmoji.value_or(QStringLiteral("👋")), kMoodEmojiMaxUnits);
            emit changed();
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error loading mood code: ") + errorText(e));
    }
}

QCoro::Task<void> ProfileService::loadTrustLevel() {
    QPointer<ProfileService> self(this);
    try {
        const auto info = co_await base_.loadTrustLevel();
        // All four trust fields are replaced together before the one signal, so a slot never sees
        // a mix of old and new.
        if (info && self) {
            trustLevel_ = info->level;
            trustEmoji_ = info->emoji;
            trustLabel_ = info->label;
            realContactCount_ = info->realContactCount;
            emit changed();
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error loading trust level: ") + errorText(e));
    }
}

QCoro::Task<void> ProfileService::loadAllProfileData() {
    // Both requests go out before either answer is awaited.
    auto mood = loadMoodCode();
    // QCoro tasks start running when called, not when awaited. Each load handles its own errors
    // and emits its own signal, so a failed mood load does not stop the trust load.
    auto trust = loadTrustLevel();
    co_await std::move(mood);
    co_await std::move(trust);
}

// Only the label is kept; the song argument is ignored. Nothing is awaited, so the new label is in
// place when the call returns.
QCoro::Task<bool> ProfileService::setMoodSong(QString /*song*/, QString label) {
    moodSongLabel_ = std::move(label);
    emit changed();
    co_return true;
}

QCoro::Task<bool> ProfileService::deleteMoodSong() {
    moodSongLabel_.reset();
    emit changed();
    co_return true;
}

QCoro::Task<bool> ProfileService::setInterests(QStringList interests) {
    interests_ = std::move(interests);
    emit changed();
    co_return true;
}

QCoro::Task<bool> ProfileService::setAvailabilityRhythm(QString rhythm, QString note) {
    availabilityRhythm_ = std::move(rhythm);
    availabilityNote_ = std::move(note);
    emit changed();
    co_return true;
}

QString ProfileService::fullMoodCode() const {
    // Empty until a mood code is loaded. With the emoji "👋" and the code "AB12" the result is
    // "👋-AB12".
    if (!moodCode_) {
        return QString();
    }
    return moodEmoji_ + QLatin1Char('-') + *moodCode_;
}

QString ProfileService::availabilityDisplayText() const {
    const QString& r = availabilityRhythm_;
    if (r == QLatin1String("mornings")) return QStringLiteral("🟡 Morgens");
    if (r == QLatin1String("evenings")) return QStringLiteral("🟢 Abends");
    if (r == QLatin1String("weekends")) return QStringLiteral("🟡 Wochenende");
    if (r == QLatin1String("rarely")) return QStringLiteral("🔴 Selten");
    if (r == QLatin1String("custom")) {
        return QStringLiteral("🟡 ") + (availabilityNote_.isEmpty() ? QStringLiteral("Benutzerdefiniert") : availabilityNote_);
    }
    // Covers the initial "always" and also any value not listed above.
    return QStringLiteral("🟢 Immer erreichbar");
}

std::optional<UserProfile> ProfileService::getProfile(const QString& username) const {
    auto it = profiles_.constFind(username);
    if (it == profiles_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QString ProfileService::_jidToUsername(const QString& jid) {
    const qsizetype at = jid.indexOf(QLatin1Char('@'));
    // Needs at least one character before the "@": "anna@host" gives "anna", while "@host" and a
    // plain "anna" come back unchanged.
    return at >= 1 ? jid.left(at) : jid;
}

std::optional<QString> ProfileService::trustEmojiForUser(const QString& jid) const {
    const auto profile = getProfile(_jidToUsername(jid));
    // Empty both when the user is not cached and when the cached profile has no emoji; the next
    // two getters work the same way.
    return profile ? profile->trustEmoji : std::nullopt;
}

std::optional<QString> ProfileService::moodSongLabelForUser(const QString& jid) const {
    const auto profile = getProfile(_jidToUsername(jid));
    return profile ? profile->moodSongLabel : std::nullopt;
}

std::optional<QString> ProfileService::availabilityShortForUser(const QString& jid) const {
    const auto profile = getProfile(_jidToUsername(jid));
    return profile ? profile->availabilityRhythm : std::nullopt;
}

bool ProfileService::isNearbyForUser(const QString& jid) const {
    const QString name = _jidToUsername(jid);
    for (const auto& contact : nearbyContacts_) {
        // An exact, case-sensitive comparison against the reduced name, so list entries must hold
        // a bare username and not a full JID.
        if (contact.username == name) {
            return true;
        }
    }
    return false;
}

}  // namespace brenvoly
