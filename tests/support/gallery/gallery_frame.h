#pragma once
// Builds one gallery entry in a frame that stands for the window, shows it headless and grabs it.
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

#include "support/gallery/gallery_registry.h"

namespace brenvoly::gallery {

class GalleryFrame {
public:
    // Builds and shows the entry with the theme installed at the moment.
    explicit GalleryFrame(const GalleryEntry& entry);
    ~GalleryFrame();

    QWidget* frame() const { return frame_.get(); }
    QWidget* component() const { return component_; }
    bool ok() const { return component_ != nullptr; }

    // The frame as a picture (after pending layout and paint events).
    QImage grab();

private:
    std::unique_ptr<QWidget> frame_;
    QWidget* component_ = nullptr;
};

// A file name part: lower case ASCII letters, digits, "_" and "-" (blanks become "_").
QString fileSafeName(const QString& name);

}  // namespace brenvoly::gallery
