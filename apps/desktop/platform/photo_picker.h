#pragma once
// Picks one picture for the user: from a picture file (a file-open dialog restricted to image
// files) or from the camera, which goes through an installed camera delegate. One picker per
// process; a camera request without a delegate fails.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

enum class PhotoSource { gallery, camera };
enum class CameraDevice { front, rear };

// Takes the camera photos of a picker.
class CameraDelegate {
public:
    virtual ~CameraDelegate() = default;
    // The photo's file path, or none when no photo was taken.
    virtual QCoro::Task<std::optional<QString>> takePhoto(CameraDevice preferred) = 0;
};

class PhotoPicker {
public:
    virtual ~PhotoPicker() = default;
    // The chosen file's path; none when the user cancelled. Throws on failure.
    virtual QCoro::Task<std::optional<QString>> pickImage(PhotoSource source, CameraDevice preferred) = 0;
    virtual void setCameraDelegate(std::shared_ptr<CameraDelegate> delegate) = 0;
    virtual std::shared_ptr<CameraDelegate> cameraDelegate() const = 0;
};

// The picker of this platform: the gallery is Qt's file dialog, the camera the installed delegate.
class QtPhotoPicker : public PhotoPicker {
public:
    // Asks for one image file; none when cancelled. The default opens a file dialog.
    using FileChooser = std::function<QCoro::Task<std::optional<QString>>()>;

    QtPhotoPicker();
    explicit QtPhotoPicker(FileChooser chooser) : chooser_(std::move(chooser)) {}

    QCoro::Task<std::optional<QString>> pickImage(PhotoSource source, CameraDevice preferred) override;
    void setCameraDelegate(std::shared_ptr<CameraDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::shared_ptr<CameraDelegate> cameraDelegate() const override { return delegate_; }

    // The file dialog: picture files only.
    static QCoro::Task<std::optional<QString>> chooseImageFile();

private:
    FileChooser chooser_;
    std::shared_ptr<CameraDelegate> delegate_;
};

}  // namespace brenvoly
