#pragma once
// The user's folders from QStandardPaths: "<data location>/<application id>" for application
// support (on macOS under "Application Support") and, for temporary files, a private folder in
// the user's runtime folder (else in the cache).
#include "desktop/platform/app_directories.h"

namespace brenvoly {

class StandardAppDirectories : public AppDirectories {
public:
    QString applicationSupportDir() const override;
    QString temporaryDir() const override;
};

}  // namespace brenvoly
