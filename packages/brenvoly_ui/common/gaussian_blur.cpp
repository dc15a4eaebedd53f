/*
 * Blurs an image by running a one-dimensional Gaussian along the rows and then along the columns,
 * which matches the two-dimensional kernel for far fewer reads per pixel. gaussianBlurred does
 * this on a quarter-size copy when the image and sigma are large enough, and otherwise hands over
 * to gaussianBlurredExact. Both work on premultiplied pixels, so transparent ones add no colour of
 * their own to their neighbours.
 */
#include "brenvoly_ui/common/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brenvoly::ui {

namespace {

std::vector<float> kernelOf(qreal sigma) {
    // Beyond three sigma the weights are close to zero. Sigma 2 gives radius 6 and 13 weights; the
    // minimum of 1 keeps a neighbour on each side for a tiny sigma.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> k(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        k[static_cast<size_t>(i + radius)] = static_cast<float>(v);
        sum += v;
    }
    // Scaled to add up to 1, so that a flat area keeps its value.
    for (float& v : k) {
        v = static_cast<float>(v / sum);
    }
    return k;
}

// One pass along rows (horizontal) or columns, edges extended.
QImage pass(const QImage& src, const std::vector<float>& k, bool horizontal) {
    const int w = src.width();
    const int h = src.height();
    const int radius = static_cast<int>(k.size() / 2);
    QImage dst(w, h, QImage::Format_ARGB32_Premultiplied);
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    std::vector<QRgb> line(static_cast<size_t>(len));
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < len; ++i) {
            line[static_cast<size_t>(i)] =
                horizontal ? reinterpret_cast<const QRgb*>(src.constScanLine(l))[i] : reinterpret_cast<const QRgb*>(src.constScanLine(i))[l];
        }
        for (int i = 0; i < len; ++i) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int j = -radius; j <= radius; ++j) {
                // Past either end the edge pixel is repeated, so the full set of weights applies
                // and the border does not darken.
                const QRgb px = line[static_cast<size_t>(std::clamp(i + j, 0, len - 1))];
                const float kv = k[static_cast<size_t>(j + radius)];
                a += kv * static_cast<float>(qAlpha(px));
                r += kv * static_cast<float>(qRed(px));
                g += kv * static_cast<float>(qGreen(px));
                b += kv * static_cast<float>(qBlue(px));
            }
            auto c = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            const QRgb out = qRgba(c(r), c(g), c(b), c(a));
            if (horizontal) {
                reinterpret_cast<QRgb*>(dst.scanLine(l))[i] = out;
            } else {
                reinterpret_cast<QRgb*>(dst.scanLine(i))[l] = out;
            }
        }
    }
    return dst;
}

}  // namespace

QImage gaussianBlurredExact(const QImage& image, qreal sigma) {
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || src.isNull()) {
        return src;
    }
    const std::vector<float> k = kernelOf(sigma);
    return pass(pass(src, k, true), k, false);
}

QImage gaussianBlurred(const QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull()) {
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    constexpr int kReduce = 4;
    // Each side must keep at least 8 pixels once reduced, and the reduced sigma at least 1. Sigma
    // 8 becomes 2, a radius of 6 instead of 24.
    if (image.width() < 8 * kReduce || image.height() < 8 * kReduce || sigma < kReduce) {
        return gaussianBlurredExact(image, sigma);
    }
    const QImage small = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .scaled(image.width() / kReduce, image.height() / kReduce, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
    QImage out = gaussianBlurredExact(small, sigma / kReduce)
                     .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The passes build images with a ratio of 1, so the source's is put back.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

}  // namespace brenvoly::ui
