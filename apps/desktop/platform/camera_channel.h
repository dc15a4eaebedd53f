#pragma once
// The named platform channel "messenger/camera", through which the App asks the native host for
// a photo. One method, "takePhoto", with the argument map {"cameraDevice": "front" | "rear"}; the
// answer is the path of the image file as text, or null when no photo was taken. The host serves
// it (apps/desktop/host); tests hand in a channel of their own.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace brenvoly {

// The native side answered with an error.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// Nobody answers the method on the channel.
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(const QString& method, const QString& channel)
        : std::runtime_error(QStringLiteral("No implementation found for method %1 on channel %2")
                                 .arg(method, channel)
                                 .toStdString()) {}
};

class CameraChannel {
public:
    static constexpr const char* kName = "messenger/camera";
    static constexpr const char* kTakePhoto = "takePhoto";
    static constexpr const char* kCameraDevice = "cameraDevice";

    virtual ~CameraChannel() = default;
    // Answers the method's result (a text or null); throws PlatformException for an error of
    // the native side and MissingPluginException for a method it does not serve.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) = 0;
};

}  // namespace brenvoly
