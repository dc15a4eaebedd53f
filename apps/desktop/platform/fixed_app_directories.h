#pragma once
// Folders under one given root, for tests: "<root>/support" and "<root>/tmp".
#include "desktop/platform/app_directories.h"

namespace brenvoly {

class FixedAppDirectories : public AppDirectories {
public:
    explicit FixedAppDirectories(QString root) : root_(std::move(root)) {}
    QString applicationSupportDir() const override;
    QString temporaryDir() const override;

private:
    QString root_;
};

}  // namespace brenvoly
