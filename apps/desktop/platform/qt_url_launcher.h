#pragma once
// Opening addresses through QDesktopServices.
#include "desktop/platform/url_launcher.h"

namespace brenvoly {

class QtUrlLauncher : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) override;
    bool launch(const QUrl& url) override;
};

}  // namespace brenvoly
