#pragma once
// The key-value preferences store of the operating-system user: texts, booleans, whole numbers,
// decimals and lists of texts under text keys. Reads answer none for a missing key or a value
// that is not of the asked type; writes answer false when the store could not be written.
// Product code uses SettingsPreferencesStore; unit tests use MemoryPreferencesStore.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace brenvoly {

class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual bool contains(const QString& key) const = 0;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<std::int64_t> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual bool setString(const QString& key, const QString& value) = 0;
    virtual bool setBool(const QString& key, bool value) = 0;
    virtual bool setInt(const QString& key, std::int64_t value) = 0;
    virtual bool setDouble(const QString& key, double value) = 0;
    virtual bool setStringList(const QString& key, const QStringList& value) = 0;
    // Removing a missing key is no error.
    virtual bool remove(const QString& key) = 0;
};

}  // namespace brenvoly
