#include "main_host_window.h"

#include "desktop/app/app_view.h"
#include "generated_plugin_registrant.h"
#include "kennung_umzug.h"
#include "qt_camera_channel.h"

#include <memory>

namespace brenvoly {

MainHostWindow::MainHostWindow(QWidget* parent) : QMainWindow(parent) {
    // Before any part of the App exists, so it never sees half-carried files.
    KennungUmzug::ausfuehren();
    view_ = new AppView();
    const QRect frame = geometry();
    setCentralWidget(view_);
    setGeometry(frame);
    registerGeneratedPlugins(*view_, this);
    // The App's own channel "messenger/camera", answered here on Qt Multimedia.
    view_->registrarFor(QString::fromLatin1(CameraChannel::kName)).provide<CameraChannel>(std::make_shared<QtCameraChannel>());
}

}  // namespace brenvoly
