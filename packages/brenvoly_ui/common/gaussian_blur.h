#pragma once
// A Gaussian blur for what lies behind a frosted overlay (the incoming-call card). The picture
// is blurred at a quarter of its size with the blur scaled to match and drawn back at full size:
// for a blur as wide as sigma 8 the result looks the same and costs a sixteenth.
#include <QImage>

namespace brenvoly::ui {

// `image` blurred with a Gaussian of `sigma` pixels in both directions (edges extended), in
// ARGB32 premultiplied, at the size of `image`. `sigma` <= 0 gives a copy.
QImage gaussianBlurred(const QImage& image, qreal sigma);

// The exact blur at full size (no reduction); the test reference and for small pictures.
QImage gaussianBlurredExact(const QImage& image, qreal sigma);

}  // namespace brenvoly::ui
