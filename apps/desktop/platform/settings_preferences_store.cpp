/*
 * Keeps typed preferences as tagged text in an INI file and gives a value back only to the getter
 * of its own type. Setters build text such as "i:42" and hand it to put(), which writes and syncs
 * at once; getters call tagged() to check and strip the tag, then parse the rest. A missing key,
 * another type and unparsable text all come back as nullopt, so contains() is the way to tell an
 * absent key from an unreadable one.
 */
#include "desktop/platform/settings_preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <cmath>

#include "brenvoly/build_settings.h"

namespace brenvoly {

namespace {
// QSettings treats "/" and "\" in keys as groups; preference keys are flat, so they are
// percent-encoded to stay one key each.
QString storeKey(const QString& key) {
    // The encoded form is plain ASCII, so fromLatin1 loses nothing: "ui/font size" becomes
    // "ui%2Ffont%20size". Every access must go through this function, and changing the encoding
    // would leave saved values unreachable.
    return QString::fromLatin1(QUrl::toPercentEncoding(key, "._-"));
}
}  // namespace

SettingsPreferencesStore::SettingsPreferencesStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QString::fromUtf8(settings::kAppId),
                                            QStringLiteral("preferences"))) {}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& iniFilePath)
    : settings_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

SettingsPreferencesStore::~SettingsPreferencesStore() {
    settings_->sync();
}

std::optional<QString> SettingsPreferencesStore::tagged(const QString& key, QChar tag) const {
    const QVariant v = settings_->value(storeKey(key));
    if (!v.isValid()) {
        return std::nullopt;
    }
    const QString text = v.toString();
    // The size test comes first so that at(0) and at(1) stay in range. A bare "s:" passes and
    // yields an empty string, which keeps a stored empty string distinct from a missing one.
    if (text.size() < 2 || text.at(0) != tag || text.at(1) != QLatin1Char(':')) {
        return std::nullopt;
    }
    return text.mid(2);
}

bool SettingsPreferencesStore::put(const QString& key, const QString& taggedValue) {
    settings_->setValue(storeKey(key), taggedValue);
    // setValue() reports no result, so the status is read only after sync() has tried to write the
    // file.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool SettingsPreferencesStore::contains(const QString& key) const {
    return settings_->contains(storeKey(key));
}

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const {
    return tagged(key, QLatin1Char('s'));
}

std::optional<bool> SettingsPreferencesStore::getBool(const QString& key) const {
    const auto t = tagged(key, QLatin1Char('b'));
    if (!t) {
        return std::nullopt;
    }
    if (*t == QLatin1String("true")) {
        return true;
    }
    if (*t == QLatin1String("false")) {
        return false;
    }
    // The match is exact: "b:1" or "b:TRUE" gives nullopt, not false.
    return std::nullopt;
}

std::optional<std::int64_t> SettingsPreferencesStore::getInt(const QString& key) const {
    const auto t = tagged(key, QLatin1Char('i'));
    if (!t) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong n = t->toLongLong(&ok);
    // Text such as "12x", or a number beyond 64 bits, clears ok and gives nullopt instead of a
    // misleading 0.
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

std::optional<double> SettingsPreferencesStore::getDouble(const QString& key) const {
    const auto t = tagged(key, QLatin1Char('d'));
    if (!t) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = t->toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QStringList> SettingsPreferencesStore::getStringList(const QString& key) const {
    const auto t = tagged(key, QLatin1Char('l'));
    if (!t) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(t->toUtf8());
    // Malformed JSON yields a null document, which fails this test too. "[]" passes and gives an
    // empty list, not nullopt.
    if (!doc.isArray()) {
        return std::nullopt;
    }
    QStringList out;
    for (const auto& v : doc.array()) {
        if (!v.isString()) {
            // One element of another type rejects the whole list, so ["a",1] never comes back as a
            // shortened list.
            return std::nullopt;
        }
        out.append(v.toString());
    }
    return out;
}

bool SettingsPreferencesStore::setString(const QString& key, const QString& value) {
    return put(key, QStringLiteral("s:") + value);
}

bool SettingsPreferencesStore::setBool(const QString& key, bool value) {
    return put(key, value ? QStringLiteral("b:true") : QStringLiteral("b:false"));
}

bool SettingsPreferencesStore::setInt(const QString& key, std::int64_t value) {
    return put(key, QStringLiteral("i:") + QString::number(qlonglong(value)));
}

bool SettingsPreferencesStore::setDouble(const QString& key, double value) {
    // Infinity and NaN are refused before put(), so the value stored earlier stays as it was.
    if (!std::isfinite(value)) {
        return false;
    }
    // 17 significant digits bring any finite double back exactly: 0.1 is written as
    // "d:0.10000000000000001" and reads back as the same double.
    return put(key, QStringLiteral("d:") + QString::number(value, 'g', 17));
}

bool SettingsPreferencesStore::setStringList(const QString& key, const QStringList& value) {
    const QJsonDocument doc(QJsonArray::fromStringList(value));
    return put(key, QStringLiteral("l:") + QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
}

bool SettingsPreferencesStore::remove(const QString& key) {
    settings_->remove(storeKey(key));
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace brenvoly
