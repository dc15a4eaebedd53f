/*
 * Keeps the registered areas in one process-wide list, which static objects fill before main runs,
 * and hands callers a sorted copy.
 */
#include "support/gallery/gallery_registry.h"

#include <algorithm>

namespace brenvoly::gallery {

namespace {
QList<GalleryArea>& registry() {
    // Created on the first call, so registrations work in whatever order the files' static objects
    // are initialised.
    static QList<GalleryArea> areas;
    return areas;
}
}  // namespace

GalleryAreaRegistration::GalleryAreaRegistration(const char* name, AreaEntries entries) {
    registry().append({QString::fromUtf8(name), entries});
}

QList<GalleryArea> galleryAreas() {
    QList<GalleryArea> areas = registry();
    std::stable_sort(areas.begin(), areas.end(),
                     [](const GalleryArea& a, const GalleryArea& b) { return a.name < b.name; });
    return areas;
}

}  // namespace brenvoly::gallery
