#pragma once
// A map that remembers the order in which its keys were first inserted. The engine's
// conversation map and message lists are read in that order (the conversation list, notices to
// every conversation, the search for a vapor message), which a hash or sorted map would lose.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace brenvoly {

template <typename V>
class OrderedMap {
public:
    bool contains(const QString& key) const { return values_.contains(key); }
    bool isEmpty() const { return order_.isEmpty(); }
    qsizetype size() const { return order_.size(); }
    const QStringList& keys() const { return order_; }

    // The value under `key`, or nullptr. The pointer is valid until the map changes.
    V* find(const QString& key) {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it.value();
    }
    const V* find(const QString& key) const {
        auto it = values_.constFind(key);
        return it == values_.constEnd() ? nullptr : &it.value();
    }
    // Replaces the value of an existing key in place (keeping its position) or appends the key.
    void insert(const QString& key, V value) {
        if (!values_.contains(key)) order_.append(key);
        values_.insert(key, std::move(value));
    }
    // The value under `key`, created empty (and appended) when missing.
    V& operator[](const QString& key) {
        if (!values_.contains(key)) {
            order_.append(key);
            values_.insert(key, V{});
        }
        return values_[key];
    }
    bool remove(const QString& key) {
        if (!values_.remove(key)) return false;
        order_.removeOne(key);
        return true;
    }
    void clear() {
        order_.clear();
        values_.clear();
    }
    QList<V> values() const {
        QList<V> out;
        out.reserve(order_.size());
        for (const QString& k : order_) out.append(*values_.constFind(k));
        return out;
    }

private:
    QStringList order_;
    QHash<QString, V> values_;
};

}  // namespace brenvoly
