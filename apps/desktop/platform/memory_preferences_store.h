/*
 * Holds the values, the failing switch and the write count in one object, so a test can set the
 * switch, call the typed accessors and then look at the count.
 */
#pragma once
// Preferences in memory, for tests: typed like the real store, plus a switch that makes every
// read answer none and every write fail.
#include <QMap>
#include <QVariant>

#include "desktop/platform/preferences_store.h"

namespace brenvoly {

class MemoryPreferencesStore : public PreferencesStore {
public:
    bool contains(const QString& key) const override;
    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<std::int64_t> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;

    bool setString(const QString& key, const QString& value) override;
    bool setBool(const QString& key, bool value) override;
    bool setInt(const QString& key, std::int64_t value) override;
    bool setDouble(const QString& key, double value) override;
    bool setStringList(const QString& key, const QStringList& value) override;
    bool remove(const QString& key) override;

    // Stored values survive: switching failure off again makes them readable as before.
    void setFailing(bool failing) { failing_ = failing; }
    int writeCount() const { return writes_; }

private:
    // None when failing, when the key is missing or when the value has another type. Defined in
    // the .cpp, so it is instantiated only there.
    template <typename T>
    std::optional<T> get(const QString& key) const;
    bool put(const QString& key, QVariant value);

    QMap<QString, QVariant> values_;
    bool failing_ = false;
    // Successful set and remove calls, including ones that change nothing; refused calls are left
    // out.
    int writes_ = 0;
};

}  // namespace brenvoly
