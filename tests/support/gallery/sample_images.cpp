/*
 * Draws a picture in memory and serves it through a coroutine that never waits, so a caller has
 * its result without a turn of the event loop.
 */
#include "support/gallery/sample_images.h"

#include <QLinearGradient>
#include <QPainter>

namespace brenvoly::gallery {

QImage samplePicture(int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x20, 0x60, 0xA0));
    g.setColorAt(1, QColor(0xE0, 0xC0, 0x40));
    // Covers each pixel, which matters because a new QImage starts with undefined content.
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.setPen(Qt::NoPen);
    // At 160 x 100 the circle has its centre at 80, 50 and a radius of 25.
    p.drawEllipse(QPointF(width / 2.0, height / 2.0), height / 4.0, height / 4.0);
    return img;
}

QCoro::Task<QImage> sampleImageLoader(QString url) {
    co_return url == QStringLiteral("sample:picture") ? samplePicture() : QImage();
}

}  // namespace brenvoly::gallery
