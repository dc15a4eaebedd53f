/*
 * Converts the UTF-8 build settings to QString and fills PackageInfo by position; all four fields
 * are QString, so swapped arguments would still compile.
 */
#include "desktop/platform/package_info.h"

#include "brenvoly/build_settings.h"

namespace brenvoly {

PackageInfo BuildPackageInfo::packageInfo() const {
    return PackageInfo{QString::fromUtf8(settings::kAppName), QString::fromUtf8(settings::kAppId),
                       QString::fromUtf8(settings::kAppVersion), QString::fromUtf8(settings::kBuildNumber)};
}

}  // namespace brenvoly
