#pragma once
// Pictures for gallery entries and widget tests, made on the spot (no files, no network).
#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly::gallery {

// A landscape picture with a diagonal gradient and a circle, so cropping is visible.
QImage samplePicture(int width = 160, int height = 100);

// An image loader: "sample:picture" yields samplePicture(), anything else fails (null image).
QCoro::Task<QImage> sampleImageLoader(QString url);

}  // namespace brenvoly::gallery
