#pragma once
// The host's side of the channel "messenger/camera" on Qt Multimedia: "takePhoto" opens the camera
// named by "cameraDevice" ("front": the one facing the user; "rear": another one), takes one
// picture with QImageCapture into a JPEG file and answers its path; null when there is no camera
// or the capture fails or times out. A missing or unknown "cameraDevice" is a platform error.
#include <QCameraDevice>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include "desktop/platform/camera_channel.h"

namespace brenvoly {

class QtCameraChannel : public QObject, public CameraChannel {
    Q_OBJECT
public:
    // Photos are written into `outputDir` (the system's temporary folder when empty).
    explicit QtCameraChannel(QString outputDir = {}, std::chrono::milliseconds captureWait = std::chrono::seconds(15),
                             QObject* parent = nullptr);

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override;

    // The camera for "front" or "rear" among `inputs`: the one at that position, else the
    // default camera, else the first; none without cameras.
    static std::optional<QCameraDevice> deviceFor(const QString& which, const QList<QCameraDevice>& inputs,
                                                  const QCameraDevice& defaultDevice);

private:
    QCoro::Task<QVariant> takePhoto(QString which);

    QString outputDir_;
    std::chrono::milliseconds captureWait_;
};

}  // namespace brenvoly
