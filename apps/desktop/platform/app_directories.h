#pragma once
// Where the application keeps its files: the per-user application-support folder (databases)
// and a temporary folder of the user's own (voice recordings). Product code uses StandardAppDirectories; tests
// use FixedAppDirectories over a temporary folder.
#include <QString>

namespace brenvoly {

class AppDirectories {
public:
    virtual ~AppDirectories() = default;
    // The application-support folder, created (private to the user) when missing; empty when
    // it cannot be created.
    virtual QString applicationSupportDir() const = 0;
    virtual QString temporaryDir() const = 0;
};

// Makes `path` (and its parents) and restricts the folder itself to the user; false on failure.
bool makePrivateDir(const QString& path);

}  // namespace brenvoly
