#pragma once
// What the application package says about itself: name, identifier, version, build number.
#include <QString>

namespace brenvoly {

struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
};

class PackageInfoSource {
public:
    virtual ~PackageInfoSource() = default;
    virtual PackageInfo packageInfo() const = 0;
};

// The package information of this build, from its build settings.
class BuildPackageInfo : public PackageInfoSource {
public:
    PackageInfo packageInfo() const override;
};

}  // namespace brenvoly
