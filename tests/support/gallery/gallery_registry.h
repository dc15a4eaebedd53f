#pragma once
// Registry of the gallery: every area of the UI (theme, overlays, common, auth, timeline rows,
// and later chat and screens) lists its components with sample data in its own file:
//
//   namespace {
//   QList<GalleryEntry> entries() {
//       return {
//           {"avatar_initial", [](QWidget* parent) { return new AvatarTile(..., parent); }},
//           {"dialog", openDialog, QSize(480, 360)},   // a fixed frame, e.g. for overlays
//       };
//   }
//   }  // namespace
//   BRENVOLY_GALLERY_AREA("common", entries);
//
// The factory builds the component as a child of `parent` (a frame that stands for the window,
// painted with the page background) and returns it. The frame takes the component's size hint
// unless the entry names a size; overlays open themselves over the frame and return nothing
// else to lay out (return the overlay).
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

namespace brenvoly::gallery {

struct GalleryEntry {
    QString name;
    std::function<QWidget*(QWidget* parent)> factory;
    QSize size = {};  // the frame's size; empty: the component's size hint at `width`
    int width = 420;  // frame width used with the size hint
};

using AreaEntries = QList<GalleryEntry> (*)();

struct GalleryArea {
    QString name;
    AreaEntries entries;
};

// All registered areas, sorted by name.
QList<GalleryArea> galleryAreas();

// Registers an area; used through BRENVOLY_GALLERY_AREA.
struct GalleryAreaRegistration {
    GalleryAreaRegistration(const char* name, AreaEntries entries);
};

}  // namespace brenvoly::gallery

#define BRENVOLY_GALLERY_CONCAT2(a, b) a##b
#define BRENVOLY_GALLERY_CONCAT(a, b) BRENVOLY_GALLERY_CONCAT2(a, b)
#define BRENVOLY_GALLERY_AREA(name, entries)                                                     \
    static const ::brenvoly::gallery::GalleryAreaRegistration BRENVOLY_GALLERY_CONCAT(         \
        galleryAreaRegistration_, __LINE__)(name, entries)
