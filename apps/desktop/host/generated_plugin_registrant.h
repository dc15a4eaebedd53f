#pragma once
// Registers the host's platform plugins with the App's plugin registry, in their fixed order.
class QWidget;

namespace brenvoly {

class PluginRegistry;

// `window` is the main window the window-control plugin drives.
void registerGeneratedPlugins(PluginRegistry& registry, QWidget* window);

}  // namespace brenvoly
