#pragma once
// The user's local preferences; the preferences service sets the fields one by one.
#include <QString>
#include <QStringList>

#include "shared/util/json_util.h"

namespace brenvoly {

struct PreferencesModel {
    bool notificationsEnabled = true;
    bool presenceShared = true;
    bool soundEnabled = true;
    bool showPreviews = true;
    bool readReceipts = true;
    bool typingIndicators = true;
    bool enterSends = true;
    QString fontSize = QStringLiteral("medium");
    QString statusMessage;
    QString displayName;
    bool highContrast = false;
    bool reducedMotion = false;
    bool largerTouchTargets = false;
    int vaporDefaultTimer = 60;  // seconds
    bool proximityEnabled = true;
    QString availabilityRhythm = QStringLiteral("always");
    QString availabilityNote;
    QString moodSongLabel;
    QStringList interests;

    // The 19 fields under their own names, in declaration order.
    Json toJson() const;
};

}  // namespace brenvoly
