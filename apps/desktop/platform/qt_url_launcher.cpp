/*
 * Checks only a URL's form, validity and a scheme, before launch() passes it to the desktop.
 */
#include "desktop/platform/qt_url_launcher.h"

#include <QDesktopServices>

namespace brenvoly {

bool QtUrlLauncher::canLaunch(const QUrl& url) { return url.isValid() && !url.scheme().isEmpty(); }

bool QtUrlLauncher::launch(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace brenvoly
