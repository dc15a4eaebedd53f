#pragma once
// The App's view inside the host's window and the registry of the host's platform plugins.
// Creating it starts the App: once the event loop runs, the App's entry `appMain` runs with the
// plugins the host registered meanwhile.
#include <QPointer>
#include <QWidget>

#include "desktop/ui/app_options.h"
#include "desktop/app/app_entry.h"
#include "desktop/platform/plugin_registry.h"

namespace brenvoly {

class AppView : public QWidget, public PluginRegistry {
    Q_OBJECT
public:
    explicit AppView(AppOptions options = {}, QWidget* parent = nullptr);
    ~AppView() override;

    // Puts the App's root view into this view.
    void setRootView(QWidget* root);
    // The running App (null until the start-up has created it).
    AppRuntime* runtime() const { return runtime_; }
    void setRuntime(AppRuntime* runtime);

signals:
    // The start-up handed control to the root view.
    void started();

private:
    AppOptions options_;
    QPointer<AppRuntime> runtime_;
};

}  // namespace brenvoly
