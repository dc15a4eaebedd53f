#pragma once
// The picker's camera delegate of the App: asks the native host for a photo over the channel
// "messenger/camera" and hands back the path it answers. A platform error of the host counts as
// "no photo"; any other failure (no handler on the native side) goes to the caller.
#include <QString>
#include <optional>

#include "desktop/platform/camera_channel.h"
#include "desktop/platform/photo_picker.h"

namespace brenvoly {

class MacOSCameraDelegate : public CameraDelegate {
public:
    // `channel` may be null: the host serves no camera channel then.
    explicit MacOSCameraDelegate(CameraChannel* channel) : channel_(channel) {}

    QCoro::Task<std::optional<QString>> takePhoto(CameraDevice preferred) override;

    static QString deviceName(CameraDevice device) {
        return device == CameraDevice::front ? QStringLiteral("front") : QStringLiteral("rear");
    }

private:
    CameraChannel* channel_;
};

}  // namespace brenvoly
