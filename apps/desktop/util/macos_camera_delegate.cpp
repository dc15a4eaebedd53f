/*
 * Turns one channel call into an optional path: a null or empty answer gives no value, while a
 * missing channel or an answer of another type throws.
 */
#include "desktop/util/macos_camera_delegate.h"

namespace brenvoly {

QCoro::Task<std::optional<QString>> MacOSCameraDelegate::takePhoto(CameraDevice preferred) {
    const QString channelName = QString::fromLatin1(CameraChannel::kName);
    const QString method = QString::fromLatin1(CameraChannel::kTakePhoto);
    const QString argument = QString::fromLatin1(CameraChannel::kCameraDevice);
    // Being in a coroutine, this exception reaches the caller when the task is awaited.
    if (!channel_) throw MissingPluginException(method, channelName);
    QVariant answer;
    try {
        QVariantMap arguments;
        arguments.insert(argument, deviceName(preferred));
        answer = co_await channel_->invokeMethod(method, arguments);
    } catch (const PlatformException&) {
        co_return std::nullopt;
    }
    // Must precede the type check, which would throw for a null answer.
    if (answer.isNull() || !answer.isValid()) co_return std::nullopt;
    if (answer.typeId() != QMetaType::QString) throw std::runtime_error("camera channel answered no text");
    const QString path = answer.toString();
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

}  // namespace brenvoly
