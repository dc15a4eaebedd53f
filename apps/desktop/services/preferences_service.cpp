/*
 * Maps the preferences model to and from a key-value store through one table of key names and
 * member pointers. Construction loads the table's keys into the model; after that each setter goes
 * through set(), which changes one field, writes the whole table back and emits changed(). Load
 * and save walk the table in the same order and stop at the first key that fails. Store errors,
 * exceptions included, stay inside this class, so the model in memory is what readers see even
 * when a write failed.
 */
#include "desktop/services/preferences_service.h"

#include <array>
#include <limits>
#include <variant>

namespace brenvoly {

namespace {

using Field = std::variant<bool PreferencesModel::*, QString PreferencesModel::*, int PreferencesModel::*,
                           QStringList PreferencesModel::*>;

// Ties a key name to the model field it fills. The field's type picks the store's getter and
// setter, so a new preference of one of the four types needs only a table row; a fifth type needs
// a new variant alternative and a branch in both readKey and writeKey.
struct StoredKey {
    const char* name;
    Field field;
};

// Every stored value, in the order it is read and written. `presenceShared` is not stored.
const std::array<StoredKey, 18> kKeys{{
    {"notificationsEnabled", &PreferencesModel::notificationsEnabled},
    {"soundEnabled", &PreferencesModel::soundEnabled},
    {"showPreviews", &PreferencesModel::showPreviews},
    {"readReceipts", &PreferencesModel::readReceipts},
    {"typingIndicators", &PreferencesModel::typingIndicators},
    {"enterSends", &PreferencesModel::enterSends},
    {"fontSize", &PreferencesModel::fontSize},
    {"statusMessage", &PreferencesModel::statusMessage},
    {"displayName", &PreferencesModel::displayName},
    {"highContrast", &PreferencesModel::highContrast},
    {"reducedMotion", &PreferencesModel::reducedMotion},
    {"largerTouchTargets", &PreferencesModel::largerTouchTargets},
    {"vaporDefaultTimer", &PreferencesModel::vaporDefaultTimer},
    {"proximityEnabled", &PreferencesModel::proximityEnabled},
    {"availabilityRhythm", &PreferencesModel::availabilityRhythm},
    {"availabilityNote", &PreferencesModel::availabilityNote},
    {"moodSongLabel", &PreferencesModel::moodSongLabel},
    {"interests", &PreferencesModel::interests},
}};

// For example, the row "fontSize" is stored under "brenvoly_prefs.fontSize". Changing the prefix
// or a name makes values already stored under the old key unreachable.
QString keyOf(const StoredKey& k) {
    return PreferencesService::kKeyPrefix + QLatin1String(k.name);
}

// Reads one key into the model; false when the key holds a value of another type.
bool readKey(const PreferencesStore& store, const StoredKey& k, PreferencesModel& model) {
    const QString key = keyOf(k);
    if (!store.contains(key)) {
        return true;  // absent: the default stays
    }
    // The variant holds one of four member pointer types; the visitor is compiled once for each,
    // and `if constexpr` keeps only the matching store call.
    return std::visit(
        [&](auto field) -> bool {
            using T = std::remove_reference_t<decltype(model.*field)>;
            if constexpr (std::is_same_v<T, bool>) {
                const auto v = store.getBool(key);
                if (v) model.*field = *v;
                // The key is known to exist here, so an empty answer counts as a failed read and
                // not as an absent value.
                return v.has_value();
            } else if constexpr (std::is_same_v<T, QString>) {
                const auto v = store.getString(key);
                if (v) model.*field = *v;
                return v.has_value();
            } else if constexpr (std::is_same_v<T, int>) {
                const auto v = store.getInt(key);
                // The store's integer is checked against the range of int before the cast. A
                // stored 3000000000 is above 2147483647, so it is refused and not narrowed to some
                // other number.
                if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
                    return false;
                }
                model.*field = static_cast<int>(*v);
                return true;
            } else {
                const auto v = store.getStringList(key);
                if (v) model.*field = *v;
                return v.has_value();
            }
        },
        k.field);
}

bool writeKey(PreferencesStore& store, const StoredKey& k, const PreferencesModel& model) {
    const QString key = keyOf(k);
    return std::visit(
        [&](auto field) -> bool {
            using T = std::remove_cvref_t<decltype(model.*field)>;
            // The model is const here, so T must be stripped of const as well as of the reference.
            // With `const bool`, no comparison would match and the string list branch would be
            // chosen.
            if constexpr (std::is_same_v<T, bool>) {
                return store.setBool(key, model.*field);
            } else if constexpr (std::is_same_v<T, QString>) {
                return store.setString(key, model.*field);
            } else if constexpr (std::is_same_v<T, int>) {
                return store.setInt(key, model.*field);
            } else {
                return store.setStringList(key, model.*field);
            }
        },
        k.field);
}

}  // namespace

PreferencesService::PreferencesService(PreferencesStore& store, QObject* parent) : QObject(parent), store_(store) {
    // The store answers synchronously: the stored values are in place before any reader or
    // setter can run, so nothing read here can overwrite a newer change (and nobody is
    // subscribed yet to hear of the load).
    load();
}

// Fields are filled one by one, so a failure leaves a partly loaded model. If "fontSize", the
// seventh key, fails, the six before it keep their stored values.
bool PreferencesService::load() {
    try {
        for (const auto& k : kKeys) {
            if (!readKey(store_, k, model_)) {
                return false;  // this key and all later ones keep their defaults
            }
        }
    } catch (...) {
        // Called from the constructor: swallowing the exception lets the service come up with
        // whatever was read so far.
        return false;
    }
    return true;
}

void PreferencesService::save() {
    try {
        // Writes all eighteen keys, not just the changed one. Keys without a setter in this class,
        // such as "displayName", go back with the value the model holds.
        for (const auto& k : kKeys) {
            if (!writeKey(store_, k, model_)) {
                return;  // the rest of this save is dropped; the model keeps the new value
            }
        }
    } catch (...) {
    }
}

// T is deduced from both the field and the value, so the two must agree in type. The definition
// can stay in this source file because only the setters below use it.
template <typename T>
void PreferencesService::set(T PreferencesModel::*field, T value) {
    model_.*field = std::move(value);
    save();
    // Emitted after the model is updated, so a slot reading preferences() sees the new value. It
    // is also emitted when the value is unchanged or the save stopped early.
    emit changed();
}

void PreferencesService::setNotificationsEnabled(bool value) {
    set(&PreferencesModel::notificationsEnabled, value);
}
void PreferencesService::setSoundEnabled(bool value) {
    set(&PreferencesModel::soundEnabled, value);
}
void PreferencesService::setShowPreviews(bool value) {
    set(&PreferencesModel::showPreviews, value);
}
void PreferencesService::setReadReceipts(bool value) {
    set(&PreferencesModel::readReceipts, value);
}
void PreferencesService::setTypingIndicators(bool value) {
    set(&PreferencesModel::typingIndicators, value);
}
void PreferencesService::setEnterSends(bool value) {
    set(&PreferencesModel::enterSends, value);
}
void PreferencesService::setFontSize(const QString& value) {
    set(&PreferencesModel::fontSize, value);
}
void PreferencesService::setHighContrast(bool value) {
    set(&PreferencesModel::highContrast, value);
}
void PreferencesService::setReducedMotion(bool value) {
    set(&PreferencesModel::reducedMotion, value);
}
void PreferencesService::setLargerTouchTargets(bool value) {
    set(&PreferencesModel::largerTouchTargets, value);
}
// The number is stored as given, with no range check, so the special value -1 passes through like
// any other.
void PreferencesService::setVaporDefaultTimer(int seconds) {
    set(&PreferencesModel::vaporDefaultTimer, seconds);
}
void PreferencesService::setProximityEnabled(bool value) {
    set(&PreferencesModel::proximityEnabled, value);
}

}  // namespace brenvoly
