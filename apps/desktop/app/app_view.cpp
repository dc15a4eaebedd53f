#include "desktop/app/app_view.h"

#include <QTimer>
#include <QVBoxLayout>

#include "desktop/app/app_entry.h"
#include "desktop/app/messenger_desktop_app.h"
#include "shared/util/async.h"

namespace brenvoly {

AppView::AppView(AppOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The App's entry runs from the event loop, after the host has registered its plugins.
    QTimer::singleShot(0, this, [this] { startDetached(appMain(*this, options_), QStringLiteral("running the App")); });
}

AppView::~AppView() {
    // The root view goes first: its services use what the start-up keeps in the runtime.
    if (runtime_ && runtime_->root) delete runtime_->root.data();
}

void AppView::setRootView(QWidget* root) { layout()->addWidget(root); }

void AppView::setRuntime(AppRuntime* runtime) {
    runtime_ = runtime;
    emit started();
}

}  // namespace brenvoly
