/*
 * Typed preferences over one map of QVariant values. The typed getters go through get and the
 * setters through put, which apply the failing switch and the type rule; contains and remove test
 * the switch themselves. While failing, setters and remove return false and change nothing;
 * otherwise each call counts as one write.
 */
#include "desktop/platform/memory_preferences_store.h"

namespace brenvoly {

template <typename T>
std::optional<T> MemoryPreferencesStore::get(const QString& key) const {
    if (failing_) {
        return std::nullopt;
    }
    const auto it = values_.constFind(key);
    // The stored type must match exactly, with no conversion: after setInt("n", 1), getDouble("n")
    // answers none, though contains("n") is true.
    if (it == values_.constEnd() || it->metaType() != QMetaType::fromType<T>()) {
        return std::nullopt;
    }
    return it->value<T>();
}

bool MemoryPreferencesStore::put(const QString& key, QVariant value) {
    if (failing_) {
        return false;
    }
    ++writes_;
    values_.insert(key, std::move(value));
    return true;
}

bool MemoryPreferencesStore::contains(const QString& key) const {
    return !failing_ && values_.contains(key);
}
std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const { return get<QString>(key); }
std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const { return get<bool>(key); }
std::optional<std::int64_t> MemoryPreferencesStore::getInt(const QString& key) const {
    // Integers are stored and read as qlonglong, because std::int64_t may be a different type
    // (long on 64-bit Linux), which the exact type match in get would reject.
    const auto v = get<qlonglong>(key);
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}
std::optional<double> MemoryPreferencesStore::getDouble(const QString& key) const { return get<double>(key); }
std::optional<QStringList> MemoryPreferencesStore::getStringList(const QString& key) const {
    return get<QStringList>(key);
}

bool MemoryPreferencesStore::setString(const QString& key, const QString& value) { return put(key, value); }
bool MemoryPreferencesStore::setBool(const QString& key, bool value) { return put(key, value); }
bool MemoryPreferencesStore::setInt(const QString& key, std::int64_t value) {
    return put(key, QVariant::fromValue(qlonglong(value)));
}
bool MemoryPreferencesStore::setDouble(const QString& key, double value) { return put(key, value); }
bool MemoryPreferencesStore::setStringList(const QString& key, const QStringList& value) {
    return put(key, value);
}
bool MemoryPreferencesStore::remove(const QString& key) {
    if (failing_) {
        return false;
    }
    // Counts even when the key was absent.
    ++writes_;
    values_.remove(key);
    return true;
}

}  // namespace brenvoly
