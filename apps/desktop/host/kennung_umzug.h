#pragma once
// One-time carry-over of the stored data of earlier application identifiers: the data files
// (key store, message store) of the most recent earlier identifier that has any, and its
// preferences, into the places of the current identifier, before the App starts. Never merges
// and never overwrites: data is copied only into a folder without data files, preferences only
// into an empty preferences file. The marker ".kennung-umzug" in the current folder records the
// run (the source identifier, or "-"). Swallows every failure and reports nothing.
#include <QString>
#include <QStringList>
#include <functional>

namespace brenvoly {

struct KennungUmzugOrte {
    QString currentId;
    QStringList earlierIds;      // newest first
    QString dataBase;            // the folder holding "<id>/" data folders (XDG data location)
    QString preferencesBase;     // the folder holding "<id>/preferences.ini" (XDG config location)
    // Copies one file; false on failure (tests make it fail part-way).
    std::function<bool(const QString& from, const QString& to)> copyFile;

    // The places of this build and user (the build's ids, the XDG data and config folders).
    static KennungUmzugOrte standard();
};

class KennungUmzug {
public:
    static inline const QString kMarker = QStringLiteral(".kennung-umzug");
    static inline const QString kPreferencesFile = QStringLiteral("preferences.ini");

    // Runs the carry-over for the standard places.
    static void ausfuehren();
    static void ausfuehren(const KennungUmzugOrte& orte);

    // "keys", or a name beginning with "messages_v1" or "signal_keys".
    static bool isDataEntry(const QString& name);
};

}  // namespace brenvoly
