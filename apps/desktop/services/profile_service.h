#pragma once
// The signed-in user's own profile details (mood code and emoji, trust level, the locally kept
// mood song, interests and availability) and a cache of other users' profiles found by mood code.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/profile_service_base.h"

namespace brenvoly {

// A user nearby. Nothing in the app creates one yet; the list stays empty.
struct NearbyContact {
    QString username;
};

class ProfileService : public QObject {
    Q_OBJECT
public:
    explicit ProfileService(ApiClient::TokenProvider tokens, HttpOptions http = {}, QObject* parent = nullptr);

    // The configured server host and port.
    void setServerInfo();
    void setServerInfo(const QString& host, int port);

    QCoro::Task<bool> checkUserExists(QString username);
    QCoro::Task<std::optional<UserProfile>> lookupByCode(QString code);
    QCoro::Task<bool> updateMoodEmoji(QString emoji);
    QCoro::Task<void> loadMoodCode();
    QCoro::Task<void> loadTrustLevel();
    QCoro::Task<void> loadAllProfileData();

    QCoro::Task<bool> setMoodSong(QString song, QString label);
    QCoro::Task<bool> deleteMoodSong();
    QCoro::Task<bool> setInterests(QStringList interests);
    QCoro::Task<bool> setAvailabilityRhythm(QString rhythm, QString note);

    // The own mood emoji is one emoji: kept to this many UTF-16 units at most (any emoji, its
    // modifiers and joined parts included, fits), longer ones cut with "…".
    static constexpr qsizetype kMoodEmojiMaxUnits = 32;

    const std::optional<QString>& moodCode() const { return moodCode_; }
    const QString& moodEmoji() const { return moodEmoji_; }
    const std::optional<QString>& moodSongLabel() const { return moodSongLabel_; }
    QStringList interests() const { return interests_; }
    const QString& availabilityRhythm() const { return availabilityRhythm_; }
    const QString& availabilityNote() const { return availabilityNote_; }
    std::int64_t trustLevel() const { return trustLevel_; }
    const QString& trustEmoji() const { return trustEmoji_; }
    const QString& trustLabel() const { return trustLabel_; }
    std::int64_t realContactCount() const { return realContactCount_; }
    QList<NearbyContact> nearbyContacts() const { return nearbyContacts_; }

    QString fullMoodCode() const;
    QString availabilityDisplayText() const;
    std::optional<UserProfile> getProfile(const QString& username) const;

    std::optional<QString> trustEmojiForUser(const QString& jid) const;
    std::optional<QString> moodSongLabelForUser(const QString& jid) const;
    std::optional<QString> availabilityShortForUser(const QString& jid) const;
    bool isNearbyForUser(const QString& jid) const;

signals:
    void changed();

private:
    static QString _jidToUsername(const QString& jid);

    ProfileServiceBase base_;
    std::optional<QString> moodCode_;
    QString moodEmoji_ = QStringLiteral("👋");
    std::optional<QString> moodSongLabel_;
    QStringList interests_;
    QString availabilityRhythm_ = QStringLiteral("always");
    QString availabilityNote_;
    std::int64_t trustLevel_ = 0;
    QString trustEmoji_ = QStringLiteral("🌱");
    QString trustLabel_ = QStringLiteral("Neu");
    std::int64_t realContactCount_ = 0;
    QList<NearbyContact> nearbyContacts_;
    QHash<QString, UserProfile> profiles_;
};

}  // namespace brenvoly
