// The host's camera channel: its method and argument checks, and its answer without a camera
// (the test machines have none), also through the App's camera delegate.
#include <QMediaDevices>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "desktop/util/macos_camera_delegate.h"
#include "qt_camera_channel.h"
#include "support/task_wait.h"

namespace brenvoly {
namespace {

using testing::waitTask;

// Every call here fails before a camera matters, so the test also holds on a machine that has one.
TEST(QtCameraChannelTest, OnlyTakePhotoWithFrontOrRear) {
    QtCameraChannel channel;
    // An unknown method is told apart from a bad argument by the exception type.
    EXPECT_THROW(waitTask(channel.invokeMethod(QStringLiteral("recordVideo"), {})), MissingPluginException);
    // In order: no argument, an unknown value, the right word in the wrong case, a number instead
    // of text, and a valid value under the wrong key.
    const QList<QVariantMap> bad{
        {},
        {{QStringLiteral("cameraDevice"), QStringLiteral("side")}},
        {{QStringLiteral("cameraDevice"), QStringLiteral("FRONT")}},
        {{QStringLiteral("cameraDevice"), 1}},
        {{QStringLiteral("camera"), QStringLiteral("front")}},
    };
    for (const QVariantMap& arguments : bad) {
        try {
            waitTask(channel.invokeMethod(QStringLiteral("takePhoto"), arguments));
            // Reached only when the call returned normally; an exception of another type passes
            // the catch below and fails the test as well.
            ADD_FAILURE() << "no platform error";
        } catch (const PlatformException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("INVALID_ARGUMENT"));
        }
    }
}

TEST(QtCameraChannelTest, WithoutACameraTheAnswerIsNull) {
    if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
    QTemporaryDir dir;
    QtCameraChannel channel(dir.path());
    for (const QString& device : {QStringLiteral("front"), QStringLiteral("rear")}) {
        const QVariant answer =
            waitTask(channel.invokeMethod(QStringLiteral("takePhoto"), {{QStringLiteral("cameraDevice"), device}}));
        EXPECT_TRUE(answer.isNull()) << device.toStdString();
    }
    // The channel was given this folder, so an attempt without a photo must leave no file in it.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // The App's delegate hears "no photo".
    MacOSCameraDelegate delegate(&channel);
    // The channel's null QVariant has to arrive as an empty optional, not as an empty path or an
    // exception.
    EXPECT_EQ(waitTask(delegate.takePhoto(CameraDevice::front)), std::nullopt);
    // With no devices listed and a null default there is nothing to choose.
    EXPECT_FALSE(QtCameraChannel::deviceFor(QStringLiteral("front"), {}, QCameraDevice()).has_value());
}

TEST(QtCameraChannelTest, TheDelegateWithoutAChannelFailsAsAMissingHandler) {
    MacOSCameraDelegate delegate(nullptr);
    EXPECT_THROW(waitTask(delegate.takePhoto(CameraDevice::rear)), MissingPluginException);
}

}  // namespace
}  // namespace brenvoly
