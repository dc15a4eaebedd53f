/*
 * Writes the preferences as one flat JSON object, converting each text field with toStd on the
 * way. Every key is spelled out by hand, so a new field appears in the output only once a line for
 * it is added here.
 */
#include "shared/models/preferences_model.h"

namespace brenvoly {

Json PreferencesModel::toJson() const {
    using json::toStd;
    // Starting from an explicit array makes an empty interest list come out as [] and not as null.
    Json list = Json::array();
    for (const auto& interest : interests) {
        list.push_back(toStd(interest));
    }
    Json out = Json::object();
    out["notificationsEnabled"] = notificationsEnabled;
    out["presenceShared"] = presenceShared;
    out["soundEnabled"] = soundEnabled;
    out["showPreviews"] = showPreviews;
    out["readReceipts"] = readReceipts;
    out["typingIndicators"] = typingIndicators;
    out["enterSends"] = enterSends;
    out["fontSize"] = toStd(fontSize);
    out["statusMessage"] = toStd(statusMessage);
    out["displayName"] = toStd(displayName);
    out["highContrast"] = highContrast;
    out["reducedMotion"] = reducedMotion;
    out["largerTouchTargets"] = largerTouchTargets;
    out["vaporDefaultTimer"] = vaporDefaultTimer;
    out["proximityEnabled"] = proximityEnabled;
    out["availabilityRhythm"] = toStd(availabilityRhythm);
    out["availabilityNote"] = toStd(availabilityNote);
    out["moodSongLabel"] = toStd(moodSongLabel);
    // The list is moved into the result and must not be used after this line.
    out["interests"] = std::move(list);
    return out;
}

}  // namespace brenvoly
