/*
 * Takes a single photo per request and answers its path through a coroutine. A request is checked,
 * a camera is chosen, and the capture objects are wired to one outcome object that errors, the
 * saved picture and a timer all try to settle. The first to arrive decides, and the coroutine then
 * resumes, stops the camera and answers. It relies on a running Qt event loop, since the signals
 * and the timer are delivered there.
 */
#include "qt_camera_channel.h"

#include <QCamera>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace brenvoly {

namespace {
// Settles once: with the saved file's path, or empty on an error or the time limit.
class CaptureOutcome : public QObject {
    Q_OBJECT
public:
    // Later calls are ignored, so an error that follows a saved picture cannot change the answer.
    // The path is stored before the signal, because the waiting coroutine reads it once it
    // resumes.
    void settle(const QString& path) {
        if (settled_) return;
        settled_ = true;
        path_ = path;
        emit settled();
    }
    bool isSettled() const { return settled_; }
    const QString& path() const { return path_; }

signals:
    void settled();

private:
    bool settled_ = false;
    QString path_;
};

void log(const QString& line) { qInfo().noquote() << QStringLiteral("Camera: ") + line; }
}  // namespace

QtCameraChannel::QtCameraChannel(QString outputDir, std::chrono::milliseconds captureWait, QObject* parent)
    : QObject(parent), outputDir_(outputDir.isEmpty() ? QDir::tempPath() : std::move(outputDir)), captureWait_(captureWait) {}

// Many webcams report no position and match neither side. With one such webcam, "front" and "rear"
// both end at the default device, or at the first in the list when the default is null.
std::optional<QCameraDevice> QtCameraChannel::deviceFor(const QString& which, const QList<QCameraDevice>& inputs,
                                                        const QCameraDevice& defaultDevice) {
    if (inputs.isEmpty()) return std::nullopt;
    const QCameraDevice::Position wanted =
        which == QLatin1String("front") ? QCameraDevice::FrontFace : QCameraDevice::BackFace;
    for (const QCameraDevice& d : inputs) {
        if (d.position() == wanted) return d;
    }
    if (!defaultDevice.isNull()) return defaultDevice;
    return inputs.constFirst();
}

// The arguments are taken by value so that they live in the coroutine frame across suspension.
// Exceptions thrown here surface where the task is awaited.
QCoro::Task<QVariant> QtCameraChannel::invokeMethod(QString method, QVariantMap arguments) {
    if (method != QLatin1String(kTakePhoto)) throw MissingPluginException(method, QString::fromLatin1(kName));
    const QVariant device = arguments.value(QString::fromLatin1(kCameraDevice));
    // Only a real string counts: a number or a missing entry becomes an empty string and is
    // rejected below, without conversion.
    const QString which = device.typeId() == QMetaType::QString ? device.toString() : QString();
    if (which != QLatin1String("front") && which != QLatin1String("rear")) {
        throw PlatformException(QStringLiteral("INVALID_ARGUMENT"),
                                QStringLiteral("cameraDevice must be \"front\" or \"rear\""));
    }
    co_return co_await takePhoto(which);
}

QCoro::Task<QVariant> QtCameraChannel::takePhoto(QString which) {
    const auto device = deviceFor(which, QMediaDevices::videoInputs(), QMediaDevices::defaultVideoInput());
    if (!device) {
        log(QStringLiteral("no camera"));
        co_return QVariant();
    }
    // Everything the capture touches lives in this frame until the outcome is settled.
    auto camera = std::make_unique<QCamera>(*device);
    auto capture = std::make_unique<QImageCapture>();
    auto session = std::make_unique<QMediaCaptureSession>();
    // Declared after the camera, capture and session, so it is destroyed before them; as the
    // context of the connections below, it takes them down with it.
    auto outcome = std::make_unique<CaptureOutcome>();
    session->setCamera(camera.get());
    session->setImageCapture(capture.get());
    CaptureOutcome* o = outcome.get();
    const QString path = QDir(outputDir_).filePath(
        QStringLiteral("brenvoly_photo_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    // Negative means no capture has been requested yet. The lambdas hold it by reference, which
    // works because it lives in this coroutine's frame.
    int requestId = -1;
    QObject::connect(camera.get(), &QCamera::errorOccurred, o, [o](QCamera::Error error, const QString& text) {
        if (error != QCamera::NoError) {
            log(QStringLiteral("camera error: ") + text);
            o->settle({});
        }
    });
    QObject::connect(capture.get(), &QImageCapture::errorOccurred, o, [o](int, QImageCapture::Error, const QString& text) {
        log(QStringLiteral("capture error: ") + text);
        o->settle({});
    });
    QObject::connect(capture.get(), &QImageCapture::imageSaved, o,
                     [o, &requestId](int id, const QString& fileName) {
                         if (id == requestId) o->settle(fileName);
                     });
    QImageCapture* cap = capture.get();
    // Called directly and on every change to ready. The request check keeps it to one picture when
    // the capture becomes ready again after shooting.
    auto shoot = [cap, o, path, &requestId] {
        if (o->isSettled() || requestId >= 0 || !cap->isReadyForCapture()) return;
        requestId = cap->captureToFile(path);
        if (requestId < 0) o->settle({});
    };
    QObject::connect(capture.get(), &QImageCapture::readyForCaptureChanged, o, [shoot](bool ready) {
        if (ready) shoot();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, o, [o] {
        log(QStringLiteral("no picture in time"));
        o->settle({});
    });
    // Started before the camera, so the limit also covers the time the camera needs to warm up.
    limit.start(captureWait_);
    camera->start();
    shoot();
    // An error may already have settled the outcome during start or shoot. Its signal would then
    // be gone, and waiting for it would never end.
    if (!o->isSettled()) co_await qCoro(o, &CaptureOutcome::settled);
    limit.stop();
    camera->stop();
    if (o->path().isEmpty()) co_return QVariant();
    co_return QVariant(o->path());
}

}  // namespace brenvoly

#include "qt_camera_channel.moc"
