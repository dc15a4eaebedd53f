#pragma once
// The user's local preferences: one model, read from the preferences store at creation and
// written back in full after every change.
#include <QObject>
#include <QString>

#include "desktop/platform/preferences_store.h"
#include "shared/models/preferences_model.h"

namespace brenvoly {

class PreferencesService : public QObject {
    Q_OBJECT
public:
    static inline const QString kKeyPrefix = QStringLiteral("brenvoly_prefs.");

    // Reads the stored values at once; the store must outlive the service.
    explicit PreferencesService(PreferencesStore& store, QObject* parent = nullptr);

    const PreferencesModel& preferences() const { return model_; }

    void setNotificationsEnabled(bool value);
    void setSoundEnabled(bool value);
    void setShowPreviews(bool value);
    void setReadReceipts(bool value);
    void setTypingIndicators(bool value);
    void setEnterSends(bool value);
    void setFontSize(const QString& value);
    void setHighContrast(bool value);
    void setReducedMotion(bool value);
    void setLargerTouchTargets(bool value);
    // Seconds; -1 for the lifetime that ends after reading.
    void setVaporDefaultTimer(int seconds);
    void setProximityEnabled(bool value);

signals:
    void changed();

private:
    // True when every key was read; a value of the wrong type ends the load there.
    bool load();
    void save();
    template <typename T>
    void set(T PreferencesModel::*field, T value);

    PreferencesStore& store_;
    PreferencesModel model_;
};

}  // namespace brenvoly
