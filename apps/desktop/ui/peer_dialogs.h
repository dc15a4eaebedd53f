#pragma once
// The dialogs an open conversation offers about its peer: the profile (trust level, mood song,
// interests, "Nutzer melden"), the report dialog, the contact info with the conversation's media,
// and the result of the cross-device search. Each opens over the window of its anchor and
// answers when it closed.
#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/chat/conversation_media.h"
#include "shared/models/user_profile.h"
#include "shared/search/search_hit.h"

namespace brenvoly {

class MediaLoader;

class PeerDialogs {
public:
    // What the profile dialog shows of a cached profile (or of none).
    struct ProfileValues {
        std::int64_t level = 0;
        QString emoji = QStringLiteral("🌱");
        QString label = QStringLiteral("Neu");
        std::optional<QString> moodSongLabel;
        // The first interests (as many as the dialog shows), and how many the profile holds.
        QStringList interests;
        qsizetype interestCount = 0;
    };
    // How many interests the profile dialog shows as chips (it stands in the narrowest window).
    static constexpr qsizetype kProfileInterests = 6;
    static ProfileValues profileValues(const std::optional<UserProfile>& profile);

    // True when "Nutzer melden" closed it (the caller then opens the report dialog).
    static QCoro::Task<bool> showUserProfile(QWidget* anchor, QString userName, bool online, QString peerJid,
                                             ProfileValues values);

    // The trimmed reason once "Melden" was pressed with a reason while `canSend` holds; none when
    // the dialog was cancelled.
    static QCoro::Task<std::optional<QString>> showReportDialog(QWidget* anchor, QString userName,
                                                                std::function<bool()> canSend);

    struct ContactInfoActions {
        std::function<void(const QString&)> onImage;  // after the dialog closed
        std::function<void(const QString&)> onFile;   // the dialog stays open
        std::function<void(const QString&)> onLink;   // the dialog stays open
    };
    static QCoro::Task<void> showContactInfo(QWidget* anchor, QString userName, QString peerJid, bool online,
                                             ConversationMedia media, std::function<QString(const QString&)> resolve,
                                             MediaLoader* loader, ContactInfoActions actions);

    // Asks for the text of a cross-device search; none when cancelled.
    static QCoro::Task<std::optional<QString>> askSearchText(QWidget* anchor);

    // How much of the search text the result's title shows, and how many lines of a hit's text.
    static constexpr qsizetype kTitleQueryMaxUnits = 64;
    static constexpr int kHitTextLines = 3;
    // The hit's local date as "5.3.2024".
    static QString hitDate(const QDateTime& time);
    // "Nichts gefunden", or "<n> Treffer für „<query>\"" (the start of the query, at most
    // kTitleQueryMaxUnits units).
    static QString searchTitle(const QString& query, qsizetype hits);
    // The hits, each with its sender, date and the start of its text (kHitTextLines lines at most,
    // whatever the text's length).
    static QCoro::Task<void> showSearchResults(QWidget* anchor, QString query, QList<SearchHit> hits);
};

}  // namespace brenvoly
