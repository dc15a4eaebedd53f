#pragma once
// Preferences on QSettings (an INI file in the user's configuration folder). The file keeps
// no types, so each value is written with a small type tag ("b:", "i:", "d:", "s:", "l:" + JSON
// array) and read back only as the type it was written as.
#include <QSettings>
#include <memory>

#include "desktop/platform/preferences_store.h"

namespace brenvoly {

class SettingsPreferencesStore : public PreferencesStore {
public:
    // The user's store of this application (organisation: the application id).
    SettingsPreferencesStore();
    // A store in the given INI file (tests, tools).
    explicit SettingsPreferencesStore(const QString& iniFilePath);
    ~SettingsPreferencesStore() override;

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

private:
    std::optional<QString> tagged(const QString& key, QChar tag) const;
    bool put(const QString& key, const QString& taggedValue);

    std::unique_ptr<QSettings> settings_;
};

}  // namespace brenvoly
