/*
 * Records each plugin name once, in first-asked order; asking again yields a fresh registrar for
 * the same name.
 */
#include "desktop/platform/plugin_registry.h"

namespace brenvoly {

PluginRegistrar PluginRegistry::registrarFor(const QString& pluginName) {
    if (!names_.contains(pluginName)) {
        names_.append(pluginName);
    }
    return PluginRegistrar(*this, pluginName);
}

}  // namespace brenvoly
