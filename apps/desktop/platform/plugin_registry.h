#pragma once
// How the host hands the App its platform implementations: the host asks the registry for one
// registrar per plugin, by the plugin's name, and each plugin provides the platform interface
// it implements. The App then looks the interfaces up by type.
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <typeindex>

namespace brenvoly {

class PluginRegistry;

class PluginRegistrar {
public:
    // Provides the interface `T` (an earlier provider of `T` is replaced).
    template <class T>
    void provide(std::shared_ptr<T> implementation);

private:
    friend class PluginRegistry;
    PluginRegistrar(PluginRegistry& registry, QString name) : registry_(registry), name_(std::move(name)) {}
    PluginRegistry& registry_;
    QString name_;
};

class PluginRegistry {
public:
    PluginRegistry() = default;
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The registrar of the named plugin; the names are remembered in the order asked for.
    PluginRegistrar registrarFor(const QString& pluginName);
    // Plugin names in registration order.
    const QStringList& pluginNames() const { return names_; }
    // The implementation of `T`, or null when no plugin provided one.
    template <class T>
    std::shared_ptr<T> get() const {
        const auto it = interfaces_.find(std::type_index(typeid(T)));
        return it == interfaces_.end() ? nullptr : std::static_pointer_cast<T>(it->second.implementation);
    }
    // The name of the plugin that provided `T` (empty when none did).
    template <class T>
    QString providerOf() const {
        const auto it = interfaces_.find(std::type_index(typeid(T)));
        return it == interfaces_.end() ? QString() : it->second.plugin;
    }

private:
    friend class PluginRegistrar;
    struct Entry {
        QString plugin;
        std::shared_ptr<void> implementation;
    };
    QStringList names_;
    std::map<std::type_index, Entry> interfaces_;
};

template <class T>
void PluginRegistrar::provide(std::shared_ptr<T> implementation) {
    registry_.interfaces_[std::type_index(typeid(T))] = PluginRegistry::Entry{name_, std::move(implementation)};
}

}  // namespace brenvoly
