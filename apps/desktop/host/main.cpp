// Brenvoly Shell: the process. Starts the application machinery and the main window; the App runs
// inside the window's view. The application quits when its last window closes.
#include <QApplication>

#include "brenvoly/build_settings.h"
#include "main_host_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brenvoly Shell"));
    QApplication::setOrganizationName(QString::fromUtf8(brenvoly::settings::kAppId));
    QApplication::setQuitOnLastWindowClosed(true);
    brenvoly::MainHostWindow window;
    return app.exec();
}
